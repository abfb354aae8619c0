// app/tabsheet.cpp: the program's entry: screen settings, the command line
// and its options, the usage text, banner and version, opening the table, settling both file names,
// the same-file refusal and the overwrite question.
#include "app/tabsheet.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "app/convert.h"
#include "app/names.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "screen/screen.h"

namespace {

constexpr std::uint8_t kColorAttr = 0x1E;  // yellow on blue
constexpr std::uint8_t kMonoAttr = 0x07;   // light grey on black

constexpr std::string_view kTableSuffix = ".DBF";
constexpr std::string_view kSheetSuffix = ".WKS";
static_assert(kNameMax + 1 == sizeof(DBFFILE::name), "the handle holds a host path");

// The banner is the program's own line, the same whatever the package's
// version; --version names the package's version, which has one source, the
// build's (project version in CMake). Each line is written once: the usage
// text begins with the banner and the notice.
#define TABSHEET_BANNER "TABSHEET - version 1.0"
#define TABSHEET_NOTICE "Free software by the TABSHEET developers.\r\n"
#define TABSHEET_TEXT(x) #x
#define TABSHEET_NUMBER(x) TABSHEET_TEXT(x)
constexpr char kBanner[] = TABSHEET_BANNER;
constexpr char kNotice[] = TABSHEET_NOTICE;
constexpr char kVersion[] =
    "tabsheet " TABSHEET_NUMBER(TABSHEET_VERSION_MAJOR) "." TABSHEET_NUMBER(
        TABSHEET_VERSION_MINOR) "." TABSHEET_NUMBER(TABSHEET_VERSION_PATCH) "\r\n"
    "Copyright (c) 2026 TABSHEET developers\r\n"
    "Free software under the MIT licence (the file LICENSE); no warranty.\r\n";

constexpr char kUsage[] = TABSHEET_BANNER
    "\r\n"
    "dBASE III tables into Lotus 1-2-3 release 1A worksheets.\r\n" TABSHEET_NOTICE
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
constexpr char kUsageLine[] = "\r\n\nUSAGE:  TABSHEET dbasefile spreadsheetfile\n";
// What --help adds under the usage: the formats of today.
constexpr char kFormatsLine[] =
    "\r\nA worksheet name ending in .XLSX writes an Office Open XML workbook, .CSV a\r\n"
    "CSV file (UTF-8); --format wks|xlsx|csv decides over the name.\r\n";

// The usage screen; asked for with --help it is printed where the output
// goes, without first clearing the screen.
void showusage(bool clear) {
  if (clear) scrprintf("\f");
  scrprintf("%s", kUsage);
  scrprintf("%s", kUsageLine);
}

void openerror(int code, const char* name, const DBFFILE* db = nullptr) {
  const ShownName n = shown(name);
  switch (code) {
    // The reader's own words for the code, as dbfer gives them.
    case DBF_ENOFILE:
      stopline("\nError opening file: %s %s%s\n", dbfer(DBF_ENOFILE), n.lead, n.rest);
      break;
    case DBF_ENOMEM:
      stopline("\nError opening file: %s. %s%s\n", dbfer(DBF_ENOMEM), n.lead, n.rest);
      break;
    case DBF_ENOTDBF:
      stopline("\nError opening file: File %s%s is not a dBASE III file.\n", n.lead, n.rest);
      break;
    // A table of a known version that its layout does not fit: the version,
    // and on a line of its own what is wrong.
    case DBF_EDAMAGED:
      if (db != nullptr) {
        stopline("\nError opening file: File %s%s is a damaged %s table:\r\n%s.\n", n.lead, n.rest,
                 dbfversion(db), dbfproblem(db));
      }
      break;
    default:
      scrprintf("\nError opening file: ");
      break;
  }
}

char upcase(int c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The question before an existing worksheet is replaced: single keys without
// echo until Y or N (either case); the answer is echoed. True for Y.
bool overwriteok(const char* sheetname) {
  const ShownName n = shown(sheetname);
  stopline("\r\n%s%s exists, overwrite (Y/N)? ", n.lead, n.rest);
  for (;;) {
    const int key = pc::dos_getkey();
    // No key can come any more: that counts as N, and the N is echoed.
    const char answer = key == pc::kEndOfInput ? 'N' : upcase(key);
    if (answer == 'Y' || answer == 'N') {
      pc::dos_putch(answer);
      const char echoed[] = {answer, '\n', '\0'};
      pc::dos_report(echoed);
      return answer == 'Y';
    }
  }
}

// The command line: an option is read until "--", which ends them and does
// not count among the arguments; every other argument is a name, as typed.
struct CommandLine {
  bool help = false;
  bool version = false;
  bool formatgiven = false;  // --format decides over the name
  Format format = Format::kWks;
  const char* badformat = nullptr;  // a --format value that names none, or "" for none

  int names = 0;                             // the names given
  const char* name[2] = {nullptr, nullptr};  // the first two
};

CommandLine readline(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      line.help = true;
      return line;
    } else if (options && (arg == "-V" || arg == "--version")) {
      line.version = true;
      return line;
    } else if (options && (arg == "--format" || arg.starts_with("--format="))) {
      // "--format xlsx" or "--format=xlsx"; the last one given counts.
      const char* value = arg.size() > 8 ? argv[i] + 9 : i + 1 < argc ? argv[++i] : "";
      line.formatgiven = formatnamed(value, &line.format);
      if (!line.formatgiven) line.badformat = value;
    } else {
      if (line.names < 2) line.name[line.names] = argv[i];
      ++line.names;
    }
  }
  return line;
}

// A name too long for a run: which one, its limit, and the name as it was
// made (with its suffix, or beside the table).
int toolong(const char* what, const char* given, std::string_view suffix, bool beside) {
  std::string made(std::strlen(given) + suffix.size(), '\0');
  (beside ? besidename : settlename)(given, suffix, made.data(), made.size());
  const ShownName n = shown(made.c_str());
  stopline("\r\n%s name too long (at most %zu characters):\r\n%s%s\r\n", what, kNameMax, n.lead,
           n.rest);
  return kStatusStopped;
}

// A device, a FIFO or a socket, or standard output, as the name is typed.
bool special_file(const char* name) {
  const int kind = pc::dos_target(name).kind;
  return kind == pc::kTargetOther || kind == pc::kTargetStdout;
}

}  // namespace

int tabsheet_main(int argc, char** argv) {
  scrbufsize = kMessageMax;
  scrcolor = kColorAttr;
  scrmono = kMonoAttr;
  scrinit();

  const CommandLine line = readline(argc, argv);
  if (line.help) {
    showusage(false);
    scrprintf("%s", kFormatsLine);
    return kStatusDone;
  }
  if (line.version) {
    scrprintf("%s", kVersion);
    return kStatusDone;
  }
  if (line.names == 0) {
    showusage(true);
    pc::dos_report(kUsageLine);
    return kStatusStopped;
  }
  // Both names are settled before anything is opened, so that one too long
  // for its buffer is refused before any file is touched. Without a name of
  // its own the worksheet is the table's name with the suffix .WKS. A
  // device, a FIFO or standard output named as the worksheet is written to
  // as it is named: no suffix, nothing upper-cased.
  DBFFILE db{};
  char sheetname[kNameMax + 1];
  const char* tablearg = line.name[0];
  const bool tableok = settlename(tablearg, kTableSuffix, db.name, kNameMax);
  const bool named = line.names == 2;
  const bool special = named && special_file(line.name[1]);
  // The format: --format's, or the one the worksheet's name asks for by its
  // suffix; a name without one (or no name) gets the format's suffix.
  const std::string_view sheetsuffix = line.formatgiven ? suffixof(line.format) : kSheetSuffix;
  bool sheetok = false;
  if (tableok && special) {
    sheetok = std::strlen(line.name[1]) <= kNameMax;
    if (sheetok) std::strcpy(sheetname, line.name[1]);
  } else if (tableok) {
    sheetok = named ? settlename(line.name[1], sheetsuffix, sheetname, kNameMax)
                    : besidename(tablearg, sheetsuffix, sheetname, kNameMax);
    if (sheetok) upcaselast(sheetname);
  }
  const Format format = line.formatgiven      ? line.format
                        : sheetok && !special ? formatof(sheetname)
                                              : Format::kWks;
  // When standard output carries the worksheet, the screen goes to standard
  // error: decided before anything is shown.
  if (sheetok && pc::dos_target(sheetname).kind == pc::kTargetStdout) pc::screen_to_stderr();

  scrprintf("\r\n%s\r\n", kBanner);
  scrprintf("%s", kNotice);
  if (line.badformat != nullptr) {
    stopline("\r\nUnknown format \"%.40s\": --format takes wks, xlsx or csv\r\n", line.badformat);
    return kStatusStopped;
  }
  if (!tableok) return toolong("Table", tablearg, kTableSuffix, false);
  if (!sheetok) return toolong("Worksheet", named ? line.name[1] : tablearg, sheetsuffix, !named);
  // A workbook is a ZIP file, whose writer goes back in it: no pipe, no
  // device, no standard output.
  if (format == Format::kXlsx && special) {
    const ShownName n = shown(sheetname);
    stopline("\r\n%s%s is no file: an XLSX workbook is written only into a file\r\n", n.lead,
             n.rest);
    return kStatusStopped;
  }

  const std::int16_t code = dbfopen(&db);
  // A read the system refused ends the run as it does among the records: it
  // is no sign that the table is damaged or no table.
  if (code == DBF_EREAD) {
    char notread[kMessageMax];
    readerror(notread, sizeof notread, db.name, sheetname, errno);
    stopline("%s", notread);
    return kStatusFailed;
  }
  if (code != DBF_OK) {
    openerror(code, db.name, &db);
    return kStatusStopped;
  }
  upcaselast(db.name);
  if (db.memoname != nullptr) upcaselast(db.memoname);

  auto* fieldbuf = static_cast<char*>(pc::heap_alloc(kFieldBufSize));
  if (fieldbuf == nullptr) {
    openerror(DBF_ENOMEM, "filename error");
    return stoprun(&db, fieldbuf);
  }

  // A link to nothing would create a file nobody asked about.
  if (pc::dos_dangling(sheetname)) {
    const ShownName n = shown(sheetname);
    stopline("\r\n%s%s is a link to a missing file\r\n", n.lead, n.rest);
    return stoprun(&db, fieldbuf);
  }
  // A name that cannot be looked up (a folder on its way that may not be
  // searched) cannot be told apart from the table, nor asked about: refused,
  // saying why.
  const pc::DosTarget asked = pc::dos_target(sheetname);
  if (asked.kind == pc::kTargetUnknown) {
    const ShownName n = shown(sheetname);
    stopline("\r\n%s%s cannot be looked up: %s\r\n", n.lead, n.rest, std::strerror(asked.error));
    return stoprun(&db, fieldbuf);
  }
  // Besides equal names, a worksheet that would replace the open table under
  // another name (a link, another spelling of its path) is refused the same
  // way, and so is one that cannot be told apart from it. The open table is
  // compared, not its upper-cased name, which may reach another file. The
  // memo file beside the table is refused alike; one the system would not
  // open is compared by its name (it is there all the same, and may be
  // replaced).
  const bool memosame =
      db.memoname != nullptr && (std::strcmp(db.memoname, sheetname) == 0 ||
                                 (db.memofp >= 0 ? pc::dos_samefile_handle(db.memofp, sheetname)
                                                 : pc::dos_samefile(db.memoname, sheetname)));
  if (std::strcmp(db.name, sheetname) == 0 || pc::dos_samefile_handle(db.fp, sheetname) ||
      memosame) {
    stopline("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(&db, fieldbuf);
  }
  // Any regular file under the name is asked about, whatever its mode (one
  // the user may not read too); what the name held is what may be replaced.
  if (asked.kind == pc::kTargetFile && !overwriteok(sheetname)) return stoprun(&db, fieldbuf);

  return convert(&db, fieldbuf, db.name, sheetname, asked, format);
}
