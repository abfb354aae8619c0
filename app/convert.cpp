// app/convert.cpp: the run of the conversion of an open dBASE table, as its
// steps: what each column is decided once (by its kind, app/kinds.h), the
// output created, each record's cells read by their kinds and handed to
// the writer of the format (app/output.h), what was left out, and the
// lines of every stop.
#include "app/convert.h"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "app/counter.h"
#include "app/kinds.h"
#include "app/names.h"
#include "app/output.h"
#include "app/textpage.h"
#include "pc/pc.h"
#include "screen/screen.h"
#include "wks/wks.h"

namespace {

// Where a column's field lies in every record and how it is read, settled
// once for the table.
struct Column {
  std::uint32_t at = 0;   // the field's offset in the record
  std::size_t len = 0;    // its bytes
  bool nullable = false;  // it has a null bit (Visual FoxPro)
  bool delivered = true;  // among the fields the reader delivers (its memo and null bit)
  bool totalled = false;  // its values add up to the column's total
  Read read = Read::kHidden;
};

// Writes the line that names the columns no cell shows (binary fields, unknown
// types): the first few names, and how many more.
constexpr int kNamesShown = 8;

void hiddenline(const OutColumn* columns, int ncolumns, char* buf) {
  std::size_t n = 0;
  int named = 0;
  int more = 0;
  for (int i = 0; i < ncolumns; ++i) {
    if (columns[i].kind != Kind::kHidden) continue;
    if (named == kNamesShown) {
      ++more;
      continue;
    }
    if (named++ > 0) buf[n++] = ',', buf[n++] = ' ';
    const std::size_t len = std::strlen(columns[i].name);
    std::memcpy(buf + n, columns[i].name, len);
    n += len;
  }
  buf[n] = '\0';
  if (more > 0) {
    stopline("Columns left blank (binary or unknown type): %s and %d more\r\n", buf, more);
  } else {
    stopline("Columns left blank (binary or unknown type): %s\r\n", buf);
  }
}

// One run of the conversion, from the output's creation to its close.
struct Run {
  DBFFILE* db = nullptr;
  char* fieldbuf = nullptr;
  const char* tablename = nullptr;
  const char* sheetname = nullptr;
  Output* out = nullptr;
  // The code page of the table's text; each writer converts from it.
  TextPage text;
  int ncolumns = 0;
  std::vector<OutColumn> plan;
  std::vector<Column> columns;
  std::uint32_t ncopied = 0;  // the records copied
  bool cutshort = false;      // the table's file ends before its last record
  Tally tally;                // memo cells left blank
  std::vector<double> sums;   // of every column, in row order
  // Each column's cell of the record, made again from the same column's
  // last one: a column's reader sets every part its value's kind uses.
  std::vector<OutValue> values;
  bool linestart = false;  // the screen's cursor is at the start of a line (under the counter)
  // The memo being read, in host memory: as long as the writer asks, which
  // it settles before the first record.
  std::vector<char> memo;
  std::uint32_t memoasked = 0;
};

// What the last close or discard of the output could not remove, and where
// (said once). Once the file had its name it is in place, so the status
// stays; a file given up leaves the previous one as it was. Either way a
// later run that lists the folder removes what was left.
void sayleft(const char* sheetname) {
  const pc::DosLeft left = pc::dos_left_behind();
  if (left.path == nullptr) return;
  const ShownName n = shown(sheetname);
  const ShownName at = shown(left.path);
  if (left.unfinished) {
    stopline("\r\nThe unfinished %s%s could not be removed (%s) and is left as %s%s\r\n", n.lead,
             n.rest, std::strerror(left.error), at.lead, at.rest);
    return;
  }
  const char* what = left.previous ? "the previous one" : "a second name of it";
  stopline("\r\n%s%s is in place; %s could not be removed (%s) and is left as %s%s\r\n", n.lead,
           n.rest, what, std::strerror(left.error), at.lead, at.rest);
}

// The end of a run whose output could not be written: why, on the screen.
// A failed write ends the run; the writers also return -1 for a cell they
// refuse (a formula that does not compile), which leaves that cell out and
// the run goes on.
int notwritten(Run& r, int why, const char* reason = nullptr) {
  stopcount();
  if (r.out != nullptr) r.out->abandon();
  stoprun(r.db, r.fieldbuf);
  const ShownName n = shown(r.sheetname);
  // The DOS layer's EEXIST at the close: the name no longer held what it
  // held when the worksheet was begun, and nothing was replaced.
  if (reason != nullptr) {
    stopline("\r\n%s%s not written: %s\r\n", n.lead, n.rest, reason);
  } else if (why == EEXIST) {
    stopline("\r\n%s%s not written: the name changed during the run\r\n", n.lead, n.rest);
  } else if (why == WKS_ETEMPREPLACED) {
    // Another process put a file under the temporary's name: the names are
    // back as they were, and that file is left where it was put.
    stopline("\r\n%s%s not written: the temporary was replaced during the run\r\n", n.lead, n.rest);
  } else {
    stopline("\r\n%s%s not written: %s\r\n", n.lead, n.rest, std::strerror(why != 0 ? why : EIO));
  }
  sayleft(r.sheetname);  // what the discard left, unless the close said it
  return kStatusFailed;
}

// The output could not be created. A full disk (no blocks, no inodes, no
// quota) is a failure of the disk, as when it fills later (255); anything
// else ends the run as a worksheet that cannot be created (1). When the
// name holds a file and its folder takes no new file, that file is kept:
// nothing is ever written in place.
int notcreated(Run& r, const pc::DosTarget& asked, int why) {
  const ShownName n = shown(r.sheetname);
  stopline("\r\nUnable to open output file: %s%s\r\n", n.lead, n.rest);
  stoprun(r.db, r.fieldbuf);
  if (why == ENOSPC || why == EDQUOT) return kStatusFailed;
  if (why == ENOTTY)
    stopline("%s%s is a terminal: no worksheet is written to it\r\n", n.lead, n.rest);
  if (asked.kind == pc::kTargetFile && (why == EACCES || why == EPERM || why == EROFS)) {
    stopline("The folder does not allow a new file: %s%s is kept as it was\r\n", n.lead, n.rest);
  }
  return kStatusStopped;
}

// The end of a run whose table could not be read: why, on the screen, and
// the worksheet is not written.
int notread(Run& r, const char* from, int why) {
  // The line is made before the table is closed: the name may be the memo
  // file's, which the handle holds.
  char line[kMessageMax];
  readerror(line, sizeof line, from, r.sheetname, why);
  if (r.out != nullptr) r.out->abandon();  // none yet when the .CPG was not read
  stoprun(r.db, r.fieldbuf);
  stopline("%s", line);
  return kStatusFailed;
}

}  // namespace

void readerror(char* line, std::size_t size, const char* from, const char* sheetname, int why) {
  const ShownName f = shown(from);
  const ShownName to = shown(sheetname);
  std::snprintf(line, size, "\r\nError reading %s%s: %s; %s%s not written\r\n", f.lead, f.rest,
                std::strerror(why != 0 ? why : EIO), to.lead, to.rest);
}

int stoprun(DBFFILE* db, char* fieldbuf) {
  pc::heap_free(fieldbuf);
  dbfclose(db);
  return kStatusStopped;
}

void stopline(const char* format, ...) {
  char line[kMessageMax];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  char screen[kMessageMax];
  std::memcpy(screen, line, sizeof screen);
  onscreen(screen);
  scrprintf("%s", screen);
  pc::dos_report(line);
}

namespace {

// The output created, and checked to replace only what it may. The file
// about to be replaced is the one the user was asked about, and a name
// that was free is free still: a link planted, or a file made, while the
// question waited changes nothing. Now that the output is open, the file
// it will replace is looked at again: whatever was linked or renamed since
// the question, it is not the table. An end of the run, or nothing.
std::optional<int> createsheet(Run& r, const pc::DosTarget& asked) {
  errno = 0;
  const int fd = r.out->create(r.sheetname);
  if (fd < 0) return notcreated(r, asked, errno);
  if (!pc::dos_replaces(fd, asked)) return notwritten(r, EEXIST);
  if (pc::dos_writes_into(fd, r.db->fp) || pc::dos_writes_into(fd, r.db->memofp)) {
    r.out->abandon();
    stopline("\r\nInput & Output file cannot be the same name!\r\n");
    return stoprun(r.db, r.fieldbuf);
  }
  return std::nullopt;
}

// Where field i (from 0) lies in the record: through the reader for the
// fields it delivers, from the descriptors for those past them.
Column fieldplace(const DBFFILE* db, int i, Read read) {
  Column c;
  c.read = read;
  if (i < db->nfields) {
    const auto index = static_cast<std::int16_t>(i + 1);
    dbfspan(db, index, &c.at);
    c.len = static_cast<std::size_t>(dbflength(db, index));
    c.nullable = dbfnullable(db, index) != 0;
    return c;
  }
  // Past the reader's 255 fields: the bytes where the descriptor puts
  // them, clipped to the record; no memo and no null bit reach them.
  c.delivered = false;
  const DBFFIELD& f = db->fields[i];
  const std::uint32_t reclen = db->hdr.reclen;
  c.at = f.data < reclen ? f.data : 0;
  c.len = f.data < reclen ? std::min<std::size_t>(f.len, reclen - f.data) : 0;
  if (read == Read::kMemo) c.read = Read::kHidden;
  return c;
}

// What the conversion decides of every column before the first record:
// its kind, its width (the field's rule; a heading wider than that widens
// it, and the next column of no width of its own starts from it), its
// total and its name.
void plancolumns(Run& r, const StampLook& stamps) {
  const DBFFILE* db = r.db;
  r.plan.assign(static_cast<std::size_t>(r.ncolumns), OutColumn{});
  r.columns.assign(static_cast<std::size_t>(r.ncolumns), Column{});
  r.sums.assign(static_cast<std::size_t>(r.ncolumns), 0.0);
  r.values.assign(static_cast<std::size_t>(r.ncolumns), OutValue{});
  // The heading's width is its characters as the worksheet shows them: a
  // copy of the page converts it, so that nothing is counted twice.
  TextPage scratch = r.text;
  char heading[kFieldBufSize];
  std::int16_t w = kDefaultWidth;
  for (int i = 0; i < r.ncolumns; ++i) {
    const DBFFIELD& f = db->fields[i];
    const auto at = static_cast<std::size_t>(i);
    OutColumn& c = r.plan[at];
    if (i < db->nfields) {
      dbffieldname(db, static_cast<std::int16_t>(i + 1), c.name);
    } else {
      std::memcpy(c.name, f.name, strnlen(f.name, sizeof f.name - 1));
    }
    const FieldKind* kind = kindof(f.type, db->format);
    r.columns[at] = fieldplace(db, i, kind->read);
    c.kind = r.columns[at].read == Read::kHidden ? Kind::kHidden : kind->kind;
    c.type = f.type;
    c.len = f.len;
    c.dec = f.dec;
    c.totalled = kind->totalled;
    r.columns[at].totalled = c.totalled;
    c.convert = !keepsbytes(r.text) && dbftext(db, static_cast<std::int16_t>(i + 1)) != 0;
    if (c.kind == Kind::kStamp) {
      c.timeonly = stamps.timeonly(at);
      c.times = !c.timeonly && stamps.withtimes(at);
    }
    heading[0] = '^';
    std::strcpy(heading + 1, c.name);
    totext(&scratch, heading + 1);
    const auto h = static_cast<std::int16_t>(std::strlen(heading));
    c.rulewidth = kind->rule == Width::kBefore ? 0 : kindwidth(kind, r.columns[at].len, 0);
    w = kindwidth(kind, r.columns[at].len, w);
    if (w < h) w = static_cast<std::int16_t>(h + 1);
    c.width = w;
  }
}

// A memo's text, read as far as the writer asks (the whole memo when it
// asks for all: the buffer grows until the memo fits). A memo the reader
// cannot deliver leaves the cell blank and is counted.
constexpr std::uint32_t kMemoStart = 64 * 1024;
// A memo longer than 64 MiB is cut there (and counted by the writers that
// asked for it whole); memory the host lacks for it cuts it where it is.
constexpr std::uint32_t kMemoMost = std::uint32_t{1} << 26;

void readmemo(Run& r, std::int16_t index, OutValue* v) {
  const std::uint32_t asked = r.memoasked;
  std::uint32_t size =
      asked != 0 ? asked
                 : std::max<std::uint32_t>(kMemoStart, static_cast<std::uint32_t>(r.memo.size()));
  std::int32_t n = 0;
  bool most = false;  // no more room can be had
  for (;;) {
    if (r.memo.size() < size) {
      try {
        r.memo.resize(size);
      } catch (const std::bad_alloc&) {
        size = static_cast<std::uint32_t>(r.memo.size());
        most = true;
      }
    }
    n = size > 0 ? dbfmemo(r.db, index, r.memo.data(), size) : 0;
    if (asked != 0 || most || n < 0 || static_cast<std::uint32_t>(n) + 1 < size ||
        size >= kMemoMost)
      break;
    size *= 2;
  }
  if (n <= 0) {
    if (n == DBF_MEMO_NOFILE) ++r.tally.nofile;
    if (n == DBF_MEMO_DAMAGED) ++r.tally.damaged;
    if (n == DBF_MEMO_EREAD && r.tally.readfault == 0) r.tally.readfault = errno != 0 ? errno : EIO;
    v->is = OutValue::Is::kNoMemo;
    return;
  }
  v->is = OutValue::Is::kMemo;
  v->text = r.memo.data();
  v->len = static_cast<std::size_t>(n);
  // The buffer is full: the memo may go on past it.
  v->cut = static_cast<std::uint32_t>(n) + 1 == size;
}

// The records, one row each, while the format has rows for them; the
// records the file holds are copied, the rest are said to be missing.
std::optional<int> copyrecords(Run& r) {
  const ShownName from = shown(r.tablename);
  const ShownName to = shown(r.sheetname);
  char copying[kMessageMax];
  std::snprintf(copying, sizeof copying, "\r\nCopying %s%s to %s%s\r\n", from.lead, from.rest,
                to.lead, to.rest);
  onscreen(copying);
  scrprintf("%s", copying);
  scrprintf("%s", r.text.line);
  scrprintf("      records copied...");
  startcount();
  const std::uint32_t last = r.ncopied;
  const int ncolumns = r.ncolumns;
  Output* const out = r.out;
  r.memoasked = out->memoread();
  for (std::uint32_t n = 1; n <= last; ++n) {
    count(n);
    const std::int16_t got = dbfgoto(r.db, n);
    // A read the system refuses ends the run as a failed write does: blank
    // rows in its place would pass for the table's data.
    if (got == DBF_EREAD) return notread(r, r.tablename, errno);
    if (got == DBF_ESHORT) {
      r.ncopied = n - 1;
      r.cutshort = true;
      break;
    }
    // Each field read where it lies in the record. A field that is null
    // (Visual FoxPro) leaves its cell empty.
    const auto* record = reinterpret_cast<const char*>(r.db->recbuf);
    const Column* columns = r.columns.data();
    double* sums = r.sums.data();
    OutValue* values = r.values.data();
    for (int i = 0; i < ncolumns; ++i) {
      const Column& f = columns[i];
      const auto index = static_cast<std::int16_t>(i + 1);
      if (f.nullable && dbfisnull(r.db, index)) continue;
      OutValue& v = values[i];
      if (f.read == Read::kMemo) {
        readmemo(r, index, &v);
      } else {
        readvalue(f.read, r.db, index, record + f.at, f.len, &v, &r.tally);
      }
      // A cell that is not written is either refused (the run goes on, and
      // the cell adds nothing to a total) or a failed write, which ends it;
      // only then is the writer asked which.
      if (out->cell(i, v) != 0) {
        if (const int why = out->error()) return notwritten(r, why);
        continue;
      }
      if (f.totalled) sums[i] += v.number;
    }
    // A memo the system would not read ends the run as the table's own
    // read does: a blank cell would pass for an empty memo.
    if (r.tally.readfault != 0) return notread(r, r.db->memoname, r.tally.readfault);
    if (r.out->endrow() != 0) return notwritten(r, r.out->error());
  }
  endcount(r.ncopied);
  return std::nullopt;
}

// What did not fit or could not be shown, each on a line of its own under
// the counter: records past the last row, fields past the last column,
// columns of binary or unknown types, memo texts not read or cut, totals
// without a row, characters the format's page lacks (a nearest letter
// keeps the run complete, a "?" does not). True when nothing of the table
// is left out.
bool reportleftout(Run& r, bool totalsfit) {
  const DBFFILE* db = r.db;
  const std::uint32_t nrecs = db->hdr.nrecs;
  const bool anytotal =
      std::any_of(r.plan.begin(), r.plan.end(), [](const OutColumn& c) { return c.totalled; });
  const auto fieldsleft = static_cast<unsigned>(std::max(db->tablefields - r.ncolumns, 0));
  const bool totalsleft = anytotal && !totalsfit;
  const auto hidden = static_cast<std::size_t>(std::count_if(
      r.plan.begin(), r.plan.end(), [](const OutColumn& c) { return c.kind == Kind::kHidden; }));
  const CPCOUNT& replaced = r.text.count;
  const std::uint32_t cut = r.out->textscut();
  const bool complete = r.ncopied == nrecs && fieldsleft == 0 && !totalsleft && hidden == 0 &&
                        r.tally.nofile == 0 && r.tally.damaged == 0 && cut == 0 &&
                        r.tally.novalue == 0 && r.tally.partial == 0 && replaced.unknown == 0;
  r.linestart = !complete || replaced.nearest > 0;
  if (r.linestart) scrprintf("\r\n");
  if (r.ncopied < nrecs) {
    stopline("%lu records not copied: %s\r\n", static_cast<unsigned long>(nrecs - r.ncopied),
             r.cutshort ? "the table's file ends before them" : "the worksheet has no more rows");
  }
  if (fieldsleft > 0) {
    stopline("%u fields not copied: the worksheet has no more columns\r\n", fieldsleft);
  }
  if (hidden > 0) hiddenline(r.plan.data(), r.ncolumns, r.fieldbuf);
  if (r.tally.nofile + r.tally.damaged > 0) {
    const std::uint32_t blank = r.tally.nofile + r.tally.damaged;
    const ShownName m = shown(db->memoname);
    stopline("Memo file %s%s %s: %lu memo cell%s left blank\r\n", m.lead, m.rest,
             r.tally.nofile > 0 ? "not found" : "damaged", static_cast<unsigned long>(blank),
             blank == 1 ? "" : "s");
  }
  if (r.tally.partial > 0) {
    stopline("%lu number%s read only in part\r\n", static_cast<unsigned long>(r.tally.partial),
             r.tally.partial == 1 ? "" : "s");
  }
  if (cut > 0) {
    stopline("%lu text%s cut at the %zu characters a %s holds\r\n", static_cast<unsigned long>(cut),
             cut == 1 ? "" : "s", r.out->cellchars(), r.out->cellword());
  }
  if (r.tally.novalue > 0) {
    stopline("%lu value%s that read as no number or date left blank\r\n",
             static_cast<unsigned long>(r.tally.novalue), r.tally.novalue == 1 ? "" : "s");
  }
  if (totalsleft) stopline("no room for the totals\r\n");
  // Only a "?" leaves something of the table out, and is said on standard
  // error too, as the lines above are.
  if (replaced.nearest + replaced.unknown > 0) {
    char line[80];
    std::snprintf(line, sizeof line, "characters replaced: %lu by a nearest letter, %lu by ?\r\n",
                  static_cast<unsigned long>(replaced.nearest),
                  static_cast<unsigned long>(replaced.unknown));
    if (replaced.unknown > 0) {
      stopline("%s", line);
    } else {
      scrprintf("%s", line);
    }
  }
  return complete;
}

// The output takes its name only if the close succeeds.
int finish(Run& r, bool complete) {
  pc::heap_free(r.fieldbuf);
  r.fieldbuf = nullptr;
  if (r.out->slowclose()) {
    const ShownName n = shown(r.sheetname);
    scrprintf("%swriting %s%s\r\n", r.linestart ? "" : "\r\n", n.lead, n.rest);
  }
  const int why = r.out->close();
  sayleft(r.sheetname);
  if (why != 0) {
    // Named, but the folder's fsync failed: in place, maybe not on disk.
    if (r.out->reason() == nullptr && pc::dos_unconfirmed()) {
      const ShownName n = shown(r.sheetname);
      stopline("\r\n%s%s is in place but may not be on disk: %s\r\n", n.lead, n.rest,
               std::strerror(why));
      return kStatusFailed;
    }
    return notwritten(r, why, r.out->reason());
  }
  return complete ? kStatusDone : kStatusIncomplete;
}

std::unique_ptr<Output> outputof(Format format) {
  switch (format) {
    case Format::kXlsx:
      return xlsxoutput();
    case Format::kCsv:
      return csvoutput();
    case Format::kWks:
      break;
  }
  return wksoutput();
}

}  // namespace

int convert(DBFFILE* db, char* fieldbuf, const char* tablename, const char* sheetname,
            const pc::DosTarget& asked, int codepage, Format format) {
  Run r;
  r.db = db;
  r.fieldbuf = fieldbuf;
  r.tablename = tablename;
  r.sheetname = sheetname;
  std::unique_ptr<Output> out = outputof(format);
  if (out == nullptr) {
    stopline("\r\nThis build writes no XLSX workbook: the program writes it\r\n");
    return stoprun(db, fieldbuf);
  }
  // Every field the format has columns for: past the reader's 255 from the
  // descriptors.
  r.ncolumns = std::min<int>(out->maxcolumns(), std::max<int>(db->tablefields, db->nfields));
  r.ncopied = std::min(db->hdr.nrecs, out->maxrecords());
  // The code page is decided before the output is created (whose
  // temporary changes the folder, so that the .CPG beside the table is
  // found in the listing its name was found in).
  // The date-times' time of day is looked at in the same read of the
  // records.
  std::vector<bool> isstamp(static_cast<std::size_t>(db->nfields));
  for (int i = 0; i < db->nfields; ++i) {
    const Read read = kindof(db->fields[i].type, db->format)->read;
    isstamp[static_cast<std::size_t>(i)] = read == Read::kStamp;
  }
  StampLook stamps;
  stamps.prepare(db, isstamp);
  RecordLook look;
  if (stamps.any) look = [&stamps](const DBFFILE& d) { stamps.see(d); };
  r.text = tablepage(db, r.ncopied, look, codepage);
  // A .CPG (or a memo) the system would not read leaves the page unknown:
  // the run stops as on a refused read of the table.
  if (r.text.readfault != 0) return notread(r, r.text.cpgname, r.text.readfault);
  plancolumns(r, stamps);
  // The fields whose columns the format has room for.
  r.ncolumns = out->fieldsfit(r.plan.data(), r.ncolumns);
  r.plan.resize(static_cast<std::size_t>(r.ncolumns));
  r.columns.resize(static_cast<std::size_t>(r.ncolumns));
  r.sums.resize(static_cast<std::size_t>(r.ncolumns));
  r.out = out.get();
  if (const auto end = createsheet(r, asked)) return *end;
  const OutRun run{db, &r.text, fieldbuf, r.plan.data(), r.ncolumns};
  if (r.out->begin(run) != 0) return notwritten(r, r.out->error());
  if (const auto end = copyrecords(r)) return *end;
  const bool totalsfit = r.out->totalsfit(r.ncopied);
  const bool complete = reportleftout(r, totalsfit);
  dbfclose(db);
  if (r.out->totals(r.sums.data()) != 0) return notwritten(r, r.out->error());
  return finish(r, complete);
}
