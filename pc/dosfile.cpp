// pc/dosfile.cpp: DOS file handles on the host's files, with DOS name
// semantics: "\" separates directories as "/" does, and each part of a name
// that does not exist as typed is looked up without regard to case. A file
// that is created is written as a pending file beside its target and takes
// the target's name only when it is closed after a complete write.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

// The native build names files with renameat2 and linkat, keeps a replaced
// file's extended attributes, and reads a folder's attribute flags; the
// page's build (an in-memory file system) has none of them and keeps a
// plain rename.
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#define TABSHEET_NATIVE_FILES 1
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pc/state.h"

namespace pc {
namespace {

using detail::m;

// DOS hands out 0-4 for its standard devices; files get the numbers above.
constexpr int kFirstHandle = 5;
// Worksheet handles keep the number in 16 bits.
constexpr int kLastHandle = INT16_MAX;
constexpr mode_t kNewFileMode = 0666;  // ordinary read and write, less the umask
constexpr mode_t kPrivateMode = 0600;

// Keeps errno across the look-ups of a name, so that a failure reports the
// error of the call that the caller asked for.
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }
  KeepErrno(const KeepErrno&) = delete;
  KeepErrno& operator=(const KeepErrno&) = delete;

 private:
  int saved_;
};

char fold(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// DOS compares names in upper case, letters a-z only.
bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

std::string join(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool remove_if_leftover(int dirfd, const char* name);

// ---- Name resolution
//
// A name that exists as typed is taken at once. Only for a part that does
// not is its folder listed, and a listing is kept and used again while the
// folder is the same folder, unchanged since (its identity and modification
// time), so a run reads each folder at most once: the table, the files
// beside it and the worksheet are all found in the one listing. A folder the
// stand-in itself changes (a file created or renamed into it) is listed
// again when it is next needed. A change by another program within the same
// tick of the file system's clock as the listing goes unseen until the
// folder changes again.

struct Listing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  std::vector<std::string> names;
};
std::vector<std::pair<std::string, Listing>> listings;  // by the folder's path
int folder_reads = 0;

bool unchanged(const Listing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The entries of the folder `dir` ("" is the current one); null when it
// cannot be listed.
const Listing* listing(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  auto at = std::find_if(listings.begin(), listings.end(),
                         [&](const auto& entry) { return entry.first == path; });
  if (at != listings.end() && unchanged(at->second, st)) return &at->second;
  DIR* d = ::opendir(path.c_str());
  if (!d) return nullptr;
  ++folder_reads;
  Listing l;
  l.dev = st.st_dev;
  l.ino = st.st_ino;
  l.mtime = st.st_mtim;
  // A killed run's temporary met on the way is removed (and not listed);
  // the folder's time is then taken again, since that removal changed it.
  bool removed = false;
  while (const dirent* e = ::readdir(d)) {
    if (remove_if_leftover(::dirfd(d), e->d_name)) {
      removed = true;
    } else {
      l.names.emplace_back(e->d_name);
    }
  }
  ::closedir(d);
  if (removed && ::stat(path.c_str(), &st) == 0) l.mtime = st.st_mtim;
  if (at == listings.end()) at = listings.insert(listings.end(), {path, Listing{}});
  at->second = std::move(l);
  return &at->second;
}

// The folder `dir` has changed by the stand-in's own hand.
void forget_listing(const std::string& dir) {
  std::erase_if(listings, [&](const auto& entry) { return entry.first == dir; });
}

// The entry of `dir` that equals `name` but for case. When several do, the
// one that sorts first by byte value wins, so the choice never depends on
// the order of the directory.
std::optional<std::string> case_variant(const std::string& dir, std::string_view name,
                                        bool want_directory) {
  const Listing* l = listing(dir);
  if (!l) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : l->names) {
    if (!same_but_case(entry, name)) continue;
    if (best && entry >= *best) continue;
    if (want_directory && !is_directory(join(dir, entry))) continue;
    best = entry;
  }
  return best;
}

// The host path of a DOS name. Every part (directories and the file) that
// exists as typed is kept; one that does not is replaced by its case
// variant in its directory; from the first part with no variant on, the
// rest stays as typed (there is nothing below it to match).
std::string resolve(const char* name) {
  const KeepErrno keep;
  std::string typed(name ? std::string_view(name) : std::string_view());
  // The DOS rules are the emulated program's; a program on its own names
  // host files.
  if (!detail::backend().dos_names) return typed;
  for (char& c : typed) {
    if (c == '\\') c = '/';
  }
  std::string path;
  std::size_t pos = 0;
  if (!typed.empty() && typed[0] == '/') path.push_back('/');
  bool matching = true;
  while (pos < typed.size()) {
    while (pos < typed.size() && typed[pos] == '/') ++pos;
    if (pos == typed.size()) break;
    std::size_t end = typed.find('/', pos);
    if (end == std::string::npos) end = typed.size();
    const std::string_view part(typed.data() + pos, end - pos);
    pos = end;
    const bool last = typed.find_first_not_of('/', end) == std::string::npos;
    std::string next = join(path, part);
    if (matching && part != "." && part != "..") {
      const bool found = last ? exists(next) : is_directory(next);
      if (!found) {
        if (auto variant = case_variant(path, part, !last)) {
          next = join(path, *variant);
        } else if (!exists(next)) {
          matching = false;
        }
      }
    }
    path = std::move(next);
  }
  if (!typed.empty() && typed.back() == '/' && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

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

struct File {
  bool open = false;
  int error = 0;       // errno of the first failed write; every later write fails with it
  int read_error = 0;  // errno of the first failed read; every later read fails with it
  int slot = -1;       // the pending slot of a created file, or -1
  bool buffered = false;
  bool writable = false;  // opened for writing
  off_t pos = 0;          // where the next read or write goes
  off_t start = 0;        // the file offset of the buffer's first byte
  std::size_t len = 0;
  bool dirty = false;  // the buffer holds written bytes not yet in the file
  std::unique_ptr<unsigned char[]> buf;
};
std::vector<File> files;
int files_open = 0;
DosLoan loan;  // the room lent last (dos_lend), until the handle is next used

// ---- Pending files
//
// A created file is written under a temporary name in its target's folder
// and renamed onto the target when it is closed after a complete write. The
// slots are plain data, so that a signal handler can remove the temporaries
// of a run that is stopped.

constexpr int kPendingSlots = 64;
constexpr std::size_t kTempNameRoom = NAME_MAX + 1;
constexpr std::size_t kTempStemMax = 200;  // of the target's name, in the temporary's
constexpr int kTempTries = 100;
constexpr const char* kTempMark = ".tabsheet-";  // between the target's name and the letters
constexpr std::size_t kTempLetters = 6;
#ifdef TABSHEET_NATIVE_FILES
// A temporary younger than this may be one whose writer has created it and
// not yet taken its lock: it is left alone.
constexpr time_t kLeftoverAge = 10;
#endif

struct Pending {
  volatile sig_atomic_t armed;  // the temporary exists and is to be removed (set with signals held)
  int dirfd;                    // the target's folder, held open
  char temp[kTempNameRoom];     // the temporary's name in that folder
  char target[kTempNameRoom];   // the target's name there
  mode_t mode;                  // the replaced file's permission bits
  struct stat replaced;         // the identity of the file replaced
  bool replaces;                // an existing file is replaced
};
Pending pending[kPendingSlots];

bool known(int handle) {
  return handle >= kFirstHandle && static_cast<std::size_t>(handle) < files.size() &&
         files[static_cast<std::size_t>(handle)].open;
}

// Every use of a handle first takes in the bytes its lent room received:
// they count as written from then on, and the loan ends.
File& file(int handle) {
  File& f = files[static_cast<std::size_t>(handle)];
  if (handle == loan.handle) {
    f.len = static_cast<std::size_t>(loan.at - f.buf.get());
    f.pos = f.start + static_cast<off_t>(f.len);
    loan = DosLoan{};
  }
  return f;
}

// Gives an open descriptor a DOS handle number.
int adopt(int fd) {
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
    const int e = errno;
    ::close(fd);
    errno = e;
    if (moved < 0) return -1;
    fd = moved;
  }
  if (fd > kLastHandle) {
    ::close(fd);
    errno = EMFILE;
    return -1;
  }
  const auto at = static_cast<std::size_t>(fd);
  if (files.size() <= at) files.resize(at + 1);
  files[at] = File{};
  files[at].open = true;
  files[at].buffered = S_ISREG(st.st_mode);
  files[at].writable = (flags & O_ACCMODE) != O_RDONLY;
  ++files_open;
  return fd;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openat_retrying(int dirfd, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(dirfd, name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// What a name reaches, following links: a file (true, st filled), no file
// (false, *none true: the name or a folder on its path is missing), or no
// answer (false, *none false: the look-up failed otherwise).
bool identity(const char* name, struct stat* st, bool* none) {
  const std::string path = resolve(name);
  if (::stat(path.c_str(), st) == 0) return true;
  *none = errno == ENOENT || errno == ENOTDIR;
  return false;
}

// Whether two files may be one: a look-up that fails for any reason but a
// missing file counts as "maybe", so that a check of sameness refuses
// rather than lets a file be replaced it could not tell apart.
bool maybe_same(bool found_a, bool none_a, const struct stat& a, bool found_b, bool none_b,
                const struct stat& b) {
  if ((!found_a && !none_a) || (!found_b && !none_b)) return true;
  return found_a && found_b && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool same(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a handle writes into: for a pending file the file it will replace,
// otherwise the open file itself. False when there is none yet.
bool written_identity(int handle, struct stat* st) {
  const int slot = file(handle).slot;
  if (slot < 0) return ::fstat(handle, st) == 0;
  if (!pending[slot].replaces) return false;
  *st = pending[slot].replaced;
  return true;
}

// Moves `count` bytes with `step` (given the bytes done so far), again after
// an interrupted call, until all are done, the file ends or a call fails.
template <class Step>
long transfer(int handle, unsigned count, Step step) {
  if (!known(handle)) {
    errno = EBADF;
    return -1;
  }
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = step(done);
    if (n < 0 && errno == EINTR) continue;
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
    const ssize_t n = ::pwrite(fd, data, count, offset);
    if (n < 0 && errno == EINTR) continue;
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
  return transfer(fd, static_cast<unsigned>(count), [&](std::size_t done) {
    return ::pread(fd, data + done, count - done, offset + static_cast<off_t>(done));
  });
}

// The failure the host just reported becomes the handle's sticky error.
void fail(File& f, int fallback) {
  f.error = errno != 0 ? errno : fallback;
}

// Writes the buffer's waiting bytes out. A failure is the handle's sticky
// error from then on; the bytes are dropped (the file will not be kept).
bool flush(File& f, int fd) {
  if (!f.dirty) return true;
  const bool ok = put_at(fd, f.buf.get(), f.len, f.start);
  if (!ok) fail(f, EIO);
  f.dirty = false;
  f.len = 0;
  return ok;
}

unsigned char* buffer_of(File& f) {
  if (!f.buf) f.buf = std::make_unique<unsigned char[]>(kBufferSize);
  return f.buf.get();
}

long buffered_read(File& f, int fd, unsigned char* out, unsigned count) {
  if (!flush(f, fd)) return -1;  // a read sees what was written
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

long buffered_write(File& f, int fd, const unsigned char* data, unsigned count) {
  if (!f.writable) {  // refused at once, as DOS refuses a handle opened for reading
    errno = EBADF;
    return -1;
  }
  if (count == 0) return 0;
  if (!f.dirty) {
    f.len = 0;  // bytes read ahead are stale once the file is written
  } else if (f.start + static_cast<off_t>(f.len) != f.pos || f.len + count > kBufferSize) {
    if (!flush(f, fd)) return -1;
  }
  if (count >= kBufferSize) {  // a large write goes straight to the file
    if (!put_at(fd, data, count, f.pos)) {
      fail(f, EIO);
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
  if (f.len == kBufferSize && !flush(f, fd)) return -1;
  return static_cast<long>(count);
}

// The folder and the last part of a host path ("a/b/c" gives "a/b" and "c").
void split(const std::string& path, std::string* dir, std::string* base) {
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

// A temporary name beside the target: ".NAME.tabsheet-XXXXXX" with six random
// letters, so that one left by a process killed outright (SIGKILL) says
// whose it is.
void temp_name(std::string_view target, char* out) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[kTempLetters] = {};
  if (::getentropy(noise, sizeof noise) != 0) {
    static unsigned counter = 0;
    const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + ++counter;
    for (std::size_t i = 0; i < sizeof noise; ++i) {
      noise[i] = static_cast<unsigned char>(seed >> (i * 5));
    }
  }
  char suffix[sizeof noise + 1] = {};
  for (std::size_t i = 0; i < sizeof noise; ++i) suffix[i] = kLetters[noise[i] % 36];
  const std::string_view stem = target.substr(0, kTempStemMax);
  std::snprintf(out, kTempNameRoom, ".%.*s%s%s", static_cast<int>(stem.size()), stem.data(),
                kTempMark, suffix);
}

// A temporary left by a run that was killed outright (SIGKILL, a power cut)
// is removed by a later run that lists its folder anyway, to resolve a name:
// only when the name is one of the program's (".NAME.tabsheet-" and six
// letters or digits), it is a regular file of this user, no process holds
// its lock (a run still writing it, beside this one under xargs -P, does),
// and it is not brand new. Nothing else is ever removed.
bool remove_if_leftover(int dirfd, const char* name) {
#ifdef TABSHEET_NATIVE_FILES
  const std::string_view n = name;
  const std::size_t mark = n.rfind(kTempMark);
  if (n.empty() || n[0] != '.' || mark == std::string_view::npos || mark == 0 ||
      n.size() != mark + std::strlen(kTempMark) + kTempLetters) {
    return false;
  }
  for (char c : n.substr(n.size() - kTempLetters)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  const int fd = openat_retrying(dirfd, name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {
  }, again{};
  bool removed = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
      st.st_mtime + kLeftoverAge < ::time(nullptr) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      ::fstatat(dirfd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && same(st, again)) {
    removed = ::unlinkat(dirfd, name, 0) == 0;
  }
  ::close(fd);
  return removed;
#else
  (void)dirfd;
  (void)name;
  return false;
#endif
}

constexpr int kStdout = 1;
// A FIFO without a reader is waited for this many steps of 50 ms (five
// seconds), then refused (ENXIO): the run never hangs on it.
constexpr int kFifoWaitSteps = 100;
constexpr long kFifoStepNs = 50'000'000;

// The file behind standard output is the one the name reaches.
bool reaches_stdout(const struct stat& st) {
  struct stat out {};
  return ::fstat(kStdout, &out) == 0 && same(st, out);
}

// A device, FIFO or socket named as a file, opened for writing as it is; a
// FIFO without a reader is waited for a bounded time, a terminal refused
// (ENOTTY).
int open_special(const std::string& path) {
  int fd = -1;
  for (int step = 0;; ++step) {
    fd = open_retrying(path, O_WRONLY);
    if (fd >= 0 || errno != ENXIO || step == kFifoWaitSteps) break;
    const timespec pause{0, kFifoStepNs};
    ::nanosleep(&pause, nullptr);
  }
  if (fd >= 0 && ::isatty(fd)) {
    ::close(fd);
    errno = ENOTTY;
    return -1;
  }
  return adopt(fd);
}

int free_slot() {
  for (int i = 0; i < kPendingSlots; ++i) {
    if (!pending[i].armed) return i;
  }
  return -1;
}

void release(Pending& p) {
  if (p.dirfd >= 0) ::close(p.dirfd);
  p.dirfd = -1;
}

// Removes a pending file's temporary; async-signal-safe.
void drop(Pending& p) {
  if (!p.armed) return;
  ::unlinkat(p.dirfd, p.temp, 0);
  p.armed = 0;
}

void drop_at_exit() {
  detail::drop_pending_files();
}

// Signals are held while a temporary is created and recorded, and while it
// is renamed, so that a handler that removes the temporaries finds each one
// recorded and never a name that, in the middle of an exchange, holds
// another file.
using detail::SignalsHeld;

// True when the folder's attributes (append-only, immutable) forbid the
// rename and the clean-up, or the target's forbid its replacement: the
// creation is refused before anything is made. A file system without
// attribute flags forbids nothing this way.
bool forbids_replacing(int dirfd, const char* target) {
#ifdef TABSHEET_NATIVE_FILES
  const auto fixed = [](int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  };
  if (fixed(dirfd)) return true;
  if (target == nullptr) return false;
  const int fd = openat_retrying(dirfd, target, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;  // a file we may not open has its flags looked at by nobody
  const bool no = fixed(fd);
  ::close(fd);
  return no;
#else
  (void)dirfd;
  (void)target;
  return false;
#endif
}

// The pending file for the target `base` in the folder dirfd (taken over).
int create_pending(int dirfd, const std::string& base, const struct stat* existing) {
  const int slot = free_slot();
  if (slot < 0) {
    ::close(dirfd);
    errno = EMFILE;
    return -1;
  }
  Pending& p = pending[slot];
  p.dirfd = dirfd;
  std::snprintf(p.target, sizeof p.target, "%s", base.c_str());
  p.replaces = existing != nullptr;
  if (existing) p.replaced = *existing;
  // A new file has the ordinary permission bits less the umask, as a plain
  // create would give it, from the start. A replacement is private to its
  // owner while it is written and gets the replaced file's bits at the commit.
  p.mode = existing ? existing->st_mode & 07777 : 0;
  const mode_t start_mode = existing ? kPrivateMode : kNewFileMode;
  // A folder that allows no new file (no write permission, read-only,
  // immutable), or allows no name to be removed (append-only), is refused
  // here, before anything is written: the previous worksheet is never
  // written in place, so no failure can leave it cut.
  if (forbids_replacing(dirfd, existing ? p.target : nullptr)) {
    release(p);
    errno = EPERM;
    return -1;
  }
  static const bool registered = (std::atexit(drop_at_exit), true);
  (void)registered;
  int fd = -1;
  {
    // Created and recorded with the signals held: a handler never meets a
    // temporary it does not know.
    const SignalsHeld held;
    for (int i = 0; i < kTempTries && fd < 0; ++i) {
      temp_name(base, p.temp);
      fd = openat_retrying(dirfd, p.temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, start_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0) {
      p.armed = 1;
#ifdef TABSHEET_NATIVE_FILES
      // Held while the temporary is written: a later run that meets it
      // removes it only once no process holds it.
      ::flock(fd, LOCK_EX | LOCK_NB);
#endif
    }
  }
  if (fd < 0) {
    const int e = errno;
    release(p);
    errno = e;
    return -1;
  }
  const int handle = adopt(fd);
  if (handle < 0) {
    const int e = errno;
    drop(p);
    release(p);
    errno = e;
    return -1;
  }
  file(handle).slot = slot;
  return handle;
}

#ifdef TABSHEET_NATIVE_FILES
// The file system has no such rename: the fallback is used.
bool unsupported(int e) {
  return e == EINVAL || e == ENOSYS || e == ENOTSUP || e == EOPNOTSUPP;
}

// A path that reaches an entry of a folder held open, for the calls that
// take no folder descriptor.
std::string entry_path(int dirfd, const char* name) {
  return "/proc/self/fd/" + std::to_string(dirfd) + "/" + name;
}

// The replaced file's owner and group, where the process may set them, and
// its extended attributes and access lists (never security.* attributes,
// which belong to the system's policy, not to the file's content). A
// set-user or set-group bit stays only on a file of the same owner or group.
// What cannot be carried is left: the worksheet is written all the same.
mode_t carry_over(Pending& p, int fd) {
  mode_t mode = p.mode;
  const struct stat& old = p.replaced;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) ::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_uid != old.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (::fstat(fd, &now) != 0 || now.st_gid != old.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  const std::string from = entry_path(p.dirfd, p.target);
  const ssize_t size = ::llistxattr(from.c_str(), nullptr, 0);
  if (size <= 0) return mode;
  std::vector<char> names(static_cast<std::size_t>(size));
  const ssize_t got = ::llistxattr(from.c_str(), names.data(), names.size());
  for (std::size_t at = 0; got > 0 && at < static_cast<std::size_t>(got);) {
    const char* name = names.data() + at;
    at += std::strlen(name) + 1;
    if (std::strncmp(name, "security.", 9) == 0) continue;
    const ssize_t len = ::lgetxattr(from.c_str(), name, nullptr, 0);
    if (len < 0) continue;
    std::vector<char> value(static_cast<std::size_t>(len) + 1);
    const ssize_t n = ::lgetxattr(from.c_str(), name, value.data(), value.size());
    if (n >= 0) ::fsetxattr(fd, name, value.data(), static_cast<std::size_t>(n), 0);
  }
  return mode;
}
#endif

// The temporary takes the target's name only while it is still free: a file
// made under that name during the run is never replaced (EEXIST).
bool claim(Pending& p) {
#ifdef TABSHEET_NATIVE_FILES
  if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_NOREPLACE) == 0) return true;
  if (!unsupported(errno)) return false;
  // Without it a second link, which is made only under a free name, then
  // the temporary's name removed.
  if (::linkat(p.dirfd, p.temp, p.dirfd, p.target, 0) == 0) {
    ::unlinkat(p.dirfd, p.temp, 0);
    return true;
  }
  if (errno == EEXIST || !(errno == EPERM || unsupported(errno))) return false;
#endif
  // A file system with neither (the page's): the name is looked at last.
  struct stat st {};
  if (::fstatat(p.dirfd, p.target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(p.dirfd, p.temp, p.dirfd, p.target) == 0;
}

// The temporary replaces the target only while the name still holds the
// file it was created to replace (device and inode); otherwise nothing is
// replaced (EEXIST). The exchange swaps both names at once; the file that
// comes out under the temporary's name is checked, and swapped back when it
// is another. True when the target was replaced; `armed` then tells whether
// the temporary's name still needs to be removed.
bool replace(Pending& p) {
#ifdef TABSHEET_NATIVE_FILES
  if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_EXCHANGE) == 0) {
    struct stat out {};
    const bool same_file =
        ::fstatat(p.dirfd, p.temp, &out, AT_SYMLINK_NOFOLLOW) == 0 && same(out, p.replaced);
    if (same_file) {
      // The old file under the temporary's name goes; the worksheet stays.
      p.armed = 0;
      ::unlinkat(p.dirfd, p.temp, 0);
      return true;
    }
    // Another file had taken the name: back as it was. Should even that
    // fail, neither name is removed, so nothing of either file is lost.
    if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_EXCHANGE) != 0) p.armed = 0;
    errno = EEXIST;
    return false;
  }
  if (errno == ENOENT) {  // the target is gone: a free name is no file to replace
    errno = EEXIST;
    return false;
  }
  if (!unsupported(errno)) return false;
#endif
  struct stat st {};
  if (::fstatat(p.dirfd, p.target, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same(st, p.replaced)) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(p.dirfd, p.temp, p.dirfd, p.target) == 0;
}

// Set by a commit that gave the file its name but could not make the name
// durable (the folder's fsync failed).
bool name_unconfirmed = false;

// Gives the pending file its target's name; false, with errno, when it
// could not be made durable or renamed (the temporary is then removed).
bool commit(Pending& p, int fd) {
  mode_t mode = p.mode;
#ifdef TABSHEET_NATIVE_FILES
  if (p.replaces) mode = carry_over(p, fd);
#endif
  bool ok = (!p.replaces || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  {
    const SignalsHeld held;
    if (ok && !(p.replaces ? replace(p) : claim(p))) {
      ok = false;
      e = errno;
    }
    if (ok) {
      p.armed = 0;
    } else {
      drop(p);
    }
  }
  if (ok && ::fsync(p.dirfd) != 0 && errno != EBADF && errno != EINVAL && errno != EROFS) {
    // The new name is in place but may not be on disk: said, not hidden. (A
    // folder opened by path only cannot be synced, nor one on a file system
    // that does not sync folders.)
    ok = false;
    e = errno;
    name_unconfirmed = true;
  }
  release(p);
  errno = e;
  return ok;
}

int close_handle(int handle, bool keep) {
  if (!known(handle)) {
    errno = EBADF;
    return -1;
  }
  File f = std::move(file(handle));
  file(handle) = File{};
  --files_open;
  if (keep) flush(f, handle);
  name_unconfirmed = false;
  if (f.slot >= 0) {
    Pending& p = pending[f.slot];
    if (keep && f.error == 0) return commit(p, handle) ? 0 : -1;
    ::close(handle);
    drop(p);
    release(p);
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
  return files_open;
}

void drop_pending_files() {
  for (Pending& p : pending) drop(p);
}

void forget_folders() {
  listings.clear();
  folder_reads = 0;
}

int dos_folder_reads() {
  return folder_reads;
}

}  // namespace detail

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
  return adopt(open_retrying(resolve(name), flags));
}

// An existing entry matched as DOS matches names is the target (SALES.WKS
// replaces sales.wks); otherwise the name is created as typed, in the
// directories its path resolves to. A symbolic link is resolved to the file
// it names, which is replaced; a link to nothing is refused (ENOENT) rather
// than followed into a new file. Devices and FIFOs are written directly.
int dos_create(const char* name) {
  std::string path = resolve(name);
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
    const int handle = adopt(::fcntl(kStdout, F_DUPFD_CLOEXEC, kFirstHandle));
    if (handle >= 0 && file(handle).buffered && at > 0) file(handle).pos = at;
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
  split(path, &dir, &base);
  forget_listing(dir);  // the folder is about to change
  if (base.empty() || base == "." || base == "..") {
    errno = EISDIR;
    return -1;
  }
  const int dirfd = open_folder(dir);
  if (dirfd < 0) return -1;
  if (::fstatat(dirfd, base.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) {
      const int e = errno;
      ::close(dirfd);
      errno = e;
      return -1;
    }
    return create_pending(dirfd, base, nullptr);
  }
  if (S_ISREG(st.st_mode)) return create_pending(dirfd, base, &st);
  int fd = -1;
  if (S_ISDIR(st.st_mode)) {
    errno = EISDIR;
  } else if (S_ISLNK(st.st_mode)) {
    errno = ELOOP;  // replaced by a link since it was resolved
  } else {
    ::close(dirfd);
    return open_special(path);
  }
  const int e = errno;
  ::close(dirfd);
  errno = e;
  return adopt(fd);
}

// Reads until `count` bytes or the end of the file; a failure after some
// bytes returns those bytes, with errno telling why the rest is missing.
// A read that fails is sticky, as a write is: the file cannot be trusted
// any more, so a later read never delivers bytes as if nothing had failed.
long dos_read(int handle, void* buf, unsigned count) {
  auto* at = static_cast<unsigned char*>(buf);
  if (!known(handle)) {
    errno = EBADF;
    return -1;
  }
  File& f = file(handle);
  if (f.read_error != 0) {
    errno = f.read_error;
    return -1;
  }
  errno = 0;
  const long n = f.buffered ? buffered_read(f, handle, at, count)
                            : transfer(handle, count, [&](std::size_t done) {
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
  if (known(handle)) {
    File& f = file(handle);
    if (f.error != 0) {
      errno = f.error;
      return -1;
    }
    if (f.buffered) return buffered_write(f, handle, at, count);
  }
  const long n = transfer(
      handle, count, [&](std::size_t done) { return ::write(handle, at + done, count - done); });
  if (known(handle) && n != static_cast<long>(count)) fail(file(handle), ENOSPC);
  return n;
}
}  // namespace

// The usual write, a record behind the bytes gathered that leaves room in
// the buffer, is a copy and no more.
long dos_write(int handle, const void* buf, unsigned count) {
  const auto* at = static_cast<const unsigned char*>(buf);
  if (known(handle)) {
    File& f = file(handle);
    if (f.error == 0 && f.dirty && f.start + static_cast<off_t>(f.len) == f.pos &&
        f.len + count < kBufferSize) {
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
  // Takes in what the last loan received.
  if (known(loan.handle)) file(loan.handle);
  loan = DosLoan{};
  if (!known(handle)) return &loan;
  const File& f = file(handle);
  if (f.error != 0 || !f.dirty || f.start + static_cast<off_t>(f.len) != f.pos) return &loan;
  loan.handle = handle;
  loan.at = f.buf.get() + f.len;
  loan.left = static_cast<unsigned>(kBufferSize - 1 - f.len);
  return &loan;
}

long dos_seek(int handle, long offset, int whence) {
  if (!known(handle)) {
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
  File& f = file(handle);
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
  return known(handle) ? file(handle).error : 0;
}

bool dos_samefile(const char* a, const char* b) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  bool none_a = false, none_b = false;
  const bool found_a = identity(a, &sa, &none_a);
  const bool found_b = identity(b, &sb, &none_b);
  return maybe_same(found_a, none_a, sa, found_b, none_b, sb);
}

bool dos_samefile_handle(int handle, const char* name) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!known(handle)) return false;
  const bool found_a = ::fstat(handle, &sa) == 0;
  bool none_b = false;
  const bool found_b = identity(name, &sb, &none_b);
  return maybe_same(found_a, false, sa, found_b, none_b, sb);
}

bool dos_writes_into(int written, int other) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!known(written) || !known(other)) return false;
  // A created file that replaces nothing writes into no existing file.
  if (file(written).slot >= 0 && !pending[file(written).slot].replaces) return false;
  const bool found_a = written_identity(written, &sa);
  const bool found_b = ::fstat(other, &sb) == 0;
  return maybe_same(found_a, false, sa, found_b, false, sb);
}

DosTarget dos_target(const char* name) {
  const KeepErrno keep;
  struct stat st {};
  bool none = false;
  DosTarget t{};
  if (!identity(name, &st, &none)) {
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
  if (!known(handle)) return false;
  struct stat st {};
  const int slot = file(handle).slot;
  if (slot >= 0 && !pending[slot].replaces) return asked.kind == kNoTarget;
  if (slot >= 0) {
    st = pending[slot].replaced;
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

bool dos_dangling(const char* name) {
  const KeepErrno keep;
  const std::string path = resolve(name);
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

}  // namespace pc
