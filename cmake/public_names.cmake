# tabsheet_public_names(OUT HEADER...): the C names the public headers
# declare, functions and data, in header order. A declaration begins a line
# with its type ("int WKSNEXTR(WKSFILE* wk);", "extern const char
# wkscolnames[256][3];"); comment lines begin with "/*" or " *" and
# typedefs are no names. The version script of the shared library, the
# test of the manual pages and the test of the exported symbols all take
# their names from here, so a function added to a header needs nothing more
# than its manual page.
function(tabsheet_public_names out)
  set(names)
  foreach(header ${ARGN})
    file(STRINGS ${header} lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^typedef" OR line MATCHES "^#" OR line MATCHES "^ ?[*/]")
        continue()
      endif()
      if(line MATCHES "^extern (const )?[A-Za-z_][A-Za-z0-9_]* \\**([A-Za-z_][A-Za-z0-9_]*)[[;]")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(line MATCHES "^((const|unsigned|struct) )*[A-Za-z_][A-Za-z0-9_]*[ *]+([A-Za-z_][A-Za-z0-9_]*)\\(")
        list(APPEND names ${CMAKE_MATCH_3})
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tabsheet_public_constants(OUT HEADER...): the constants callers use by
# name, in header order: each one alone in its enum on a line of its own
# ("enum { WKS_LABELMAX = 240 };"), as the limits are. They are no symbols
# of the library, so the version script and the symbol test leave them out;
# each has its manual page as a function has.
function(tabsheet_public_constants out)
  set(names)
  foreach(header ${ARGN})
    file(STRINGS ${header} lines)
    foreach(line IN LISTS lines)
      if(line MATCHES "^enum { ([A-Za-z_][A-Za-z0-9_]*) = [^,{}]+ };")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
  endforeach()
  set(${out} ${names} PARENT_SCOPE)
endfunction()

# tabsheet_script_headers(OUT): in script mode (cmake -P FILE HEADER...),
# the headers named after the script.
function(tabsheet_script_headers out)
  set(headers)
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE 1 ${last})
    if(CMAKE_ARGV${i} MATCHES "\\.h$")
      list(APPEND headers ${CMAKE_ARGV${i}})
    endif()
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# Run as a script (cmake -DOUT=file -P public_names.cmake header...), it
# writes the names one a line.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE AND DEFINED OUT)
  tabsheet_script_headers(headers)
  tabsheet_public_names(names ${headers})
  list(JOIN names "\n" text)
  file(WRITE ${OUT} "${text}\n")
endif()
