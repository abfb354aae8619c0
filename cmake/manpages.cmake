# The section-3 manual pages (docs/man/*.3) and the names each describes:
# the names of its NAME section ("libtabsheet-wks, WKSOPEN, WKSNEXTR ...
# \- ..."), the page's own name left out. Used by the install (one link per
# name) and by the test that every declared function has its page.
set(configure_depends CONFIGURE_DEPENDS)
if(CMAKE_SCRIPT_MODE_FILE)
  set(configure_depends)
endif()
file(GLOB tabsheet_man3_pages RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../docs/man
     ${configure_depends} ${CMAKE_CURRENT_LIST_DIR}/../docs/man/*.3)

# tabsheet_man_names(OUT PAGE...): "name=page" for every name of the pages
# (found in docs/man beside this file).
function(tabsheet_man_names out)
  set(entries)
  foreach(page ${ARGN})
    file(READ ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../docs/man/${page} text)
    if(NOT text MATCHES "\n\\.SH NAME\n([^\n]*\n)*")
      message(FATAL_ERROR "${page} has no NAME section")
    endif()
    string(REGEX REPLACE ".*\n\\.SH NAME\n" "" names "${text}")
    string(REGEX REPLACE " \\\\- .*" "" names "${names}")
    string(REGEX REPLACE "\n\\.[a-z]+" "" names "${names}")
    string(REGEX REPLACE "^\\.[a-z]+\n" "" names "${names}")
    string(REPLACE "\n" " " names "${names}")
    string(REPLACE "," ";" names "${names}")
    get_filename_component(base ${page} NAME_WE)
    foreach(name ${names})
      string(STRIP "${name}" name)
      string(REPLACE "\\" "" name "${name}")
      # A section page's own name (libtabsheet-wks) is no function; a page
      # of one function is named after it and names it.
      if(name STREQUAL "" OR (name STREQUAL base AND base MATCHES "^libtabsheet-"))
        continue()
      endif()
      list(APPEND entries "${name}=${page}")
    endforeach()
  endforeach()
  set(${out} ${entries} PARENT_SCOPE)
endfunction()
