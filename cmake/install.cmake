# Installing TABSHEET, in three parts that are also the three Debian
# packages (cpack -G DEB in the build folder):
#   runtime   libtabsheet1: the shared library libtabsheet.so.1;
#   dev       libtabsheet-dev: the C headers under include/tabsheet/, the
#             static archives, the link name libtabsheet.so, pkg-config files
#             (tabsheet.pc links the shared library, tabsheet-static.pc the
#             archives), the CMake package (find_package(tabsheet) gives
#             tabsheet::tabsheet, shared, and tabsheet::wks, tabsheet::dbf
#             and the other archives), the manual pages of section 3 and
#             the C examples;
#   programs  tabsheet: the programs tabsheet and wksdump and their pages.
# Every manual page is installed gzipped, and every function a header
# declares has a page of its own.
# scrshot, a developer tool that drives the PC stand-in's test controls, is
# not installed; nor are the controls (tabsheet_pctest) or pc/'s C++
# headers. Without the shared library (sanitizer and fuzz builds) the dev
# part holds the archives alone.
include(CMakePackageConfigHelpers)

set(TABSHEET_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tabsheet)
set(TABSHEET_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tabsheet)
set(TABSHEET_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc)

install(TARGETS tabsheet wksdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)

# The archives are static C++: a consumer, in C too, links the C++ run-time
# after them. It is what the C++ compiler links beyond what the C compiler
# does (libstdc++ and libm with g++, libc++ with clang's -stdlib=libc++).
set(tabsheet_cxx_runtime)
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST tabsheet_cxx_runtime)
    list(APPEND tabsheet_cxx_runtime ${lib})
  endif()
endforeach()

# The archives in link order (cmake/library.cmake), with their headers.
set(tabsheet_libs)
foreach(room ${tabsheet_rooms})
  list(APPEND tabsheet_libs tabsheet_${room})
  foreach(runtime ${tabsheet_cxx_runtime})
    target_link_libraries(tabsheet_${room} INTERFACE $<INSTALL_INTERFACE:${runtime}>)
  endforeach()
  foreach(header ${tabsheet_headers_${room}})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${TABSHEET_ROOT}/${header} DESTINATION ${TABSHEET_INCLUDEDIR}/${dir}
            COMPONENT dev)
  endforeach()
endforeach()

# The archives record their private link to the warning flags; the flags
# themselves never reach a consumer.
set_target_properties(tabsheet_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS ${tabsheet_libs} tabsheet_warnings EXPORT tabsheetTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
if(TABSHEET_SHARED)
  install(TARGETS tabsheet_shared EXPORT tabsheetTargets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_SKIP)
  install(TARGETS tabsheet_shared LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
          NAMELINK_ONLY)
endif()
install(EXPORT tabsheetTargets NAMESPACE tabsheet:: DESTINATION ${TABSHEET_CMAKEDIR} COMPONENT dev)

configure_package_config_file(${TABSHEET_ROOT}/cmake/tabsheetConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfig.cmake
  INSTALL_DESTINATION ${TABSHEET_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfigVersion.cmake
        DESTINATION ${TABSHEET_CMAKEDIR} COMPONENT dev)

# pkg-config, one file per way of linking (a .pc file cannot offer both).
# The prefix is found from the file's own place, so that an installation
# into any prefix (cmake --install --prefix) is right.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${pc_dir})
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_up /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
set(pc_static_libs)
foreach(lib ${tabsheet_libs})
  string(APPEND pc_static_libs " -l$<TARGET_FILE_BASE_NAME:${lib}>")
endforeach()
foreach(runtime ${tabsheet_cxx_runtime})
  # A toolchain may name a library by its path or as a flag.
  if(IS_ABSOLUTE ${runtime} OR runtime MATCHES "^-")
    string(APPEND pc_static_libs " ${runtime}")
  else()
    string(APPEND pc_static_libs " -l${runtime}")
  endif()
endforeach()
# What each archive builds on, from its own targets, as comment lines of
# the static file: "-ltabsheet-wks needs -ltabsheet-formula -ltabsheet-cp
# -ltabsheet-pc" (all of them are in its Libs, in that order).
set(pc_needs)
foreach(room ${tabsheet_rooms})
  get_target_property(deps tabsheet_${room} LINK_LIBRARIES)
  set(needs)
  foreach(dep ${deps})
    if(dep MATCHES "^tabsheet::(.+)$")
      string(APPEND needs " -ltabsheet-${CMAKE_MATCH_1}")
    endif()
  endforeach()
  if(needs)
    string(APPEND pc_needs "# -ltabsheet-${room} needs${needs}\n")
  endif()
endforeach()
set(pc_head "prefix=${pc_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${TABSHEET_INCLUDEDIR}
")
set(pc_summary "Lotus 1-2-3 release 1A worksheets and dBASE and FoxPro tables")
set(pc_files ${CMAKE_CURRENT_BINARY_DIR}/tabsheet-static.pc)
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tabsheet-static.pc CONTENT
"${pc_head}${pc_needs}
Name: tabsheet-static
Description: ${pc_summary} (static archives)
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir}${pc_static_libs}
")
if(TABSHEET_SHARED)
  list(APPEND pc_files ${CMAKE_CURRENT_BINARY_DIR}/tabsheet.pc)
  file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tabsheet.pc CONTENT
"${pc_head}
Name: tabsheet
Description: ${pc_summary} (shared library)
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir} -ltabsheet
")
endif()
install(FILES ${pc_files} DESTINATION ${pc_dir} COMPONENT dev)

# Manual pages, gzipped as Debian ships them (-n: no name or time stamp, so
# the same page gives the same bytes). Every name a header declares has a
# section-3 page of its own (cmake/manpages.cmake), so that "man WKSPRINTF"
# finds that function's page; each room's overview has its own too.
find_program(GZIP_PROGRAM gzip REQUIRED)
include(${TABSHEET_ROOT}/cmake/manpages.cmake)
set(man_out ${CMAKE_CURRENT_BINARY_DIR}/man)
set(man_gz)
foreach(page tabsheet.1 wksdump.1 ${tabsheet_man3_pages})
  string(REGEX REPLACE ".*\\." "" section ${page})
  set(gz ${man_out}/man${section}/${page}.gz)
  add_custom_command(OUTPUT ${gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${man_out}/man${section}
    COMMAND ${GZIP_PROGRAM} -9nc ${TABSHEET_ROOT}/docs/man/${page} > ${gz}
    DEPENDS ${TABSHEET_ROOT}/docs/man/${page} VERBATIM)
  list(APPEND man_gz ${gz})
  set(component dev)
  if(section STREQUAL 1)
    set(component programs)
  endif()
  install(FILES ${gz} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section} COMPONENT ${component})
endforeach()
add_custom_target(tabsheet_manpages ALL DEPENDS ${man_gz})

# The C examples (examples/c, with the table dbf2csv is shown with), where
# Debian puts a package's examples: uncompressed, ready to copy and build
# against the installed packages.
file(GLOB example_sources CONFIGURE_DEPENDS ${TABSHEET_ROOT}/examples/c/*.c)
install(FILES ${example_sources} ${TABSHEET_ROOT}/examples/c/CMakeLists.txt
              ${TABSHEET_ROOT}/examples/SALES.DBF
        DESTINATION ${TABSHEET_DOCDIR}/libtabsheet-dev/examples COMPONENT dev)

# Each package's copyright (the licence) and changelog, as Debian places
# them: /usr/share/doc/PACKAGE/.
set(changelog_gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${GZIP_PROGRAM} -9nc ${TABSHEET_ROOT}/cmake/debian/changelog > ${changelog_gz}
  DEPENDS ${TABSHEET_ROOT}/cmake/debian/changelog VERBATIM)
add_custom_target(tabsheet_changelog ALL DEPENDS ${changelog_gz})
# The licence's text, each line indented and an empty one as " .", as the
# copyright format wants it.
file(STRINGS ${TABSHEET_ROOT}/LICENSE licence_lines)
set(TABSHEET_LICENCE_BODY)
foreach(line IN LISTS licence_lines)
  if(line STREQUAL "")
    set(line ".")
  endif()
  string(APPEND TABSHEET_LICENCE_BODY " ${line}\n")
endforeach()
string(REGEX REPLACE "\n$" "" TABSHEET_LICENCE_BODY "${TABSHEET_LICENCE_BODY}")
configure_file(${TABSHEET_ROOT}/cmake/debian/copyright.in ${CMAKE_CURRENT_BINARY_DIR}/copyright
               @ONLY)
foreach(package runtime:libtabsheet1 dev:libtabsheet-dev programs:tabsheet)
  string(REPLACE ":" ";" package ${package})
  list(GET package 0 component)
  list(GET package 1 name)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/copyright ${changelog_gz}
          DESTINATION ${TABSHEET_DOCDIR}/${name} COMPONENT ${component})
endforeach()

include(${TABSHEET_ROOT}/cmake/debian.cmake)
