// wks/wksfile.cpp: the worksheet handle and the record stream: opening,
// creating and copying a worksheet, reading and writing one record, closing.
// A record is written with one system write and read with two system reads
// (header, body); nothing here allocates but the copy of an input's name,
// kept at WKSOPEN for the lines that name the file (what WKSFORM computes
// from is kept in wkscalc.cpp, and released here at the close).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "pc/pc.h"
#include "wks/wks.h"
#include "wks/wkscalc.h"
#include "wks/wksprivate.h"

// opcode, length and body are the current record exactly as it lies in the
// file, so the 4 + length bytes from opcode on are its file image.
static_assert(std::endian::native == std::endian::little, "the record image is little-endian");
static_assert(offsetof(WKSFILE, length) == offsetof(WKSFILE, opcode) + 2);
static_assert(offsetof(WKSFILE, body) == offsetof(WKSFILE, opcode) + 4);
static_assert(sizeof(WKSFILE::opcode) == 2 && sizeof(WKSFILE::length) == 2);
static_assert(sizeof(WKSFILE::body) == WKS_BODYMAX);
static_assert(WKS_ETEMPREPLACED == pc::kTempReplaced,
              "the DOS layer's error number is the library's");

namespace {

constexpr unsigned kHeaderSize = WKS_HEADSIZE;       // opcode and length
constexpr std::uint16_t kBofLength = wks::kBofSize;  // the release word
using wks::kRangeCorners;
using wks::kRangeNameSize;
constexpr int kLineSize = 96;  // room for one formatted failure line
// Range names a copy refuses are told one line each up to this many; the
// rest in one line with their count, so a hostile file cannot flood the
// error stream.
constexpr unsigned kRefusalsShown = 5;
// The opcode a failed read leaves in the handle: no record, and never
// WKS_EOF, so a header cut after its first two bytes (01 00) never reads as
// the end.
constexpr std::uint16_t kNoRecord = 0xFFFF;

}  // namespace

namespace {

// The handles whose WKSCLOSE failed, and why: WKSWERR keeps telling the
// cause after the close, in any thread, until the storage is opened again.
// Few and rare, so a short list under a lock; its length, read first, keeps
// the usual WKSOPEN and WKSWERR from taking the lock.
struct FailedClose {
  const WKSFILE* wk;
  int error;
};
std::mutex failed_lock;
std::vector<FailedClose> failed_closes;
std::atomic<std::size_t> failed_count{0};

void forget_failed_close(const WKSFILE* wk) noexcept {
  if (failed_count.load() == 0) return;
  const std::lock_guard<std::mutex> hold(failed_lock);
  std::erase_if(failed_closes, [wk](const FailedClose& f) { return f.wk == wk; });
  failed_count.store(failed_closes.size());
}

void note_failed_close(const WKSFILE* wk, int error) noexcept {
  const std::lock_guard<std::mutex> hold(failed_lock);
  std::erase_if(failed_closes, [wk](const FailedClose& f) { return f.wk == wk; });
  try {
    failed_closes.push_back(FailedClose{wk, error});
  } catch (...) {
    // Not kept: WKSWERR then says 0, as for a handle never opened.
  }
  failed_count.store(failed_closes.size());
}

int failed_close_error(const WKSFILE* wk) noexcept {
  if (failed_count.load() == 0) return 0;
  const std::lock_guard<std::mutex> hold(failed_lock);
  for (const FailedClose& f : failed_closes) {
    if (f.wk == wk) return f.error;
  }
  return 0;
}

enum class Next { kRecord, kEof, kFailed };

// The names of the worksheets open for reading (and of a copy's input), by
// DOS handle, so that a failed read names its file. Without memory for a
// name the file is "the worksheet" in the lines; nothing else depends on it.
std::mutex names_lock;
std::vector<std::string> input_names;

void remember(int fd, const char* name) noexcept {
  try {
    const std::lock_guard<std::mutex> hold(names_lock);
    const auto at = static_cast<std::size_t>(fd);
    if (input_names.size() <= at) input_names.resize(at + 1);
    input_names[at] = name;
  } catch (...) {
    // The name is not kept; the lines say "the worksheet".
  }
}

void forget(int fd) noexcept {
  const std::lock_guard<std::mutex> hold(names_lock);
  const auto at = static_cast<std::size_t>(fd);
  if (fd >= 0 && at < input_names.size()) {
    input_names[at].clear();
    input_names[at].shrink_to_fit();
  }
}

// The name kept for the handle, cut to fit a line, or "the worksheet".
struct Name {
  char text[kLineSize * 2];
};
Name nameof(int fd) {
  Name n{};
  {
    const std::lock_guard<std::mutex> hold(names_lock);
    const auto at = static_cast<std::size_t>(fd);
    if (fd >= 0 && at < input_names.size() && !input_names[at].empty()) {
      std::snprintf(n.text, sizeof n.text, "%s", input_names[at].c_str());
      return n;
    }
  }
  std::snprintf(n.text, sizeof n.text, "the worksheet");
  return n;
}

// Whether the handle is open as the routine needs it: its mode says so
// once WKSOPEN has succeeded, and no longer after WKSCLOSE or a failed
// WKSOPEN. Otherwise the routine says why and does nothing.
bool isopen(const WKSFILE* wk, const char* routine, char needed) {
  if (wk->mode != 'r' && wk->mode != 'w') {
    wks::say("*** %s: the handle is not open\n", routine);
    return false;
  }
  if (needed != '\0' && wk->mode != needed) {
    wks::say("*** %s: the handle is open for %s\n", routine,
             wk->mode == 'r' ? "reading" : "writing");
    return false;
  }
  return true;
}

// The current record's file image: header and body, from opcode on.
std::uint8_t* recordimage(WKSFILE* wk) {
  return reinterpret_cast<std::uint8_t*>(wk) + offsetof(WKSFILE, opcode);
}

// A system-error line: the library text, then perror's colon and the
// description of the failed call.
void syserror(const char* format, int want, long got) {
  char line[kLineSize];
  std::snprintf(line, sizeof line, format, want, static_cast<int>(got));
  wks::say_errno(line);
}

// A read that came back short: a system error as perror tells it, else
// where the file ends. A file that ends before its first record, or whose
// first record is longer than any worksheet record, is no worksheet.
void shortread(const WKSFILE* wk, bool first, bool header, unsigned want, long got) {
  const Name name = nameof(wk->fd);
  if (errno != 0) {
    wks::say_errno((std::string("*** WKSNEXTR: error reading ") + name.text).c_str());
  } else if (first && got == 0) {
    wks::say("*** WKSNEXTR: %s is not a worksheet: it is empty\n", name.text);
  } else if (header && got == 0) {
    wks::say("*** WKSNEXTR: %s ends before its EOF record\n", name.text);
  } else {
    wks::say("*** WKSNEXTR: %s ends inside a record (%s %u bytes; read %ld bytes)\n", name.text,
             header ? "header requested" : "body request", want, got);
  }
}

// errno is cleared before each read and write, so that a short count
// without a system error never shows the description of an older failure.
// first: the file's first record, read by WKSOPEN.
Next nextrec(WKSFILE* wk, bool first = false) {
  errno = 0;
  long n = wks::readfull(wk->fd, recordimage(wk), kHeaderSize);
  if (n != kHeaderSize) {
    shortread(wk, first, true, kHeaderSize, n);
    wk->opcode = kNoRecord;
    wk->length = 0;
    return Next::kFailed;
  }
  if (wk->opcode == WKS_EOF) return Next::kEof;
  if (wk->length == 0) return Next::kRecord;
  // A body longer than the handle's room is refused before anything is
  // read into it; opcode and length keep the refused header.
  if (wk->length > WKS_BODYMAX) {
    wks::say("*** WKSNEXTR: %s is %s: record length %u exceeds %d bytes\n", nameof(wk->fd).text,
             first ? "not a worksheet" : "damaged", static_cast<unsigned>(wk->length), WKS_BODYMAX);
    return Next::kFailed;
  }
  errno = 0;
  n = wks::readfull(wk->fd, wk->body, wk->length);
  if (n != wk->length) {
    shortread(wk, false, false, wk->length, n);
    return Next::kFailed;
  }
  return Next::kRecord;
}

// Opens a file, or creates one, whose DOS handle fits the handle's 16-bit
// field; otherwise passes the name to perror and returns -1. A created
// output is a new file that replaces the one of its name only when WKSCLOSE
// has written its EOF record and closed it.
int openfile(const char* name, bool creating) {
  int fd = -1;
  try {
    fd = creating ? pc::dos_create(name) : pc::dos_open(name, pc::kOpenRead);
  } catch (const std::bad_alloc&) {
    errno = ENOMEM;  // no host memory for the name: nothing was opened
  }
  if (fd > INT16_MAX) {
    pc::dos_close(fd);
    errno = EMFILE;
    fd = -1;
  }
  if (fd < 0) {
    const int why = errno;
    wks::say("*** WKSOPEN: %s: %s\n", name, std::strerror(why));
    errno = why;
  }
  return fd;
}

// Whether the input and the output are one file; without host memory to
// find out, they are taken to be, and the copy is refused.
template <class Check>
bool samefile(Check check) {
  try {
    return check();
  } catch (const std::bad_alloc&) {
    return true;
  }
}

// Every failure of WKSOPEN closes what it had opened and leaves no
// descriptor in the storage; an output it created is discarded, so an
// existing file of that name stays as it was.
// errno stays that of the failure, for a caller that tells a full disk from
// a refused name.
WKSFILE* openfailed(WKSFILE* wk, int in, int out) {
  const int why = errno;
  if (in >= 0) {
    forget(in);
    pc::dos_close(in);
  }
  if (out >= 0) pc::dos_discard(out);
  wk->fd = -1;
  wk->mode = '\0';
  errno = why;
  return nullptr;
}

// Hands a NAME or NNAME record's range to the range-name table. Only bytes
// within the record's length are read: the name is cut at 16 bytes and
// NUL-terminated here, and a corner that the record lacks counts as 0.
bool collectrange(const WKSFILE* wk, bool shown) {
  char name[kRangeNameSize + 1] = {};
  std::memcpy(name, wk->body, std::min<std::size_t>(wk->length, kRangeNameSize));
  std::int16_t corner[kRangeCorners] = {};
  for (std::size_t i = 0; i < kRangeCorners; ++i) {
    const std::size_t at = wks::range_corner(i);
    if (at + 2 <= wk->length) {
      corner[i] = wks::get16(wk->body + at);
    }
  }
  const std::int16_t status = rnadd(name, corner[0], corner[1], corner[2], corner[3]);
  if (status != WKS_OK && shown) wks::say("*** WKSOPEN: %s\n", wkser(status));
  return status == WKS_OK;
}

WKSFILE* openforreading(WKSFILE* wk, const char* input) {
  const int in = openfile(input, false);
  if (in < 0) return openfailed(wk, -1, -1);
  remember(in, input);
  wk->fd = static_cast<std::int16_t>(in);
  wk->mode = 'r';
  // A worksheet whose first record cannot be read, or is EOF, is refused;
  // only a failed read has printed a line.
  if (nextrec(wk, true) != Next::kRecord) return openfailed(wk, in, -1);
  return wk;
}

WKSFILE* createworksheet(WKSFILE* wk, const char* output) {
  const int out = openfile(output, true);
  if (out < 0) return openfailed(wk, -1, -1);
  wk->fd = static_cast<std::int16_t>(out);
  wk->mode = 'w';
  wk->opcode = WKS_BOF;
  wk->length = kBofLength;
  wks::put16(wk->body + wks::kBofRelease, WKS_RELEASE1A);
  if (WKSWREC(wk) != 0) {
    wks::say("*** WKSOPEN: error writing bof record\n");
    return openfailed(wk, -1, out);
  }
  return wk;
}

// The input is opened before the output is created: a copy that cannot
// start (input missing, or the same file as the output under another
// name) leaves an existing output file untouched.
WKSFILE* copyworksheet(WKSFILE* wk, const char* input, const char* output) {
  const int in = openfile(input, false);
  if (in < 0) return openfailed(wk, -1, -1);
  remember(in, input);
  // Equal names were refused already; a link or another spelling of the
  // input is found by the file's identity, before the output is cut.
  if (samefile([&] { return pc::dos_samefile_handle(in, output); })) {
    wks::say("*** WKSOPEN: cannot copy file onto itself ***\n");
    return openfailed(wk, in, -1);
  }
  const int out = openfile(output, true);
  if (out < 0) return openfailed(wk, in, -1);
  // Looked at again once the output exists: the file it will replace is not
  // the input, whatever was renamed or linked in between.
  if (samefile([&] { return pc::dos_writes_into(out, in); })) {
    wks::say("*** WKSOPEN: cannot copy file onto itself ***\n");
    return openfailed(wk, in, out);
  }
  wk->mode = 'w';
  wk->fd = static_cast<std::int16_t>(in);
  // The first record is copied whatever its type.
  if (nextrec(wk, true) != Next::kRecord) {
    wks::say("*** WKSOPEN: error reading bof record\n");
    return openfailed(wk, in, out);
  }
  unsigned refused = 0;
  for (;;) {
    // A range the table refuses is reported; its record is copied anyway.
    if ((wk->opcode == WKS_NAME || wk->opcode == WKS_NNAME) &&
        !collectrange(wk, refused < kRefusalsShown)) {
      ++refused;
    }
    wk->fd = static_cast<std::int16_t>(out);
    if (WKSWREC(wk) != 0) {
      wks::say("*** WKSOPEN: error writing record\n");
      return openfailed(wk, in, out);
    }
    wk->fd = static_cast<std::int16_t>(in);
    // Only a whole EOF header ends the copy: a cut header whose two bytes
    // read 01 00 is a failed read, not the end.
    const Next next = nextrec(wk);
    if (next == Next::kEof) break;
    if (next == Next::kFailed) {
      wks::say("*** WKSOPEN: error reading record\n");
      return openfailed(wk, in, out);
    }
  }
  if (refused > kRefusalsShown) {
    wks::say("*** WKSOPEN: %u more range names refused\n", refused - kRefusalsShown);
  }
  forget(in);
  if (pc::dos_close(in) != 0) {
    const int why = errno;
    wks::say("*** WKSOPEN: %s: %s\n", input, std::strerror(why));
    errno = why;
    return openfailed(wk, -1, out);
  }
  // The input's EOF record is not copied: the caller appends behind the
  // last copied record and WKSCLOSE ends the worksheet.
  wk->fd = static_cast<std::int16_t>(out);
  return wk;
}

WKSFILE* openworksheet(WKSFILE* storage, const char* input, const char* output) {
  if (storage == nullptr) return nullptr;
  forget_failed_close(storage);
  wks::forget(storage);  // what a handle never closed kept
  if (input == nullptr) input = "";
  if (output == nullptr) output = "";
  if (*input == '\0' && *output == '\0') {
    wks::say("*** WKSOPEN: both worksheet names are empty ***\n");
    return openfailed(storage, -1, -1);
  }
  if (std::strcmp(input, output) == 0) {
    wks::say("*** WKSOPEN: cannot copy file onto itself ***\n");
    return openfailed(storage, -1, -1);
  }
  if (*output == '\0') return openforreading(storage, input);
  if (*input == '\0') return createworksheet(storage, output);
  return copyworksheet(storage, input, output);
}

int writerecord(WKSFILE* wk) {
  // A length beyond the body's room would write bytes from outside the
  // handle: refused.
  if (wk->length > WKS_BODYMAX) {
    wks::say("*** WKSWREC record length %u exceeds %d bytes\n", static_cast<unsigned>(wk->length),
             WKS_BODYMAX);
    return -1;
  }
  const unsigned count = kHeaderSize + wk->length;
  if (wks::intoroom(wk, count)) return 0;
  errno = 0;
  const long n = pc::dos_write(wk->fd, recordimage(wk), count);
  if (n != static_cast<long>(count)) {
    syserror("*** WKSWREC requested %d bytes; wrote %d bytes", static_cast<int>(count), n);
    return -1;
  }
  pc::dos_lend(wk->fd);
  return 0;
}

// After a failed EOF write the file stays open, so the caller may try the
// close again. Once closed, the handle holds no descriptor and no mode: a
// second WKSCLOSE writes nothing and reports the failed close. A created
// worksheet takes its name at the close; after any failed write the close
// fails and leaves the file of that name as it was.
int closeworksheet(WKSFILE* wk) {
  if (wk->mode == 'w') {
    // Formulas waiting for later cells get their values in place first.
    if (!wks::settle(wk)) wks::say("*** WKSCLOSE: error writing formula values\n");
    wk->opcode = WKS_EOF;
    wk->length = 0;
    if (WKSWREC(wk) != 0) {
      wks::say("*** WKSCLOSE: error writing eof record\n");
      return -1;
    }
  }
  const bool writing = wk->mode == 'w';
  wks::forget(wk);
  if (!writing) forget(wk->fd);
  errno = 0;
  const int status = pc::dos_close(wk->fd);
  const int why = errno;
  wk->fd = -1;
  wk->mode = '\0';
  if (status != 0) {
    // The cause is told, and kept for WKSWERR: a failure first met here (a
    // flush of the last bytes, the fsync, the rename) is a failed write too.
    // The library's own number has its own words, in the system's manner.
    wks::say("*** WKSCLOSE: error closing file: %s\n", why == WKS_ETEMPREPLACED
                                                           ? "Temporary file replaced"
                                                           : std::strerror(why != 0 ? why : EBADF));
    if (writing) {
      note_failed_close(wk, why != 0 ? why : EIO);
    }
    errno = why;
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" {

// A null name counts as an empty one (no file); null storage gives null.
WKSFILE* WKSOPEN(WKSFILE* storage, const char* input, const char* output) {
  return wks::guarded("WKSOPEN", static_cast<WKSFILE*>(nullptr),
                      [&] { return openworksheet(storage, input, output); });
}

int WKSWERR(const WKSFILE* wk) {
  if (wk->mode == 'w') return pc::dos_write_error(wk->fd);
  return failed_close_error(wk);
}

int WKSNEXTR(WKSFILE* wk) {
  return wks::guarded("WKSNEXTR", -1, [&] {
    if (!isopen(wk, "WKSNEXTR", 'r')) return -1;
    return nextrec(wk) == Next::kRecord ? 0 : -1;
  });
}

int WKSWREC(WKSFILE* wk) {
  return wks::guarded("WKSWREC", -1, [&] {
    if (!isopen(wk, "WKSWREC", 'w')) return -1;
    return writerecord(wk);
  });
}

int WKSCLOSE(WKSFILE* wk) {
  return wks::guarded("WKSCLOSE", -1, [&] {
    if (!isopen(wk, "WKSCLOSE", '\0')) return -1;
    return closeworksheet(wk);
  });
}

}  // extern "C"
