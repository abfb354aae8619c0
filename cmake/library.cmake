# The library as a whole: its rooms in link order with the C headers each
# one brings, the C names those headers declare, the version macros checked
# against the project's version, and the shared library libtabsheet.so.1
# that holds every room (the PC stand-in included).
#
# The shared library exports exactly the names the headers declare (a
# version script made from them) and binds its own calls inside itself
# (-Bsymbolic), so that a program's own rnfirst or scrinit never takes the
# place of the library's. The programs and the in-tree tests link the
# static archives: the tests' controls of the PC must meet the one PC state
# they control. Not built for the page (emscripten), the sanitizer build or
# the fuzz build, where nothing would load it.
include(${TABSHEET_ROOT}/cmake/public_names.cmake)

# Each before those it builds on; paths from the repository root, kept under
# include/tabsheet/. pc's headers are C++ and no C caller includes them.
set(tabsheet_rooms dbf wks formula screen cp pc)
set(tabsheet_headers_wks wks/wks.h)
set(tabsheet_headers_formula wks/formula/formula.h)
set(tabsheet_headers_dbf dbf/dbf.h)
set(tabsheet_headers_screen screen/screen.h)
set(tabsheet_headers_cp cp/cp.h)
set(tabsheet_headers_pc)

set(tabsheet_public_headers)
foreach(room ${tabsheet_rooms})
  foreach(header ${tabsheet_headers_${room}})
    list(APPEND tabsheet_public_headers ${TABSHEET_ROOT}/${header})
  endforeach()
endforeach()
set_property(DIRECTORY ${TABSHEET_ROOT} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${tabsheet_public_headers})
tabsheet_public_names(tabsheet_public_names ${tabsheet_public_headers})
# For the tests: the names, one a line, and beside them the headers (paths
# from the root) and the rooms, so that the package tests follow a room or
# a function added here.
list(JOIN tabsheet_public_names "\n" names_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/public-names.txt CONTENT "${names_text}\n")
set(headers_text)
foreach(room ${tabsheet_rooms})
  foreach(header ${tabsheet_headers_${room}})
    string(APPEND headers_text "${header}\n")
  endforeach()
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/public-headers.txt CONTENT "${headers_text}")
list(JOIN tabsheet_rooms "\n" rooms_text)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/public-rooms.txt CONTENT "${rooms_text}\n")

# The header's version macros are the project's version.
file(STRINGS ${TABSHEET_ROOT}/wks/wks.h version_lines REGEX "^#define TABSHEET_VERSION_(MAJOR|MINOR|PATCH) ")
set(header_version)
foreach(line ${version_lines})
  string(REGEX REPLACE "^#define TABSHEET_VERSION_[A-Z]+ ([0-9]+).*" "\\1" part "${line}")
  list(APPEND header_version ${part})
endforeach()
list(JOIN header_version "." header_version)
if(NOT header_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "wks/wks.h says version ${header_version}, the project ${PROJECT_VERSION}")
endif()

if(EMSCRIPTEN OR TABSHEET_SANITIZE OR TABSHEET_FUZZ)
  set(TABSHEET_SHARED OFF)
  return()
endif()
set(TABSHEET_SHARED ON)

set(version_script ${CMAKE_BINARY_DIR}/libtabsheet.map)
list(JOIN tabsheet_public_names ";\n    " exported)
file(CONFIGURE OUTPUT ${version_script} CONTENT
"/* The C names of the public headers; everything else stays inside. */
TABSHEET_1 {
  global:
    ${exported};
  local:
    *;
};
")

set(room_objects)
foreach(room ${tabsheet_rooms})
  list(APPEND room_objects $<TARGET_OBJECTS:tabsheet_${room}>)
endforeach()
add_library(tabsheet_shared SHARED ${room_objects})
add_library(tabsheet::tabsheet ALIAS tabsheet_shared)
target_include_directories(tabsheet_shared PUBLIC
  $<BUILD_INTERFACE:${TABSHEET_ROOT}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}/tabsheet>)
set_target_properties(tabsheet_shared PROPERTIES
  OUTPUT_NAME tabsheet EXPORT_NAME tabsheet LINKER_LANGUAGE CXX
  VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
  LINK_DEPENDS ${version_script})
target_link_options(tabsheet_shared PRIVATE
  -Wl,--version-script=${version_script} -Wl,-Bsymbolic -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now)
