# tests/tools/doc_links.cmake: every link of README.md and docs/*.md to a
# file of the tree, and every picture, names a file that is there, so a note
# moved or renamed leaves no reader at a dead link. Links to the web and to
# places within a page are not followed. Run as
# cmake -DROOT=source -P doc_links.cmake
cmake_minimum_required(VERSION 3.20)

file(GLOB pages ${ROOT}/README.md ${ROOT}/docs/*.md)
set(faults)
foreach(page ${pages})
  get_filename_component(folder ${page} DIRECTORY)
  file(READ ${page} text)
  string(REGEX MATCHALL "\\]\\([^) ]+\\)" links "${text}")
  foreach(link ${links})
    string(REGEX REPLACE "^\\]\\(([^)#]*).*$" "\\1" target "${link}")
    if(target STREQUAL "" OR target MATCHES "^[a-z]+:")
      continue()
    endif()
    if(NOT EXISTS ${folder}/${target})
      file(RELATIVE_PATH name ${ROOT} ${page})
      list(APPEND faults "${name}: ${target} is not there")
    endif()
  endforeach()
endforeach()
if(faults)
  list(JOIN faults "\n  " faults)
  message(FATAL_ERROR "dead links:\n  ${faults}")
endif()
list(LENGTH pages npages)
message(STATUS "every link of ${npages} pages names a file that is there")
