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

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  while (const dirent* e = ::readdir(d)) l.names.emplace_back(e->d_name);
  ::closedir(d);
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
  int error = 0;  // errno of the first failed write; every later write fails with it
  int slot = -1;  // the pending slot of a created file, or -1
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

struct Pending {
  volatile sig_atomic_t armed;  // the temporary exists and is to be removed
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

File& file(int handle) {
  return files[static_cast<std::size_t>(handle)];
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

bool identity(const char* name, struct stat* st) {
  const std::string path = resolve(name);
  return ::stat(path.c_str(), st) == 0;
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

// A temporary name beside the target: ".NAME.XXXXXX" with six random letters.
void temp_name(std::string_view target, char* out) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[6] = {};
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
  std::snprintf(out, kTempNameRoom, ".%.*s.%s", static_cast<int>(stem.size()), stem.data(), suffix);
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

// Writes into an existing file in place, for a folder that takes no new
// file: it is cut to length only once it is known to be no file the
// program has open.
int create_in_place(int dirfd, const char* target) {
  const int fd = openat_retrying(dirfd, target, O_RDWR | O_CREAT | O_NOFOLLOW, kNewFileMode);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    for (std::size_t h = kFirstHandle; h < files.size(); ++h) {
      struct stat other {};
      if (files[h].open && ::fstat(static_cast<int>(h), &other) == 0 && same(st, other)) {
        ::close(fd);
        errno = EBUSY;
        return -1;
      }
    }
    if (::ftruncate(fd, 0) != 0) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
  }
  return fd;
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
  int fd = -1;
  for (int i = 0; i < kTempTries && fd < 0; ++i) {
    temp_name(base, p.temp);
    fd = openat_retrying(dirfd, p.temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, start_mode);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    const int e = errno;
    if (e == EACCES || e == EPERM || e == EROFS) {
      // The folder takes no new file: the target is written in place.
      fd = create_in_place(dirfd, p.target);
      const int e2 = errno;
      release(p);
      errno = e2;
      return adopt(fd);
    }
    release(p);
    errno = e;
    return -1;
  }
  static const bool registered = (std::atexit(drop_at_exit), true);
  (void)registered;
  p.armed = 1;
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

// Gives the pending file its target's name; false, with errno, when it
// could not be made durable or renamed (the temporary is then removed).
bool commit(Pending& p, int fd) {
  bool ok = (!p.replaces || ::fchmod(fd, p.mode) == 0) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  if (ok && ::renameat(p.dirfd, p.temp, p.dirfd, p.target) != 0) {
    ok = false;
    e = errno;
  }
  if (ok) {
    p.armed = 0;
    ::fsync(p.dirfd);  // the new name is on disk too; a folder opened by path only cannot
  } else {
    drop(p);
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
    fd = openat_retrying(dirfd, base.c_str(), O_RDWR | O_NOFOLLOW);
  }
  const int e = errno;
  ::close(dirfd);
  errno = e;
  return adopt(fd);
}

// Reads until `count` bytes or the end of the file; a failure after some
// bytes returns those bytes, with errno telling why the rest is missing.
long dos_read(int handle, void* buf, unsigned count) {
  auto* at = static_cast<unsigned char*>(buf);
  if (known(handle) && file(handle).buffered) return buffered_read(file(handle), handle, at, count);
  return transfer(handle, count,
                  [&](std::size_t done) { return ::read(handle, at + done, count - done); });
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
  if (!identity(a, &sa) || !identity(b, &sb)) return false;
  return same(sa, sb);
}

bool dos_samefile_handle(int handle, const char* name) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!known(handle) || ::fstat(handle, &sa) != 0 || !identity(name, &sb)) return false;
  return same(sa, sb);
}

bool dos_writes_into(int written, int other) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!known(written) || !known(other)) return false;
  if (!written_identity(written, &sa) || ::fstat(other, &sb) != 0) return false;
  return same(sa, sb);
}

bool dos_dangling(const char* name) {
  const KeepErrno keep;
  const std::string path = resolve(name);
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

}  // namespace pc
