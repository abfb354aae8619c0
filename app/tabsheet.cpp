// app/tabsheet.cpp: the program's entry: screen settings, the command line,
// the usage text and banner, opening the table, settling both file names,
// the same-file refusal and the overwrite question.
#include "app/tabsheet.h"

#include <cstdint>
#include <cstring>
#include <string_view>

#include "app/convert.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "screen/screen.h"

namespace {

constexpr std::uint16_t kMessageMax = 2048;
constexpr std::uint8_t kColorAttr = 0x1E;  // yellow on blue
constexpr std::uint8_t kMonoAttr = 0x07;   // light grey on black

constexpr std::string_view kTableSuffix = ".DBF";
constexpr std::string_view kSheetSuffix = ".WKS";
constexpr std::size_t kTableNameMax = sizeof(DBFFILE::name) - 1;
constexpr std::size_t kSheetNameMax = 29;
// A refused name is shown cut to this many characters, so that the message
// stays within what scrprintf accepts.
constexpr int kNameShownMax = 1000;

constexpr const char* kNotice = "Free software by the TABSHEET developers.\r\n";

constexpr char kUsage[] =
    "TABSHEET - version 1.0\r\n"
    "dBASE III tables into Lotus 1-2-3 release 1A worksheets.\r\n"
    "Free software by the TABSHEET developers.\r\n"
    "\nCopies and converts a dBASE III file to a \"123\" compatible worksheet.\r\n"
    "The original dBASE file is left unchanged, a new worksheet is created.\r\n"
    "You will be warned before overwriting an existing worksheet file.\r\n"
    "The results of the conversion are as follows:\r\n\n"
    " 1) Column widths are adjusted appropriately for the dBASE field widths.\r\n"
    " 2) Numeric fields are formatted to comma display with 2 decimal places.\r\n"
    " 3) Date fields are in the day-month year format, 11-Jun-87.\r\n"
    " 4) String fields are left justified in label formats.\r\n"
    " 5) Locical fields are center justified as labels.\r\n"
    " 6) All numeric fields are totaled at the bottom of the columns.\r\n"
    " 7) The dBASE field names are center justified as column headers.\r\n"
    " 8) Worksheet titles are set to the top 2 columns (field names and line).\r\n"
    " 9) The dBASE input file name suffix defaults to .DBF but will accept any.\r\n"
    "10) The worksheet suffix defaults to .WKS but will accept .WK1 or .WKR.\r";
static_assert(sizeof kUsage - 1 <= kMessageMax, "the usage text is one message");

void showusage() {
  scrprintf("\f");
  scrprintf("%s", kUsage);
  scrprintf("\r\n\nUSAGE:  TABSHEET dbasefile spreadsheetfile\n");
}

void openerror(int code, const char* name) {
  scrprintf("\nError opening file: ");
  switch (code) {
    case DBF_ENOFILE:
      scrprintf("Can not open file %s\n", name);
      break;
    case DBF_ENOMEM:
      scrprintf("Not enough memory. %s\n", name);
      break;
    case DBF_ENOTDBF:
      scrprintf("File %s is not a dBASE III file.\n", name);
      break;
    default:
      break;
  }
}

// A name that holds no point anywhere gets the default suffix.
bool wantssuffix(const char* given) {
  return std::strchr(given, '.') == nullptr;
}

// The name as given, with the suffix when it holds no point anywhere, into
// out (room for max characters and the NUL). False when it does not fit:
// then out is left alone.
bool settlename(const char* given, std::string_view suffix, char* out, std::size_t max) {
  const std::size_t len = std::strlen(given);
  const bool addsuffix = wantssuffix(given);
  if (len + (addsuffix ? suffix.size() : 0) > max) return false;
  std::memcpy(out, given, len);
  if (addsuffix) std::memcpy(out + len, suffix.data(), suffix.size());
  out[len + (addsuffix ? suffix.size() : 0)] = '\0';
  return true;
}

char upcase(int c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

void upcasename(char* name) {
  for (; *name != '\0'; ++name) *name = upcase(static_cast<unsigned char>(*name));
}

// The question before an existing worksheet is replaced: single keys without
// echo until Y or N (either case); the answer is echoed. True for Y.
bool overwriteok(const char* sheetname) {
  scrprintf("\r\n%s exists, overwrite (Y/N)? ", sheetname);
  for (;;) {
    const int key = pc::dos_getkey();
    // No key can come any more: that counts as N, and the N is echoed.
    const char answer = key == pc::kEndOfInput ? 'N' : upcase(key);
    if (answer == 'Y' || answer == 'N') {
      pc::dos_putch(answer);
      return answer == 'Y';
    }
  }
}

}  // namespace

int tabsheet_main(int argc, char** argv) {
  scrbufsize = kMessageMax;
  scrcolor = kColorAttr;
  scrmono = kMonoAttr;
  scrinit();

  if (argc < 2) {
    showusage();
    return kStatusStopped;
  }
  scrprintf("\r\nTABSHEET - version 1.0\r\n");
  scrprintf("%s", kNotice);

  // Both names are settled before anything is opened, so that one too long
  // for its buffer is refused before any file is touched.
  DBFFILE db{};
  char sheetname[kSheetNameMax + 1];
  const char* sheetarg = argc == 3 ? argv[2] : argv[1];
  // The message says which name, with the suffix it was given, and its
  // limit: with one argument the worksheet's name is made from the table's.
  const bool tableok = settlename(argv[1], kTableSuffix, db.name, kTableNameMax);
  if (!tableok || !settlename(sheetarg, kSheetSuffix, sheetname, kSheetNameMax)) {
    const char* given = tableok ? sheetarg : argv[1];
    const std::string_view suffix = tableok ? kSheetSuffix : kTableSuffix;
    scrprintf("\r\n%s name too long (at most %zu characters):\r\n%.*s%.*s\r\n",
              tableok ? "Worksheet" : "Table", tableok ? kSheetNameMax : kTableNameMax,
              kNameShownMax, given, wantssuffix(given) ? static_cast<int>(suffix.size()) : 0,
              suffix.data());
    return kStatusStopped;
  }

  const std::int16_t code = dbfopen(&db);
  if (code != DBF_OK) {
    openerror(code, db.name);
    return kStatusStopped;
  }
  upcasename(db.name);

  auto* fieldbuf = static_cast<char*>(pc::heap_alloc(kFieldBufSize));
  if (fieldbuf == nullptr) {
    openerror(DBF_ENOMEM, "filename error");
    return stoprun(&db, fieldbuf);
  }

  upcasename(sheetname);
  // A link to nothing would create a file nobody asked about.
  if (pc::dos_dangling(sheetname)) {
    scrprintf("\r\n%s is a link to a missing file\r\n", sheetname);
    return stoprun(&db, fieldbuf);
  }
  // Besides equal names, a worksheet that would replace the open table under
  // another name (a link, another spelling of its path) is refused the same
  // way, and so is one that cannot be told apart from it. The open table is
  // compared, not its upper-cased name, which may reach another file.
  if (std::strcmp(db.name, sheetname) == 0 || pc::dos_samefile_handle(db.fp, sheetname)) {
    scrprintf("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(&db, fieldbuf);
  }
  // Any regular file under the name is asked about, whatever its mode (one
  // the user may not read too); what the name held is what may be replaced.
  const pc::DosTarget asked = pc::dos_target(sheetname);
  if (asked.kind == pc::kTargetFile && !overwriteok(sheetname)) return stoprun(&db, fieldbuf);

  return convert(&db, fieldbuf, db.name, sheetname, asked);
}
