// app/xlsxlib.cpp: libxlsxwriter opened by its name (dlopen) the first time
// a workbook is made. Where the build could not tell the library's name, it
// is linked as usual and its routines are found among the program's.
#include "app/xlsxlib.h"

#include <dlfcn.h>

#include <array>
#include <cerrno>

namespace {

// Every routine app/xlsxout.cpp calls: all are looked up before the first
// workbook, so that a library without one is refused there, not mid-run.
constexpr std::array<const char*, 18> kRoutines = {"workbook_new_opt",
                                                   "workbook_set_properties",
                                                   "workbook_add_worksheet",
                                                   "workbook_add_format",
                                                   "workbook_close",
                                                   "lxw_workbook_free",
                                                   "lxw_strerror",
                                                   "format_set_bold",
                                                   "format_set_num_format",
                                                   "format_set_top",
                                                   "worksheet_set_column",
                                                   "worksheet_write_string",
                                                   "worksheet_freeze_panes",
                                                   "worksheet_write_number",
                                                   "worksheet_write_boolean",
                                                   "worksheet_autofilter",
                                                   "worksheet_write_formula_num",
                                                   "worksheet_write_datetime"};

void* library = nullptr;

}  // namespace

namespace xlsxlib {

bool load() {
  if (library == nullptr) {
#ifdef TABSHEET_XLSX_SONAME
    void* opened = ::dlopen(TABSHEET_XLSX_SONAME, RTLD_NOW | RTLD_LOCAL);
#else
    void* opened = RTLD_DEFAULT;
#endif
    bool whole = opened != nullptr;
    for (const char* name : kRoutines) whole = whole && ::dlsym(opened, name) != nullptr;
    if (!whole) {
      errno = ELIBACC;
      return false;
    }
    library = opened;
  }
  return true;
}

void* routine(const char* name) {
  return load() ? ::dlsym(library, name) : nullptr;
}

}  // namespace xlsxlib
