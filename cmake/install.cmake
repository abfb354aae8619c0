# Installing TABSHEET: the programs tabsheet and wksdump, the static libraries
# with their C headers under include/tabsheet/, a CMake package
# (find_package(tabsheet) gives tabsheet::wks, tabsheet::dbf, tabsheet::cp and the others),
# a pkg-config file tabsheet.pc and the manual pages of sections 1 and 3.
# scrshot, a developer tool that drives the PC stand-in's test controls, is
# not installed; nor are the controls (tabsheet_pctest) or pc/'s C++ headers.
include(CMakePackageConfigHelpers)

set(TABSHEET_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tabsheet)
set(TABSHEET_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tabsheet)

install(TARGETS tabsheet wksdump RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The libraries are static C++: a consumer, in C too, links the C++ run-time
# after them. It is what the C++ compiler links beyond what the C compiler
# does (libstdc++ and libm with g++, libc++ with clang's -stdlib=libc++).
set(tabsheet_cxx_runtime)
foreach(lib ${CMAKE_CXX_IMPLICIT_LINK_LIBRARIES})
  if(NOT lib IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES AND NOT lib IN_LIST tabsheet_cxx_runtime)
    list(APPEND tabsheet_cxx_runtime ${lib})
  endif()
endforeach()

# The libraries in link order, each before those it builds on, with the
# C headers each one brings (paths from the repository root, kept under
# include/tabsheet/). pc's headers are C++ and no C caller includes them.
set(tabsheet_headers_wks wks/wks.h)
set(tabsheet_headers_formula wks/formula/formula.h)
set(tabsheet_headers_dbf dbf/dbf.h)
set(tabsheet_headers_screen screen/screen.h)
set(tabsheet_headers_cp cp/cp.h)
set(tabsheet_headers_pc)
set(tabsheet_libs)
foreach(lib wks formula dbf screen cp pc)
  list(APPEND tabsheet_libs tabsheet_${lib})
  foreach(runtime ${tabsheet_cxx_runtime})
    target_link_libraries(tabsheet_${lib} INTERFACE $<INSTALL_INTERFACE:${runtime}>)
  endforeach()
  foreach(header ${tabsheet_headers_${lib}})
    get_filename_component(dir ${header} DIRECTORY)
    install(FILES ${TABSHEET_ROOT}/${header} DESTINATION ${TABSHEET_INCLUDEDIR}/${dir})
  endforeach()
endforeach()

# The static libraries record their private link to the warning flags; the
# flags themselves never reach a consumer.
set_target_properties(tabsheet_warnings PROPERTIES EXPORT_NAME warnings)
install(TARGETS ${tabsheet_libs} tabsheet_warnings EXPORT tabsheetTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT tabsheetTargets NAMESPACE tabsheet:: DESTINATION ${TABSHEET_CMAKEDIR})

configure_package_config_file(${TABSHEET_ROOT}/cmake/tabsheetConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfig.cmake
  INSTALL_DESTINATION ${TABSHEET_CMAKEDIR})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/tabsheetConfigVersion.cmake
        DESTINATION ${TABSHEET_CMAKEDIR})

# pkg-config: the prefix is found from the file's own place, so that an
# installation into any prefix (cmake --install --prefix) is right.
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
if(IS_ABSOLUTE ${pc_dir})
  set(pc_prefix ${CMAKE_INSTALL_PREFIX})
else()
  file(RELATIVE_PATH pc_up /prefix/${pc_dir} /prefix)
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
set(pc_libs)
foreach(lib ${tabsheet_libs})
  string(APPEND pc_libs " -l$<TARGET_FILE_BASE_NAME:${lib}>")
endforeach()
foreach(runtime ${tabsheet_cxx_runtime})
  # A toolchain may name a library by its path or as a flag.
  if(IS_ABSOLUTE ${runtime} OR runtime MATCHES "^-")
    string(APPEND pc_libs " ${runtime}")
  else()
    string(APPEND pc_libs " -l${runtime}")
  endif()
endforeach()
file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/tabsheet.pc CONTENT
"prefix=${pc_prefix}
libdir=\${prefix}/${CMAKE_INSTALL_LIBDIR}
includedir=\${prefix}/${TABSHEET_INCLUDEDIR}

Name: tabsheet
Description: Lotus 1-2-3 release 1A worksheets and dBASE III tables
Version: ${PROJECT_VERSION}
Cflags: -I\${includedir}
Libs: -L\${libdir}${pc_libs}
")
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/tabsheet.pc DESTINATION ${pc_dir})

install(FILES ${TABSHEET_ROOT}/docs/man/tabsheet.1 ${TABSHEET_ROOT}/docs/man/wksdump.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${TABSHEET_ROOT}/docs/man/libtabsheet-wks.3 ${TABSHEET_ROOT}/docs/man/libtabsheet-dbf.3
              ${TABSHEET_ROOT}/docs/man/libtabsheet-cp.3
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man3)
# The licence, once, in LICENSE: installed as the package's copyright file.
install(FILES ${TABSHEET_ROOT}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)

# A Debian package of all of it: cpack -G DEB in the build folder. The
# programs' dependencies are computed by dpkg-shlibdeps (dpkg-dev); linking
# the static libraries needs the C++ run-time's development files.
set(CPACK_PACKAGE_NAME tabsheet)
set(CPACK_PACKAGE_VENDOR "The TABSHEET developers")
set(CPACK_PACKAGE_CONTACT "The TABSHEET developers <tabsheet@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "dBASE III tables into Lotus 1-2-3 release 1A worksheets, and a worksheet library")
set(CPACK_PACKAGE_DESCRIPTION
    "tabsheet copies a dBASE III table into a Lotus 1-2-3 release 1A worksheet on a stand-in for the IBM PC; wksdump lists a worksheet's records. The static C libraries write, copy, read and decode worksheets and read dBASE III tables; one converts text between code pages.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libstdc++-dev, pkg-config")
set(CPACK_STRIP_FILES OFF)
include(CPack)
