// wks/wksfail.cpp: what the formula writers leave behind when they fail:
// a line that names the cell and the formula text and says what is wrong
// with it, and the status of each call, kept for the thread that made it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "wks/formula/lex.h"
#include "wks/wks.h"
#include "wks/wksprivate.h"

namespace {

// The status of this thread's last formula writer call: each thread asks
// about its own calls, whatever the others do.
thread_local std::int16_t formstatus = WKS_OK;

// A formula text longer than this is shown cut, with "...".
constexpr std::size_t kTextShown = 64;
// Each byte shown takes at most 4 characters (\xNN).
constexpr std::size_t kShownRoom = 4 * kTextShown + 4;
constexpr std::size_t kDetailRoom = 160;

// The text as the line shows it: bytes outside 20h-7Eh as \xNN, so that no
// byte of it ends the line or reaches a terminal raw.
void showtext(const char* text, char* out) {
  std::size_t n = 0;
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::size_t i = 0;
  for (; p[i] != '\0' && i < kTextShown; ++i) {
    if (wks::printable(p[i])) {
      out[n++] = static_cast<char>(p[i]);
    } else {
      std::snprintf(out + n, 5, "\\x%02X", p[i]);
      n += 4;
    }
  }
  if (p[i] != '\0') {
    std::memcpy(out + n, "...", 3);
    n += 3;
  }
  out[n] = '\0';
}

// "*** WKSDATE: cell B3, "@DATE(300,6,11)": " and the rest of the line.
void failure_line(const char* writer, std::int16_t col, std::int16_t row, const char* text,
                  const char* message, const char* detail) {
  char shown[kShownRoom];
  showtext(text, shown);
  wks::say("*** %s: cell %s%d, \"%s\": %s%s%s\n", writer, wkscolnames[col], row + 1, shown, message,
           *detail != '\0' ? ": " : "", detail);
}

}  // namespace

namespace wks {

void set_formstatus(std::int16_t status) {
  formstatus = status;
}

void formula_failed(const char* writer, std::int16_t col, std::int16_t row, const char* text,
                    std::int16_t status, const wksf::LexState::Failure& where) {
  formstatus = status;
  char detail[kDetailRoom];
  wksf::describe_failure(where, text, status, detail, sizeof detail);
  failure_line(writer, col, row, text, wkser(status), detail);
}

// @DATE's own limits: the years 0-199 (1900-2099), the months 1-12, the
// days of the month (29 February 1900 too, as 1-2-3 counts it: day 60).
// The line of a date that date_refused found outside them, and the
// refusal; false, with nothing said, for a date within them.
bool refuse_date(const char* writer, std::int16_t col, std::int16_t row, std::int16_t year,
                 std::int16_t month, std::int16_t day) {
  char detail[kDetailRoom];
  if (year < 0 || year > WKS_LASTYEAR - WKS_FIRSTYEAR) {
    std::snprintf(detail, sizeof detail, "year %d is outside 0-199 (1900-2099)", year);
  } else if (month < 1 || month > 12) {
    std::snprintf(detail, sizeof detail, "month %d is outside 1-12", month);
  } else if (WKSDAYNUM(WKS_FIRSTYEAR + year, month, day) == 0) {
    std::snprintf(detail, sizeof detail, "month %d of %d has no day %d", month,
                  WKS_FIRSTYEAR + year, day);
  } else {
    return false;
  }
  formstatus = kRefused;
  char text[sizeof "@DATE(-32768,-32768,-32768)"];
  std::snprintf(text, sizeof text, "@DATE(%d,%d,%d)", year, month, day);
  failure_line(writer, col, row, text, "not a date of 1900-2099", detail);
  return true;
}

}  // namespace wks

extern "C" std::int16_t wksformstatus(void) {
  return formstatus;
}
