// wks/wkser.cpp: the library's status codes and their messages (the record
// layer prints these for the codes that the range-name table, the formula
// compiler and the decoder return), and the library's version.
#include <array>
#include <string_view>

#include "wks/wks.h"

namespace {

// Entry 0 is the text for any code outside 1 to 20; entry n is code n's.
constexpr std::array<const char*, 21> kMessages = {
    "wkser: invalid error value",
    "Duplicate range name",
    "No space for new symbol entry (malloc)",
    "No space for range name (malloc)",
    "Bad character in formula",
    "Bad column specified in formula",
    "Bad row specified in formula",
    "Invalid range name",
    "Internal error 1: range symbol table error",
    "Internal error 2: range symbol table error",
    "No room to malloc string",
    "String is too long",
    "Real is too long, or has invalid format",
    "Output buffer exhausted",
    "Syntax error",
    "Bad function name",
    "Out of space in output buffer",
    "Function has wrong number of arguments",
    "No room in decode output buffer",
    "Encoded formula runs past the bytes given",
    "No formula text compiles to this code",
};
static_assert(kMessages.size() == WKSE_NOTEXT + 1, "one message per status code, and entry 0");
static_assert(std::string_view(kMessages[WKSE_DUPNAME]) == "Duplicate range name");
static_assert(std::string_view(kMessages[WKSE_DECODE]) == "No room in decode output buffer");

}  // namespace

extern "C" const char* wkser(int16_t code) {
  if (code < WKSE_DUPNAME || code > WKSE_NOTEXT) return kMessages[0];
  return kMessages[static_cast<std::size_t>(code)];
}

extern "C" const char* wksmsg(int16_t code) {
  return code == WKS_OK ? "No error" : wkser(code);
}

// The macros as this library was built: a program built against older
// headers learns the version it runs with.
extern "C" long wksversion(const char** string) {
  if (string != nullptr) *string = TABSHEET_VERSION_STRING;
  return TABSHEET_VERSION;
}
