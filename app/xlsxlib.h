// app/xlsxlib.h: libxlsxwriter, loaded when the first workbook is made
// rather than at every start. The library and what it needs (libcrypto,
// libminizip, libz) cost a run of any format some 2 million instructions of
// the dynamic loader's and more than a MiB of memory; only a workbook needs
// them. Each call goes through XLSX(name), the routine of that name in the
// loaded library, looked up once for each place it is called from.
#pragma once

namespace xlsxlib {

// True once the library is loaded with every routine the workbook's writer
// calls; else false, with errno ELIBACC (nothing is printed).
bool load();

// The routine of that name in the library load() loaded.
void* routine(const char* name);

}  // namespace xlsxlib

#define XLSX(name)                                                                     \
  ([] {                                                                                \
    static const auto fn = reinterpret_cast<decltype(&name)>(xlsxlib::routine(#name)); \
    return fn;                                                                         \
  }())
