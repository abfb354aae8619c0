# The Debian packages, made by cpack -G DEB in the build folder: one per
# install component (cmake/install.cmake), as Debian would ship them.
# Dependencies are computed by dpkg-shlibdeps (dpkg-dev) from the binaries;
# the shared library's package carries its shlibs file and the ldconfig
# trigger; files are stripped. lintian reports no errors on any of them.
set(CPACK_PACKAGE_NAME tabsheet)
set(CPACK_PACKAGE_VENDOR "TABSHEET developers")
set(CPACK_PACKAGE_CONTACT "TABSHEET developers <developers@tabsheet.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
if(TABSHEET_SHARED)
  list(PREPEND CPACK_COMPONENTS_ALL runtime)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SOURCE tabsheet)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# No Homepage: the project keeps no web site (docs/library.md).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libtabsheet1)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# The library's shlibs file (dpkg-shlibdeps of a program linked with it
# finds the package) and its ldconfig trigger, as control files of its own.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
     "libtabsheet ${PROJECT_VERSION_MAJOR} libtabsheet1 (>= ${PROJECT_VERSION})\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers "activate-noawait ldconfig\n")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/debian/shlibs
                                               ${CMAKE_CURRENT_BINARY_DIR}/debian/triggers)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
"Lotus 1-2-3 worksheet and dBASE and FoxPro table library
libtabsheet writes, copies, reads and decodes Lotus 1-2-3 release 1A
worksheets (cells, formulas compiled from their text, column widths,
window settings, named ranges) and reads dBASE and FoxPro tables
(dBASE II to 7, FoxBASE, FoxPro, Visual FoxPro) with their memo files.
.
This package holds the shared library.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libtabsheet-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS "libc6-dev")
if(TABSHEET_SHARED)
  string(APPEND CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
         ", libtabsheet1 (= ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})")
endif()
# The static archives are C++: linking them takes the C++ run-time's
# development files and pkg-config's command lines.
set(CPACK_DEBIAN_DEV_PACKAGE_RECOMMENDS "libstdc++-dev, pkg-config")
set(CPACK_DEBIAN_DEV_DESCRIPTION
"Lotus 1-2-3 worksheet and dBASE and FoxPro table library (development files)
libtabsheet writes, copies, reads and decodes Lotus 1-2-3 release 1A
worksheets and reads dBASE and FoxPro tables.
.
This package holds the C headers, the static archives, the pkg-config
files tabsheet (shared) and tabsheet-static, the CMake package, a
manual page for every function and C examples. Install it together with
libtabsheet1. The worksheet archive builds on the formula, code-page and
PC archives, the table reader's on the worksheet one too (tabsheet-static
and the CMake targets tabsheet::wks and tabsheet::dbf bring them).")

set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME tabsheet)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION utils)
# The XLSX writer's library, at least the version its calls are made for.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "libxlsxwriter4 (>= 1.1.4)")
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION
"dBASE and FoxPro tables into Lotus 1-2-3 release 1A worksheets
tabsheet copies a dBASE or FoxPro table (dBASE II to 7, FoxBASE, FoxPro,
Visual FoxPro, with its memo file) into a Lotus 1-2-3 release 1A worksheet,
on a stand-in for the IBM PC the program was made for; wksdump lists a
worksheet's records one a line and compiles formula text.")
include(CPack)
