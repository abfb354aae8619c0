# The web page: this same tree configured a second time with emcmake, into
# the folder wasm/ of the build, the page landing in web/site/. Without
# emscripten nothing is built and the browser tests skip.
find_program(TABSHEET_EMCMAKE emcmake)
if(NOT TABSHEET_EMCMAKE)
  message(STATUS "web page: emcmake not found, the page is not built")
  return()
endif()

include(ExternalProject)
set(TABSHEET_WEB_SITE ${CMAKE_BINARY_DIR}/web/site)
# Debian's emscripten runs its JavaScript optimizer with the system's acorn
# module; its prebuilt library cache is used as it is. Its C++ library lacks
# a few C++20 pieces, which web/compat.h supplies to every source.
set(web_env ${CMAKE_COMMAND} -E env NODE_PATH=/usr/share/nodejs)
# Under make the second build shares the jobs of the build that runs it.
if(CMAKE_GENERATOR MATCHES "Makefiles")
  set(web_build $(MAKE) tabsheet_web)
else()
  set(web_build ${CMAKE_COMMAND} --build <BINARY_DIR> --target tabsheet_web)
endif()
ExternalProject_Add(tabsheet_wasm
  SOURCE_DIR ${TABSHEET_ROOT}
  BINARY_DIR ${CMAKE_BINARY_DIR}/wasm
  CONFIGURE_COMMAND ${web_env} ${TABSHEET_EMCMAKE} ${CMAKE_COMMAND} -G ${CMAKE_GENERATOR}
                    -S <SOURCE_DIR> -B <BINARY_DIR>
                    -DCMAKE_BUILD_TYPE=Release -DTABSHEET_TESTS=OFF -DTABSHEET_BENCH=OFF
                    -DTABSHEET_WEB_SITE=${TABSHEET_WEB_SITE}
                    -DTABSHEET_WERROR=${TABSHEET_WERROR}
                    "-DCMAKE_CXX_FLAGS=-include ${TABSHEET_ROOT}/web/compat.h"
  BUILD_COMMAND ${web_env} ${web_build}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON)
