// pc/dosfile.cpp: DOS file handles on the host's files: the handle numbers,
// the buffer of each regular file, and the DOS calls on them (open, create,
// read, write, seek, close) with the questions of which file a name or a
// handle reaches. The names are matched as DOS matches them (dosname.cpp);
// a created file is a pending file (pending.cpp) that takes its target's
// name only when it is closed after a complete write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "pc/dosname.h"
#include "pc/hostcall.h"
#include "pc/pending.h"
#include "pc/state.h"

namespace pc {

// Each handle number's loan, as dos_loan (pc.h) reads it.
std::array<std::atomic<DosLoan*>, detail::kLoanHandles> detail::loans{};
namespace {

using detail::close_keeping_errno;
using detail::KeepErrno;
using detail::retry_on_eintr;
using detail::same_file;

// DOS hands out 0-4 for its standard devices; files get the numbers above.
constexpr int kFirstHandle = 5;
// Worksheet handles keep the number in 16 bits.
constexpr int kLastHandle = INT16_MAX;

// ---- Open files
//
// What the stand-in keeps beside the host's descriptor of each DOS handle
// (the handle is the descriptor's number): a created file's pending state,
// the sticky error of a failed write, and the buffer of a regular file.

// A regular file goes through one buffer of its own, as DOS's disk buffers
// gathered the program's calls into few transfers: written bytes wait in it
// until it is full, a read, a seek elsewhere or the close needs them out,
// and reads are served from a block read ahead. The position is kept here
// (the host's offset is not used: transfers name their offset), so a seek
// costs no system call. Devices and FIFOs are passed straight through.
constexpr std::size_t kBufferSize = 64 * 1024;

struct OpenFile {
  int error = 0;       // errno of the first failed write; every later write fails with it
  int read_error = 0;  // errno of the first failed read; every later read fails with it
  int slot = -1;       // the pending slot of a created file, or -1
  std::string folder;  // a created file's folder, as its host path names it
  bool buffered = false;
  bool writable = false;  // opened for writing
  off_t pos = 0;          // where the next read or write goes
  off_t start = 0;        // the file offset of the buffer's first byte
  std::size_t len = 0;
  bool dirty = false;  // the buffer holds written bytes not yet in the file
  std::unique_ptr<unsigned char[]> buf;
};
// The handle table: one slot for each handle number, made the first time
// the number is handed out and kept for the process, so that no thread's
// reference into it ever dangles. Separate handles are separate slots, and
// each handle is used by one thread at a time; a slot changes hands only
// through its number's close and a later open, whose open flag passes it
// on (the one's store, the other's load). Fixed size, no lock.
struct Slot {
  std::atomic<bool> open{false};
  DosLoan loan;  // the room lent last (dos_lend), until the handle is next used
  OpenFile file;
};
std::array<std::atomic<Slot*>, kLastHandle + 1> slots{};
static_assert(kLastHandle + 1 == detail::kLoanHandles);
std::atomic<int> handles_open{0};

Slot* slot_of(int handle) {
  if (handle < kFirstHandle || handle > kLastHandle) return nullptr;
  return slots[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
}

bool is_open_handle(int handle) {
  const Slot* s = slot_of(handle);
  return s != nullptr && s->open.load(std::memory_order_acquire);
}

// Whether the next write of the file goes into its buffer right behind
// the bytes it has gathered (given the room): no write failed, the buffer
// holds written bytes, and the position is right behind them.
bool appends_to_gathered(const OpenFile& f) {
  return f.error == 0 && f.dirty && f.start + static_cast<off_t>(f.len) == f.pos;
}

// The state of a handle that is open (it opens nothing). Every use of a
// handle goes through here and first takes in the bytes its lent room
// received: they count as written from then on, and the loan ends.
OpenFile& file_of(int handle) {
  Slot& s = *slots[static_cast<std::size_t>(handle)].load(std::memory_order_relaxed);
  OpenFile& f = s.file;
  if (s.loan.handle == handle) {
    f.len = static_cast<std::size_t>(s.loan.at - f.buf.get());
    f.pos = f.start + static_cast<off_t>(f.len);
    s.loan = DosLoan{};
  }
  return f;
}

// Gives an open descriptor a DOS handle number.
int adopt_descriptor(int fd) {
  if (fd < 0) return -1;
  // Opened without blocking so that a FIFO cannot hang the open; reads and
  // writes block as usual.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    errno = EISDIR;  // a directory is no file, as on DOS
    return -1;
  }
  if (fd < kFirstHandle) {
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstHandle);
    close_keeping_errno(fd);
    if (moved < 0) return -1;
    fd = moved;
  }
  if (fd > kLastHandle) {
    ::close(fd);
    errno = EMFILE;
    return -1;
  }
  // The number is this thread's now (the host gave it): so is its slot.
  std::atomic<Slot*>& entry = slots[static_cast<std::size_t>(fd)];
  Slot* s = entry.load(std::memory_order_acquire);
  if (s == nullptr) {
    s = new (std::nothrow) Slot;
    if (s == nullptr) {
      ::close(fd);
      errno = ENOMEM;
      return -1;
    }
    entry.store(s, std::memory_order_release);
    // A closed handle's loan reads -1 (the close took it in), so dos_loan
    // tells by the loan alone: one look, for every record a writer puts in
    // the room.
    detail::loans[static_cast<std::size_t>(fd)].store(&s->loan, std::memory_order_release);
  }
  (void)s->open.load(std::memory_order_acquire);  // after the close that freed the number
  s->loan = DosLoan{};
  s->file = OpenFile{};
  s->file.buffered = S_ISREG(st.st_mode);
  s->file.writable = (flags & O_ACCMODE) != O_RDONLY;
  s->open.store(true, std::memory_order_release);
  handles_open.fetch_add(1, std::memory_order_relaxed);
  return fd;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  return retry_on_eintr(
      [&] { return ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode); });
}

// What a name reaches, following links: a file (true, st filled), no file
// (false, *none true: the name or a folder on its path is missing), or no
// answer (false, *none false: the look-up failed otherwise).
bool name_identity(const char* name, struct stat* st, bool* none) {
  const std::string path = detail::host_path(name);
  if (::stat(path.c_str(), st) == 0) return true;
  *none = dos_missing(errno);
  return false;
}

// Whether two files may be one: a look-up that fails for any reason but a
// missing file counts as "maybe", so that a check of sameness refuses
// rather than lets a file be replaced it could not tell apart.
bool maybe_same(bool found_a, bool none_a, const struct stat& a, bool found_b, bool none_b,
                const struct stat& b) {
  if ((!found_a && !none_a) || (!found_b && !none_b)) return true;
  return found_a && found_b && same_file(a, b);
}

// What a handle writes into: for a pending file the file it will replace,
// otherwise the open file itself. False when there is none yet.
bool written_identity(int handle, struct stat* st) {
  const int slot = file_of(handle).slot;
  if (slot < 0) return ::fstat(handle, st) == 0;
  const struct stat* replaced = detail::pending_replaced(slot);
  if (replaced == nullptr) return false;
  *st = *replaced;
  return true;
}

// Moves `count` bytes with `step` (given the bytes done so far), again after
// an interrupted call, until all are done, the file ends or a call fails.
template <class Step>
long transfer_all(int handle, unsigned count, Step step) {
  if (!is_open_handle(handle)) {
    errno = EBADF;
    return -1;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = retry_on_eintr([&] { return step(done); });
    if (n < 0) return done ? static_cast<long>(done) : -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

// All `count` bytes at `offset`, again after an interrupted call or a short
// count; false, with errno, when the host refuses the rest.
bool put_at(int fd, const unsigned char* data, std::size_t count, off_t offset) {
  while (count > 0) {
    const ssize_t n = retry_on_eintr([&] { return ::pwrite(fd, data, count, offset); });
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Up to `count` bytes at `offset`, fewer only at the end of the file; -1
// when nothing could be read.
long get_at(int fd, unsigned char* data, std::size_t count, off_t offset) {
  return transfer_all(fd, static_cast<unsigned>(count), [&](std::size_t done) {
    return ::pread(fd, data + done, count - done, offset + static_cast<off_t>(done));
  });
}

// The failure the host just reported becomes the handle's sticky error.
void record_write_error(OpenFile& f, int fallback) {
  f.error = errno != 0 ? errno : fallback;
}

// Writes the buffer's waiting bytes out. A failure is the handle's sticky
// error from then on; the bytes are dropped (the file will not be kept).
bool flush_buffer(OpenFile& f, int fd) {
  if (!f.dirty) return true;
  const bool ok = put_at(fd, f.buf.get(), f.len, f.start);
  if (!ok) record_write_error(f, EIO);
  f.dirty = false;
  f.len = 0;
  return ok;
}

unsigned char* buffer_of(OpenFile& f) {
  if (!f.buf) f.buf = std::make_unique<unsigned char[]>(kBufferSize);
  return f.buf.get();
}

long buffered_read(OpenFile& f, int fd, unsigned char* out, unsigned count) {
  if (!flush_buffer(f, fd)) return -1;  // a read sees what was written
  std::size_t done = 0;
  while (done < count) {
    const bool inside = f.pos >= f.start && f.pos < f.start + static_cast<off_t>(f.len);
    if (inside) {
      const auto from = static_cast<std::size_t>(f.pos - f.start);
      const std::size_t n = std::min<std::size_t>(count - done, f.len - from);
      std::memcpy(out + done, f.buf.get() + from, n);
      done += n;
      f.pos += static_cast<off_t>(n);
      continue;
    }
    if (count - done >= kBufferSize) {  // a large read goes straight to the caller
      const long n = get_at(fd, out + done, count - done, f.pos);
      if (n < 0) return done ? static_cast<long>(done) : -1;
      done += static_cast<std::size_t>(n);
      f.pos += n;
      break;
    }
    const long n = get_at(fd, buffer_of(f), kBufferSize, f.pos);
    if (n < 0) return done ? static_cast<long>(done) : -1;
    f.start = f.pos;
    f.len = static_cast<std::size_t>(n);
    if (n == 0) break;  // the end of the file
  }
  return static_cast<long>(done);
}

long buffered_write(OpenFile& f, int fd, const unsigned char* data, unsigned count) {
  if (!f.writable) {  // refused at once, as DOS refuses a handle opened for reading
    errno = EBADF;
    return -1;
  }
  if (count == 0) return 0;
  if (!f.dirty) {
    f.len = 0;  // bytes read ahead are stale once the file is written
  } else if (f.start + static_cast<off_t>(f.len) != f.pos || f.len + count > kBufferSize) {
    if (!flush_buffer(f, fd)) return -1;
  }
  if (count >= kBufferSize) {  // a large write goes straight to the file
    if (!put_at(fd, data, count, f.pos)) {
      record_write_error(f, EIO);
      return -1;
    }
    f.pos += static_cast<off_t>(count);
    return static_cast<long>(count);
  }
  if (!f.dirty) {
    buffer_of(f);
    f.start = f.pos;
    f.len = 0;
    f.dirty = true;
  }
  std::memcpy(f.buf.get() + f.len, data, count);
  f.len += count;
  f.pos += static_cast<off_t>(count);
  if (f.len == kBufferSize && !flush_buffer(f, fd)) return -1;
  return static_cast<long>(count);
}

// The folder and the last part of a host path ("a/b/c" gives "a/b" and "c").
void split_path(const std::string& path, std::string* dir, std::string* base) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *base = path;
  } else {
    *dir = slash == 0 ? "/" : path.substr(0, slash);
    *base = path.substr(slash + 1);
  }
}

int open_folder(const std::string& dir) {
  int fd = open_retrying(dir, O_RDONLY | O_DIRECTORY);
#ifdef O_PATH
  if (fd < 0 && errno == EACCES) fd = open_retrying(dir, O_PATH | O_DIRECTORY);
#endif
  return fd;
}

constexpr int kStdout = 1;
// A FIFO without a reader is looked at again every 50 ms until
// waits.fifo_reader_ms have passed, then refused (ENXIO).
constexpr int kFifoStepMs = 50;

// The file behind standard output is the one the name reaches.
bool reaches_stdout(const struct stat& st) {
  struct stat out {};
  return ::fstat(kStdout, &out) == 0 && same_file(st, out);
}

// A device, FIFO or socket named as a file, opened for writing as it is; a
// FIFO without a reader is waited for a bounded time, a terminal refused
// (ENOTTY).
int open_special(const std::string& path) {
  int fd = -1;
  for (int step = 0;; ++step) {
    fd = open_retrying(path, O_WRONLY);
    if (fd >= 0 || errno != ENXIO || step >= detail::waits.fifo_reader_ms / kFifoStepMs) break;
    const timespec pause{0, kFifoStepMs * 1'000'000L};
    ::nanosleep(&pause, nullptr);
  }
  if (fd >= 0 && ::isatty(fd)) {
    ::close(fd);
    errno = ENOTTY;
    return -1;
  }
  return adopt_descriptor(fd);
}

// Set by a close that gave a created file its name but could not make the
// name durable (the folder's fsync failed): the calling thread's last close.
thread_local bool name_unconfirmed = false;
// What such a close could not remove (dos_left_behind), also per thread.
thread_local std::string left_path;
thread_local DosLeft left{};

// A created file's handle: the pending file for the target `base` in the
// folder dirfd (taken over).
int create_pending_handle(int dirfd, const std::string& dir, const std::string& base,
                          const struct stat* existing) {
  int slot = -1;
  const int fd = detail::create_pending(dirfd, base, existing, &slot);
  if (fd < 0) return -1;
  const int handle = adopt_descriptor(fd);
  if (handle < 0) {
    detail::abandon_pending(slot);
    detail::release_pending(slot);
    return -1;
  }
  file_of(handle).slot = slot;
  file_of(handle).folder = dir;
  return handle;
}

int close_handle(int handle, bool keep) {
  if (!is_open_handle(handle)) {
    errno = EBADF;
    return -1;
  }
  OpenFile f = std::move(file_of(handle));
  Slot& s = *slot_of(handle);
  s.file = OpenFile{};
  // Given up before the host's close frees the number for another open.
  s.open.store(false, std::memory_order_release);
  handles_open.fetch_sub(1, std::memory_order_relaxed);
  if (keep) flush_buffer(f, handle);
  name_unconfirmed = false;
  left = DosLeft{};
  // What the commit or the abandon could not remove, for dos_left_behind.
  const auto note_left = [&f] {
    const detail::PendingLeft spare = detail::pending_left(f.slot);
    if (spare.temp == nullptr) return;
    left_path = f.folder + "/" + spare.temp;
    left = DosLeft{left_path.c_str(), spare.previous, spare.error, spare.unfinished};
  };
  if (f.slot >= 0) {
    // The pending slot goes back to the table on every way out.
    struct Release {
      int slot;
      ~Release() { detail::release_pending(slot); }
    } const release{f.slot};
    if (keep && f.error == 0) {
      const bool named = detail::commit_pending(f.slot, handle, &name_unconfirmed);
      note_left();
      return named ? 0 : -1;
    }
    ::close(handle);
    detail::abandon_pending(f.slot);
    note_left();
    if (keep) {
      errno = f.error;  // a failed write leaves nothing behind, and says why
      return -1;
    }
    return 0;
  }
  // The descriptor is gone whatever close reports, so it is never retried.
  return ::close(handle) == 0 ? 0 : -1;
}

}  // namespace

namespace detail {

int dos_files_open() {
  return handles_open;
}

}  // namespace detail

bool dos_missing(int error) {
  return error == ENOENT || error == ENOTDIR;
}

int dos_open(const char* name, int access) {
  int flags;
  switch (access) {
    case kOpenRead:
      flags = O_RDONLY;
      break;
    case kOpenWrite:
      flags = O_WRONLY;
      break;
    case kOpenReadWrite:
      flags = O_RDWR;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  return adopt_descriptor(open_retrying(detail::host_path(name), flags));
}

// An existing entry matched as DOS matches names is the target (SALES.WKS
// replaces sales.wks); otherwise the name is created as typed, in the
// directories its path resolves to. A symbolic link is resolved to the file
// it names, which is replaced; a link to nothing is refused (ENOENT) rather
// than followed into a new file. Devices and FIFOs are written directly.
int dos_create(const char* name) {
  std::string path = detail::host_path(name);
  struct stat st {};
  // A name that reaches standard output (/dev/stdout, or a file the shell
  // sent it to) is written through that descriptor, at its offset: no
  // temporary, nothing renamed. A terminal is no worksheet.
  if (::stat(path.c_str(), &st) == 0 && reaches_stdout(st)) {
    if (::isatty(kStdout)) {
      errno = ENOTTY;
      return -1;
    }
    const off_t at = ::lseek(kStdout, 0, SEEK_CUR);
    const int handle = adopt_descriptor(::fcntl(kStdout, F_DUPFD_CLOEXEC, kFirstHandle));
    if (handle >= 0 && file_of(handle).buffered && at > 0) file_of(handle).pos = at;
    return handle;
  }
  // A device, FIFO or socket is opened as it is, also through a link
  // (/dev/stderr): never a new file beside it.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
    return open_special(path);
  }
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return -1;  // a dangling link, or a loop
    path = real;
    std::free(real);
  }
  std::string dir, base;
  split_path(path, &dir, &base);
  detail::forget_listing(dir);  // the folder is about to change
  if (base.empty() || base == "." || base == "..") {
    errno = EISDIR;
    return -1;
  }
  const int dirfd = open_folder(dir);
  if (dirfd < 0) return -1;
  if (::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      close_keeping_errno(dirfd);
      return -1;
    }
    return create_pending_handle(dirfd, dir, base, nullptr);
  }
  if (S_ISREG(st.st_mode)) return create_pending_handle(dirfd, dir, base, &st);
  int fd = -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;  // replaced by a link since it was resolved
  } else {
    ::close(dirfd);
    return open_special(path);
  }
  close_keeping_errno(dirfd);
  return adopt_descriptor(fd);
}

// dos_create, and the host paths of the pending file it made and of its
// folder: any other kind of handle (standard output, a device) is given up
// again. The file is reached through the handle's descriptor (the handle
// number is the descriptor's), so that whatever is put under the
// temporary's name, the writer opens the file written.
int dos_create_host(const char* name, char* path, char* folder, std::size_t size) {
  const int handle = dos_create(name);
  if (handle < 0) return -1;
  const int slot = file_of(handle).slot;
  const std::string dir = slot >= 0 ? detail::pending_host_folder(slot) : std::string();
  const std::string host = "/proc/self/fd/" + std::to_string(handle);
  if (dir.empty() || dir.size() >= size || host.size() >= size) {
    dos_discard(handle);
    errno = dir.empty() ? ESPIPE : ENAMETOOLONG;
    return -1;
  }
  std::memcpy(path, host.c_str(), host.size() + 1);
  std::memcpy(folder, dir.c_str(), dir.size() + 1);
  return handle;
}

// Reads until `count` bytes or the end of the file; a failure after some
// bytes returns those bytes, with errno telling why the rest is missing.
// A read that fails is sticky, as a write is: the file cannot be trusted
// any more, so a later read never delivers bytes as if nothing had failed.
long dos_read(int handle, void* buf, unsigned count) {
  auto* at = static_cast<unsigned char*>(buf);
  if (!is_open_handle(handle)) {
    errno = EBADF;
    return -1;
  }
  OpenFile& f = file_of(handle);
  if (f.read_error != 0) {
    errno = f.read_error;
    return -1;
  }
  errno = 0;
  const long n = f.buffered ? buffered_read(f, handle, at, count)
                            : transfer_all(handle, count, [&](std::size_t done) {
                                return ::read(handle, at + done, count - done);
                              });
  // A short count with an error number is a read that failed part of the way.
  if (n < 0 || (static_cast<unsigned long>(n) < count && errno != 0)) {
    f.read_error = errno != 0 ? errno : EIO;
  }
  return n;
}

// Writes all `count` bytes, or returns the short count with errno telling
// why (a full disk, say). A count of 0 writes nothing (it does not cut the
// file, as DOS's function 40h would). A regular file gathers the bytes in
// its buffer, so a failure of the host may be reported by a later call or
// by the close. After a failed write the handle refuses every further write
// with the first failure's error.
namespace {
// Every write that is not a copy into the buffer.
[[gnu::noinline]] long write_through(int handle, const unsigned char* at, unsigned count) {
  if (is_open_handle(handle)) {
    OpenFile& f = file_of(handle);
    if (f.error != 0) {
      errno = f.error;
      return -1;
    }
    if (f.buffered) return buffered_write(f, handle, at, count);
  }
  const long n = transfer_all(handle, count, [&](std::size_t done) {
    return detail::write_waiting(handle, at + done, count - done);
  });
  if (is_open_handle(handle) && n != static_cast<long>(count)) {
    record_write_error(file_of(handle), ENOSPC);
  }
  return n;
}
}  // namespace

// The usual write, a record behind the bytes gathered that leaves room in
// the buffer, is a copy and no more.
long dos_write(int handle, const void* buf, unsigned count) {
  const auto* at = static_cast<const unsigned char*>(buf);
  if (is_open_handle(handle)) {
    OpenFile& f = file_of(handle);
    if (appends_to_gathered(f) && f.len + count < kBufferSize) {
      std::memcpy(f.buf.get() + f.len, at, count);
      f.len += count;
      f.pos += static_cast<off_t>(count);
      return static_cast<long>(count);
    }
  }
  return write_through(handle, at, count);
}

// The room dos_write's buffered path would take, lent: the bytes a writer
// puts there are those dos_write would have copied.
DosLoan* dos_lend(int handle) {
  thread_local DosLoan none;  // what a handle that is not open gets: no room
  if (!is_open_handle(handle)) {
    none = DosLoan{};
    return &none;
  }
  // Takes in what the handle's last loan received.
  const OpenFile& f = file_of(handle);
  DosLoan& loan = slot_of(handle)->loan;
  if (!appends_to_gathered(f)) return &loan;
  loan.handle = handle;
  loan.at = f.buf.get() + f.len;
  loan.left = static_cast<unsigned>(kBufferSize - 1 - f.len);
  return &loan;
}

long dos_seek(int handle, long offset, int whence) {
  if (!is_open_handle(handle)) {
    errno = EBADF;
    return -1;
  }
  int how;
  switch (whence) {
    case kSeekSet:
      how = SEEK_SET;
      break;
    case kSeekCur:
      how = SEEK_CUR;
      break;
    case kSeekEnd:
      how = SEEK_END;
      break;
    default:
      errno = EINVAL;
      return -1;
  }
  OpenFile& f = file_of(handle);
  if (!f.buffered) return static_cast<long>(::lseek(handle, static_cast<off_t>(offset), how));
  off_t from = 0;
  if (how == SEEK_CUR) from = f.pos;
  if (how == SEEK_END) {
    struct stat st {};
    if (::fstat(handle, &st) != 0) return -1;
    from = st.st_size;
    if (f.dirty) from = std::max(from, f.start + static_cast<off_t>(f.len));
  }
  if ((offset < 0 && from < -offset) || (offset > 0 && from > LONG_MAX - offset)) {
    errno = EINVAL;
    return -1;
  }
  f.pos = from + offset;
  return static_cast<long>(f.pos);
}

int dos_close(int handle) {
  return close_handle(handle, true);
}

int dos_discard(int handle) {
  return close_handle(handle, false);
}

int dos_write_error(int handle) {
  return is_open_handle(handle) ? file_of(handle).error : 0;
}

bool dos_samefile(const char* a, const char* b) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  bool none_a = false, none_b = false;
  const bool found_a = name_identity(a, &sa, &none_a);
  const bool found_b = name_identity(b, &sb, &none_b);
  return maybe_same(found_a, none_a, sa, found_b, none_b, sb);
}

bool dos_samefile_handle(int handle, const char* name) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!is_open_handle(handle)) return false;
  const bool found_a = ::fstat(handle, &sa) == 0;
  bool none_b = false;
  const bool found_b = name_identity(name, &sb, &none_b);
  return maybe_same(found_a, false, sa, found_b, none_b, sb);
}

bool dos_writes_into(int written, int other) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!is_open_handle(written) || !is_open_handle(other)) return false;
  // A created file that replaces nothing writes into no existing file.
  if (file_of(written).slot >= 0 && detail::pending_replaced(file_of(written).slot) == nullptr) {
    return false;
  }
  const bool found_a = written_identity(written, &sa);
  const bool found_b = ::fstat(other, &sb) == 0;
  return maybe_same(found_a, false, sa, found_b, false, sb);
}

DosTarget dos_target(const char* name) {
  const KeepErrno keep;
  struct stat st {};
  bool none = false;
  DosTarget t{};
  if (!name_identity(name, &st, &none)) {
    t.kind = none ? kNoTarget : kTargetUnknown;
    t.error = none ? 0 : errno;
    return t;
  }
  t.kind = S_ISREG(st.st_mode) ? kTargetFile : S_ISDIR(st.st_mode) ? kTargetFolder : kTargetOther;
  if (reaches_stdout(st) && !::isatty(kStdout)) t.kind = kTargetStdout;
  t.dev = static_cast<std::uint64_t>(st.st_dev);
  t.ino = static_cast<std::uint64_t>(st.st_ino);
  return t;
}

bool dos_replaces(int handle, const DosTarget& asked) {
  const KeepErrno keep;
  if (!is_open_handle(handle)) return false;
  struct stat st {};
  const int slot = file_of(handle).slot;
  const struct stat* replaced = slot >= 0 ? detail::pending_replaced(slot) : nullptr;
  if (slot >= 0 && replaced == nullptr) return asked.kind == kNoTarget;
  if (slot >= 0) {
    st = *replaced;
  } else if (::fstat(handle, &st) != 0) {
    return false;
  }
  const bool regular = S_ISREG(st.st_mode);
  if (asked.kind == kTargetStdout) return slot < 0 && reaches_stdout(st);
  return asked.kind == (regular ? kTargetFile : kTargetOther) &&
         asked.dev == static_cast<std::uint64_t>(st.st_dev) &&
         asked.ino == static_cast<std::uint64_t>(st.st_ino);
}

bool dos_unconfirmed() {
  return name_unconfirmed;
}

DosLeft dos_left_behind() {
  const DosLeft told = left;
  left = DosLeft{};  // told once
  return told;
}

bool dos_dangling(const char* name) {
  const KeepErrno keep;
  const std::string path = detail::host_path(name);
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

}  // namespace pc
