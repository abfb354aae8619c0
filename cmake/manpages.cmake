# The section-3 manual pages (docs/man/*.3): an overview of each room
# (libtabsheet-wks.3 for wks/wks.h and wks/formula/formula.h,
# libtabsheet-dbf.3, libtabsheet-cp.3, libtabsheet-screen.3), and a page of
# its own for every name a public header declares, in the file of that name
# (WKSOPEN.3, dbfopen.3) and naming that name alone in its NAME section.
# The overviews point to the pages of their names in SEE ALSO. Used by the
# install and by the test that every declared function has its page.
set(configure_depends CONFIGURE_DEPENDS)
if(CMAKE_SCRIPT_MODE_FILE)
  set(configure_depends)
endif()
file(GLOB tabsheet_man3_pages RELATIVE ${CMAKE_CURRENT_LIST_DIR}/../docs/man
     ${configure_depends} ${CMAKE_CURRENT_LIST_DIR}/../docs/man/*.3)

# tabsheet_man_whatis(OUT PAGE): the names the NAME section of PAGE (found
# in docs/man beside this file) gives before its " \- ", in their order
# ("libtabsheet\-wks" reads libtabsheet-wks).
function(tabsheet_man_whatis out page)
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
  set(result)
  foreach(name ${names})
    string(STRIP "${name}" name)
    string(REPLACE "\\" "" name "${name}")
    if(NOT name STREQUAL "")
      list(APPEND result ${name})
    endif()
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

