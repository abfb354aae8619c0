// pc/dosfile.cpp: DOS file handles on the host's files, with DOS name
// semantics: "\" separates directories as "/" does, and each part of a name
// that does not exist as typed is looked up without regard to case.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "pc/state.h"

namespace pc {
namespace {

using detail::m;

// DOS hands out 0-4 for its standard devices; files get the numbers above.
constexpr int kFirstHandle = 5;
// Worksheet handles keep the number in 16 bits.
constexpr int kLastHandle = INT16_MAX;
constexpr mode_t kNewFileMode = 0666;  // ordinary read and write, less the umask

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

// The entry of `dir` that equals `name` but for case. When several do, the
// one that sorts first by byte value wins, so the choice never depends on
// the order of the directory.
std::optional<std::string> case_variant(const std::string& dir, std::string_view name,
                                        bool want_directory) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view entry = e->d_name;
    if (!same_but_case(entry, name)) continue;
    if (best && entry >= *best) continue;
    if (want_directory && !is_directory(join(dir, entry))) continue;
    best = std::string(entry);
  }
  ::closedir(d);
  return best;
}

// The host path of a DOS name. Every part (directories and the file) that
// exists as typed is kept; one that does not is replaced by its case
// variant in its directory; from the first part with no variant on, the
// rest stays as typed (there is nothing below it to match).
std::string resolve(const char* name) {
  const KeepErrno keep;
  std::string typed(name ? std::string_view(name) : std::string_view());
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

bool known(int handle) {
  return handle >= kFirstHandle && static_cast<std::size_t>(handle) < m.handles.size() &&
         m.handles[static_cast<std::size_t>(handle)];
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
  if (m.handles.size() <= at) m.handles.resize(at + 1, false);
  m.handles[at] = true;
  ++m.handles_open;
  return fd;
}

int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool identity(const char* name, struct stat* st) {
  const std::string path = resolve(name);
  return ::stat(path.c_str(), st) == 0;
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

}  // namespace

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

// An existing entry matched as DOS matches names is reused (SALES.WKS opens
// sales.wks); otherwise the name is created as typed, in the directories
// its path resolves to.
int dos_create(const char* name) {
  return adopt(open_retrying(resolve(name), O_RDWR | O_CREAT | O_TRUNC, kNewFileMode));
}

// Reads until `count` bytes or the end of the file; a failure after some
// bytes returns those bytes, with errno telling why the rest is missing.
long dos_read(int handle, void* buf, unsigned count) {
  auto* at = static_cast<unsigned char*>(buf);
  return transfer(handle, count,
                  [&](std::size_t done) { return ::read(handle, at + done, count - done); });
}

// Writes all `count` bytes, or returns the short count with errno telling
// why (a full disk, say). A count of 0 writes nothing (it does not cut the
// file, as DOS's function 40h would).
long dos_write(int handle, const void* buf, unsigned count) {
  const auto* at = static_cast<const unsigned char*>(buf);
  return transfer(handle, count,
                  [&](std::size_t done) { return ::write(handle, at + done, count - done); });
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
  return static_cast<long>(::lseek(handle, static_cast<off_t>(offset), how));
}

int dos_close(int handle) {
  if (!known(handle)) {
    errno = EBADF;
    return -1;
  }
  m.handles[static_cast<std::size_t>(handle)] = false;
  --m.handles_open;
  // The descriptor is gone whatever close reports, so it is never retried.
  return ::close(handle) == 0 ? 0 : -1;
}

bool dos_samefile(const char* a, const char* b) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!identity(a, &sa) || !identity(b, &sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool dos_samefile_handle(int handle, const char* name) {
  const KeepErrno keep;
  struct stat sa {
  }, sb{};
  if (!known(handle) || ::fstat(handle, &sa) != 0 || !identity(name, &sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace pc
