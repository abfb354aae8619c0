// app/tabsheet.cpp: the program's entry: screen settings, the command line
// and its options, the usage text, banner and version, opening the table, settling both file names,
// the same-file refusal and the overwrite question.
#include "app/tabsheet.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "app/convert.h"
#include "app/names.h"
#include "app/textpage.h"
#include "cp/cp.h"
#include "dbf/dbf.h"
#include "pc/pc.h"
#include "screen/screen.h"

namespace {

constexpr std::uint8_t kColorAttr = 0x1E;  // yellow on blue
constexpr std::uint8_t kMonoAttr = 0x07;   // light grey on black

constexpr std::string_view kTableSuffix = ".DBF";
constexpr std::string_view kSheetSuffix = ".WKS";
constexpr char kStdout[] = "/dev/stdout";  // what the worksheet's name "-" stands for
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

// The usage screen of a run without arguments, on a cleared screen.
void showusage() {
  scrprintf("\f");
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
      stopline("\nError opening file: File %s%s is not a dBASE or FoxPro table.\n", n.lead, n.rest);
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

// The keys that leave the question: each answers N. Ctrl-C and Ctrl-D
// arrive as bytes, since the keys are read raw.
constexpr int kCtrlC = 0x03, kCtrlD = 0x04, kEscape = 0x1B;

// The answer a key gives, or 0 for a key that is ignored.
char answerof(int key) {
  // No key can come any more: that counts as N.
  if (key == pc::kEndOfInput || key == kCtrlC || key == kCtrlD || key == kEscape) return 'N';
  const char c = upcase(key);
  if (c == 'Q') return 'N';
  return c == 'Y' || c == 'N' ? c : 0;
}

// The question before an existing worksheet is replaced: single keys without
// echo until Y or N (either case), or a key that leaves the question (Ctrl-C,
// Esc, Q, Ctrl-D, the end of input), which answers N; the answer is echoed.
// True for Y.
bool overwriteok(const char* sheetname) {
  const ShownName n = shown(sheetname);
  stopline("\r\n%s%s exists, overwrite (Y/N)? ", n.lead, n.rest);
  for (;;) {
    const char answer = answerof(pc::dos_getkey());
    if (answer == 'Y' || answer == 'N') {
      pc::dos_putch(answer);
      const char echoed[] = {answer, '\n', '\0'};
      pc::dos_report(echoed);
      return answer == 'Y';
    }
  }
}

// The command line. Options are read, before or after the names, until
// "--", which ends them and does not count among the arguments; every other
// argument is a name, as typed. "-" alone is a name (standard input or
// output). Each option is one row of kOptions: an option that takes a value
// names it (`arg`) and where it goes (`value`), given as "--name VALUE" or
// "--name=VALUE"; one that takes none sets its flag.
struct CommandLine {
  bool help = false;
  bool version = false;
  int names = 0;                             // the names given
  const char* name[2] = {nullptr, nullptr};  // the first two
  const char* codepage = nullptr;            // --codepage NAME: the table's code page
  const char* wrong = nullptr;               // an option not known, or without its value
  bool novalue = false;                      // `wrong` lacks its value
  const char* format = nullptr;              // --format's value; the last one given counts
};

struct Option {
  std::string_view shortname;       // "-h", or empty
  std::string_view longname;        // "--help"
  const char* arg;                  // the value's name in --help; null: no value
  bool CommandLine::*flag;          // set when given (no value)
  const char* CommandLine::*value;  // the value (options with one)
  const char* text;                 // its line in --help
};

constexpr Option kOptions[] = {
    {"-h", "--help", nullptr, &CommandLine::help, nullptr, "this text, and nothing else done"},
    {"-V", "--version", nullptr, &CommandLine::version, nullptr,
     "the version and the licence, and nothing else done"},
    {"", "--format", "FORMAT", nullptr, &CommandLine::format,
     "wks, xlsx or csv, whatever the worksheet's suffix says"},
    {"", "--codepage", "NAME", nullptr, &CommandLine::codepage,
     "the table's code page (1252, 850, UTF-8, any name a\r\n"
     "                       .CPG file holds), over every sign in the table"},
};

// The option an argument names, or null; `inlined` points at a value given
// as "--name=VALUE".
const Option* optionof(std::string_view arg, const char** inlined) {
  *inlined = nullptr;
  for (const Option& o : kOptions) {
    if (arg == o.shortname || arg == o.longname) return &o;
    if (o.arg != nullptr && arg.size() > o.longname.size() && arg.starts_with(o.longname) &&
        arg[o.longname.size()] == '=') {
      *inlined = arg.data() + o.longname.size() + 1;
      return &o;
    }
  }
  return nullptr;
}

CommandLine readline(int argc, char** argv) {
  CommandLine line;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
      continue;
    }
    // An option after a name (tabsheet sales --help) is still one.
    if (options && arg.size() > 1 && arg[0] == '-') {
      const char* inlined = nullptr;
      const Option* o = optionof(arg, &inlined);
      if (o == nullptr) {
        line.wrong = argv[i];
        return line;
      }
      if (o->arg == nullptr) {
        line.*(o->flag) = true;
        // --help and --version end the reading: what follows is not looked at.
        if (line.help || line.version) return line;
        continue;
      }
      if (inlined == nullptr && i + 1 == argc) {
        line.wrong = argv[i];
        line.novalue = true;
        return line;
      }
      line.*(o->value) = inlined != nullptr ? inlined : argv[++i];
      continue;
    }
    if (line.names < 2) line.name[line.names] = argv[i];
    ++line.names;
  }
  return line;
}

// The usage of today, for --help: the synopsis, every option, the formats,
// the exit statuses and where the manual is. Made from kOptions, so that an
// option added there is listed.
void showhelp() {
  scrprintf("%s",
            "Usage: tabsheet [OPTION]... [--] TABLE [WORKSHEET]\r\n"
            "Copies a dBASE or FoxPro table (.DBF, with its .DBT or .FPT memo file) into a\r\n"
            "new Lotus 1-2-3 release 1A worksheet; the table is left unchanged.\r\n\n"
            "  TABLE      the table; .DBF is added to a name without a suffix\r\n"
            "  WORKSHEET  the worksheet (.WKS added to a name without a suffix); by default\r\n"
            "             the table's name with .WKS; a folder, or a name ending in /,\r\n"
            "             holds it under that default name; - is standard output\r\n"
            "An existing worksheet is replaced only after Y to the question.\r\n\n"
            "Options:\r\n");
  for (const Option& o : kOptions) {
    char names[64];
    std::snprintf(names, sizeof names, "%.*s%s%.*s%s%s", static_cast<int>(o.shortname.size()),
                  o.shortname.data(), o.shortname.empty() ? "" : ", ",
                  static_cast<int>(o.longname.size()), o.longname.data(), o.arg ? " " : "",
                  o.arg ? o.arg : "");
    scrprintf("  %-20s %s\r\n", names, o.text);
  }
  scrprintf("%s",
            "  --                   the end of the options: a table whose name begins with -\r\n"
            "                       comes after it\r\n\n"
            "Formats, by the worksheet's suffix (or --format):\r\n"
            "  .WKS   Lotus 1-2-3 release 1A (text in code page 850), for any other suffix\r\n"
            "  .XLSX  an Office Open XML workbook: every field, Unicode text, whole memos\r\n"
            "  .CSV   a CSV file (RFC 4180, UTF-8), every record\r\n\n"
            "Exit status:\r\n"
            "  0    converted\r\n"
            "  1    stopped early: usage, table not opened, names equal, overwrite\r\n"
            "       refused, worksheet not created\r\n"
            "  2    written, but something of the table was left out or became ?\r\n"
            "  255  the worksheet could not be written, or is not confirmed on disk\r\n\n"
            "The manual: man tabsheet (in the source tree: man -l docs/man/tabsheet.1).\r\n");
}

// A command line the program cannot follow: what is wrong, and where the
// options are listed.
int wrongline(const CommandLine& line) {
  if (line.novalue) {
    stopline("\r\ntabsheet: option %s needs a value (tabsheet --help lists the options)\r\n",
             line.wrong);
  } else {
    stopline("\r\ntabsheet: unknown option %s (tabsheet --help lists the options)\r\n", line.wrong);
  }
  return kStatusStopped;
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

// The worksheet's default name inside a folder too long: as it was made.
int toolongfolder(const char* folder, const char* table, std::string_view suffix) {
  std::string made(std::strlen(folder) + 1 + std::strlen(table) + suffix.size(), '\0');
  insidename(folder, table, suffix, made.data(), made.size());
  const ShownName n = shown(made.c_str());
  stopline("\r\nWorksheet name too long (at most %zu characters):\r\n%s%s\r\n", kNameMax, n.lead,
           n.rest);
  return kStatusStopped;
}

// A name that ends in a separator, or names a folder (through links too).
bool isfolder(const char* name) {
  const std::size_t len = std::strlen(name);
  if (len > 0 && (name[len - 1] == '/' || name[len - 1] == '\\')) return true;
  return pc::dos_target(name).kind == pc::kTargetFolder;
}

// A device, a FIFO or a socket, or standard output, as the name is typed.
bool special_file(const char* name) {
  const int kind = pc::dos_target(name).kind;
  return kind == pc::kTargetOther || kind == pc::kTargetStdout;
}

// What a run settles before it converts: both names, the format and the
// page, then the open table, its field buffer and what the worksheet's name
// holds now.
struct Entry {
  DBFFILE db{};
  char sheetname[kNameMax + 1];
  Format format = Format::kWks;
  int codepage = CP_NONE;
  char* fieldbuf = nullptr;
  pc::DosTarget asked{};
};

void setscreen() {
  scrbufsize = kMessageMax;
  scrcolor = kColorAttr;
  scrmono = kMonoAttr;
  scrinit();
}

// A command line that asks for no conversion, or cannot be followed: its
// answer, and the run's status.
std::optional<int> answerline(const CommandLine& line) {
  if (line.wrong != nullptr) return wrongline(line);
  if (line.help) {
    showhelp();
    return kStatusDone;
  }
  if (line.version) {
    scrprintf("%s", kVersion);
    return kStatusDone;
  }
  if (line.names == 0) {
    showusage();
    pc::dos_report(kUsageLine);
    return kStatusStopped;
  }
  return std::nullopt;
}

// A page the user gives must be one: decided before anything is opened.
std::optional<int> givenpage(const CommandLine& line, Entry& e) {
  if (line.codepage != nullptr) {
    e.codepage = cpnamed(line.codepage, std::strlen(line.codepage));
    if (e.codepage <= 0) {
      stopline("\r\ntabsheet: --codepage %s: no such code page\r\n", line.codepage);
      return kStatusStopped;
    }
  }
  return std::nullopt;
}

// Both names are settled before anything is opened, so that one too long
// for its buffer is refused before any file is touched. Without a name of
// its own the worksheet is the table's name with the suffix .WKS. A
// device, a FIFO or standard output named as the worksheet is written to
// as it is named: no suffix, nothing upper-cased.
std::optional<int> settlenames(const CommandLine& line, Entry& e) {
  const char* const tablearg = line.name[0];
  // The table is read by seeking, which standard input does not allow.
  if (std::strcmp(tablearg, "-") == 0) {
    stopline("\r\ntabsheet: a table cannot be read from standard input (-): name its file\r\n");
    return kStatusStopped;
  }
  const bool tableok = settlename(tablearg, kTableSuffix, e.db.name, kNameMax);
  const bool named = line.names == 2;
  // "-" names standard output, as /dev/stdout does.
  const char* const sheetarg =
      named && std::strcmp(line.name[1], "-") == 0 ? kStdout : line.name[1];
  const bool special = named && special_file(sheetarg);
  // The format: --format's, or the one the worksheet's name asks for by its
  // suffix; a name without one (or no name, or a folder) gets the format's
  // suffix.
  Format given = Format::kWks;
  const bool formatgiven = line.format != nullptr && formatnamed(line.format, &given);
  const std::string_view sheetsuffix = formatgiven ? suffixof(given) : kSheetSuffix;
  // A folder named as the worksheet, or a name ending in a separator, holds
  // the worksheet under its default name: the table's last part with the
  // suffix of the worksheet.
  const bool infolder = named && !special && isfolder(sheetarg);
  bool sheetok = false;
  if (tableok && special) {
    sheetok = std::strlen(sheetarg) <= kNameMax;
    if (sheetok) std::strcpy(e.sheetname, sheetarg);
  } else if (tableok && infolder) {
    sheetok = insidename(sheetarg, tablearg, sheetsuffix, e.sheetname, kNameMax);
    if (sheetok) upcaselast(e.sheetname);
  } else if (tableok) {
    sheetok = named ? settlename(sheetarg, sheetsuffix, e.sheetname, kNameMax)
                    : besidename(tablearg, sheetsuffix, e.sheetname, kNameMax);
    if (sheetok) upcaselast(e.sheetname);
  }
  e.format = formatgiven ? given : sheetok && !special ? formatof(e.sheetname) : Format::kWks;
  // When standard output carries the worksheet, the screen goes to standard
  // error: decided before anything is shown.
  if (sheetok && pc::dos_target(e.sheetname).kind == pc::kTargetStdout) pc::screen_to_stderr();

  scrprintf("\r\n%s\r\n", kBanner);
  scrprintf("%s", kNotice);
  if (line.format != nullptr && !formatgiven) {
    stopline("\r\nUnknown format \"%.40s\": --format takes wks, xlsx or csv\r\n", line.format);
    return kStatusStopped;
  }
  if (!tableok) return toolong("Table", tablearg, kTableSuffix, false);
  if (!sheetok && infolder) return toolongfolder(sheetarg, tablearg, sheetsuffix);
  if (!sheetok) {
    return toolong("Worksheet", named ? sheetarg : tablearg, sheetsuffix, !named);
  }
  // A workbook is a ZIP file, whose writer goes back in it: no pipe, no
  // device, no standard output.
  if (e.format == Format::kXlsx && special) {
    const ShownName n = shown(e.sheetname);
    stopline("\r\n%s%s is no file: an XLSX workbook is written only into a file\r\n", n.lead,
             n.rest);
    return kStatusStopped;
  }
  return std::nullopt;
}

// The table, and the field buffer of its conversion.
std::optional<int> opentable(Entry& e) {
  DBFFILE& db = e.db;
  const std::int16_t code = dbfopen(&db);
  // A read the system refused ends the run as it does among the records: it
  // is no sign that the table is damaged or no table.
  if (code == DBF_EREAD) {
    char notread[kMessageMax];
    readerror(notread, sizeof notread, db.name, e.sheetname, errno);
    stopline("%s", notread);
    return kStatusFailed;
  }
  if (code != DBF_OK) {
    openerror(code, db.name, &db);
    return kStatusStopped;
  }
  upcaselast(db.name);
  if (db.memoname != nullptr) upcaselast(db.memoname);

  e.fieldbuf = static_cast<char*>(pc::heap_alloc(kFieldBufSize));
  if (e.fieldbuf == nullptr) {
    openerror(DBF_ENOMEM, "filename error");
    return stoprun(&db, e.fieldbuf);
  }
  return std::nullopt;
}

// What the worksheet's name reaches: never the table or a file beside it,
// never a link to nothing, and something that can be looked up.
std::optional<int> checktarget(Entry& e) {
  DBFFILE& db = e.db;
  const char* sheetname = e.sheetname;
  // A link to nothing would create a file nobody asked about.
  if (pc::dos_dangling(sheetname)) {
    const ShownName n = shown(sheetname);
    stopline("\r\n%s%s is a link to a missing file\r\n", n.lead, n.rest);
    return stoprun(&db, e.fieldbuf);
  }
  // A name that cannot be looked up (a folder on its way that may not be
  // searched) cannot be told apart from the table, nor asked about: refused,
  // saying why.
  e.asked = pc::dos_target(sheetname);
  if (e.asked.kind == pc::kTargetUnknown) {
    const ShownName n = shown(sheetname);
    stopline("\r\n%s%s cannot be looked up: %s\r\n", n.lead, n.rest, std::strerror(e.asked.error));
    return stoprun(&db, e.fieldbuf);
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
  // So is the table's .CPG, looked up now by the names the conversion will
  // read it by: by its name even while there is none (one made later would
  // be read as the table's), and by identity (a link, standard output).
  char cpg[kNameMax + sizeof ".CPG"];
  const bool cpgsame = cpgbeside(&db, cpg, sizeof cpg) &&
                       (std::strcmp(cpg, sheetname) == 0 || pc::dos_samefile(cpg, sheetname));
  if (std::strcmp(db.name, sheetname) == 0 || pc::dos_samefile_handle(db.fp, sheetname) ||
      memosame || cpgsame) {
    stopline("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(&db, e.fieldbuf);
  }
  return std::nullopt;
}

// Any regular file under the name is asked about, whatever its mode (one
// the user may not read too); what the name held is what may be replaced.
std::optional<int> ask(Entry& e) {
  if (e.asked.kind == pc::kTargetFile && !overwriteok(e.sheetname)) {
    return stoprun(&e.db, e.fieldbuf);
  }
  return std::nullopt;
}

}  // namespace

int tabsheet_main(int argc, char** argv) {
  setscreen();
  const CommandLine line = readline(argc, argv);
  if (const auto end = answerline(line)) return *end;
  Entry e;
  if (const auto end = givenpage(line, e)) return *end;
  if (const auto end = settlenames(line, e)) return *end;
  if (const auto end = opentable(e)) return *end;
  if (const auto end = checktarget(e)) return *end;
  if (const auto end = ask(e)) return *end;
  return convert(&e.db, e.fieldbuf, e.db.name, e.sheetname, e.asked, e.codepage, e.format);
}
