// pc/pending.cpp: the files created all or nothing. A created file is
// written under a temporary name in its target's folder and takes the
// target's name only when it is closed after a complete write; a run that
// stops before, by a failure or a signal, leaves the target as it was and
// no temporary behind. The pending files are kept on plain descriptors, in
// slots of plain data that the signal handlers' clean-up can read.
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

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "pc/hostcall.h"
#include "pc/pending.h"
#include "pc/state.h"

namespace pc::detail {
namespace {

constexpr mode_t kNewFileMode = 0666;  // ordinary read and write, less the umask
constexpr mode_t kPrivateMode = 0600;

// The slots are plain data, so that a signal handler can remove the
// temporaries of a run that is stopped. Signals are held while a temporary
// is created and recorded, and while it is renamed (a fault signal that
// another process sends waits too: HeldStretch), so that a handler that
// removes the temporaries finds each one recorded and never a name that, in
// the middle of an exchange, holds another file. A temporary's name is
// removed only while it holds the file created there: anyone who may write
// the folder can put a file of their own under it, and that file is theirs.
//
// One table for the process, whichever thread creates the file: a slot is
// taken by one thread (taken), and its state says who may remove the
// temporary: a handler or the atexit clean-up, in any thread, takes an armed
// slot (kArmed to kIdle) and removes it; the slot's own thread takes it for
// its rename (kArmed to kRenaming) and removes or keeps it itself. One
// exchange decides, so never both: a handler that meets a slot being
// renamed leaves it (its name is one that a later run removes as a
// leftover), and a commit whose temporary a handler took renames nothing.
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
  std::atomic<int> state;      // kIdle, kArmed, kRenaming (set with signals held)
  std::atomic<bool> taken;     // the slot belongs to a thread's pending file
  bool armed;                  // its thread's own view: the temporary is still to be removed
  int dirfd;                   // the target's folder, held open
  char temp[kTempNameRoom];    // the temporary's name in that folder
  char target[kTempNameRoom];  // the target's name there
  mode_t mode;                 // the replaced file's permission bits
  struct stat replaced;        // the identity of the file replaced
  struct stat mine;            // the identity of the file created under the temporary's name
  bool replaces;               // an existing file is replaced
  // A name that could not be removed: the temporary's, holding the replaced
  // file (left_previous) or a second name of the new one once the file had
  // its name, or the unfinished file itself (left_unfinished) when it was
  // given up; errno, 0 when nothing is left.
  int left_error;
  bool left_previous;
  bool left_unfinished;
};
enum : int { kIdle = 0, kArmed = 1, kRenaming = 2 };
Pending pending_slots[kPendingSlots];

int openat_retrying(int dirfd, const char* name, int flags, mode_t mode = 0) {
  return retry_on_eintr(
      [&] { return ::openat(dirfd, name, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode); });
}

#ifdef TABSHEET_NATIVE_FILES
// What `look(fd)` says of the file the folder holds under the name, opened
// for reading without following a link; false when it cannot be opened.
template <class Look>
bool look_at(int dirfd, const char* name, Look look) {
  const int fd = openat_retrying(dirfd, name, O_RDONLY | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool said = look(fd);
  ::close(fd);
  return said;
}
#endif

// A temporary name beside the target: ".NAME.tabsheet-XXXXXX" with six random
// letters, so that one left by a process killed outright (SIGKILL) says
// whose it is.
void temp_name(std::string_view target, char* out) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char noise[kTempLetters] = {};
  if (::getentropy(noise, sizeof noise) != 0) {
    static std::atomic<unsigned> counter{0};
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

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handlers read the slots' flags");

int free_slot() {
  for (int i = 0; i < kPendingSlots; ++i) {
    bool free = false;
    if (pending_slots[i].taken.compare_exchange_strong(free, true)) return i;
  }
  return -1;
}

// The slot goes back to the table.
void release_slot(Pending& p) {
  p.taken.store(false);
}

// Closes the pending file's folder; errno is kept.
void close_folder(Pending& p) {
  if (p.dirfd >= 0) close_keeping_errno(p.dirfd);
  p.dirfd = -1;
}

#ifdef TABSHEET_NATIVE_FILES
// Whether the folder's entry `name` holds the file `id` (not through a
// link); async-signal-safe.
bool entry_is(const Pending& p, const char* name, const struct stat& id) {
  struct stat st {};
  return ::fstatat(p.dirfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, id);
}
#endif

// Whether the entry `name` holds the file created under the temporary's
// name. The page's in-memory files are no other process's: there, always.
bool holds_mine(const Pending& p, const char* name) {
#ifdef TABSHEET_NATIVE_FILES
  return entry_is(p, name, p.mine);
#else
  (void)p;
  (void)name;
  return true;
#endif
}

// Removes a pending file's temporary, while its name holds the file created
// there; a removal that fails is noted. By the thread that owns the slot,
// which has taken it from kArmed.
void remove_temporary(Pending& p) {
  if (!p.armed) return;
  if (holds_mine(p, p.temp) && ::unlinkat(p.dirfd, p.temp, 0) != 0) {
    p.left_error = errno != 0 ? errno : EIO;
    p.left_unfinished = true;
  }
  p.armed = false;
}

// The same from a handler or the atexit clean-up, in any thread; async-
// signal-safe. A slot whose thread is renaming is left to it.
void remove_temporary_of_any(Pending& p) {
  int armed = kArmed;
  if (!p.state.compare_exchange_strong(armed, kIdle)) return;
  if (holds_mine(p, p.temp)) ::unlinkat(p.dirfd, p.temp, 0);
}

#ifdef TABSHEET_NATIVE_FILES
// Once the file has its name, the temporary's name is not needed any more:
// it is removed while it holds `id` (the replaced file after an exchange,
// the new file beside a second link). A removal that fails is noted, so
// that the caller says what is left and where.
void remove_spare(Pending& p, const struct stat& id, bool previous) {
  if (!entry_is(p, p.temp, id)) return;
  if (::unlinkat(p.dirfd, p.temp, 0) != 0) {
    p.left_error = errno != 0 ? errno : EIO;
    p.left_previous = previous;
  }
}
#endif

void remove_temporaries_at_exit() {
  drop_pending_files();
}

// True when the folder's attributes (append-only, immutable) forbid the
// rename and the clean-up, or the target's forbid its replacement: the
// creation is refused before anything is made. A file system without
// attribute flags forbids nothing this way.
bool forbids_replacing(int dirfd, const char* target) {
#ifdef TABSHEET_NATIVE_FILES
  const auto attributes_fixed = [](int fd) {
    int flags = 0;
    return ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 &&
           (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  };
  if (attributes_fixed(dirfd)) return true;
  if (target == nullptr) return false;
  // A file we may not open has its flags looked at by nobody.
  return look_at(dirfd, target, attributes_fixed);
#else
  (void)dirfd;
  (void)target;
  return false;
#endif
}

#ifdef TABSHEET_NATIVE_FILES
// The file system has no such rename: the fallback is used.
bool rename_unsupported(int e) {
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
mode_t carry_over_attributes(Pending& p, int fd) {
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

// After the rename onto a free name: the name holds the file written, or
// the temporary's name had been given to another file, which the rename
// took there. That file goes back under the temporary's name, so the
// target's name is free again as it was (kTempReplaced); should even that
// fail, nothing is removed.
bool took_free_name(Pending& p) {
  if (holds_mine(p, p.target)) return true;
#ifdef TABSHEET_NATIVE_FILES
  if (::renameat2(p.dirfd, p.target, p.dirfd, p.temp, RENAME_NOREPLACE) != 0 &&
      rename_unsupported(errno)) {
    struct stat st {};
    if (::fstatat(p.dirfd, p.temp, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT) {
      ::renameat(p.dirfd, p.target, p.dirfd, p.temp);
    }
  }
#endif
  errno = kTempReplaced;
  return false;
}

// The temporary takes the target's name only while it is still free: a file
// made under that name during the run is never replaced (EEXIST).
bool claim_free_name(Pending& p) {
#ifdef TABSHEET_NATIVE_FILES
  if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_NOREPLACE) == 0) {
    return took_free_name(p);
  }
  if (errno == ENOENT) errno = kTempReplaced;  // another process took the temporary away
  if (!rename_unsupported(errno)) return false;
  // Without it a second link, which is made only under a free name, then
  // the temporary's name removed.
  if (::linkat(p.dirfd, p.temp, p.dirfd, p.target, 0) == 0) {
    if (holds_mine(p, p.target)) {
      remove_spare(p, p.mine, false);
      return true;
    }
    // A second name of the file another process put under the temporary's
    // name: that name keeps it, and the second goes while both hold it.
    struct stat second {};
    if (::fstatat(p.dirfd, p.target, &second, AT_SYMLINK_NOFOLLOW) == 0 &&
        entry_is(p, p.temp, second)) {
      ::unlinkat(p.dirfd, p.target, 0);
    }
    errno = kTempReplaced;
    return false;
  }
  if (errno == EEXIST || !(errno == EPERM || rename_unsupported(errno))) return false;
#endif
  // A file system with neither (the page's): the name is looked at last.
  struct stat st {};
  if (::fstatat(p.dirfd, p.target, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return false;
  }
  if (::renameat(p.dirfd, p.temp, p.dirfd, p.target) != 0) return false;
  return took_free_name(p);
}

// The temporary replaces the target only while the name still holds the
// file it was created to replace (device and inode; otherwise EEXIST), and
// only with the file written (otherwise kTempReplaced: another process put
// a file of its own under the temporary's name). The exchange swaps both
// names at once; both are checked after it, and swapped back when either
// holds another file. True when the target was replaced; `armed` then
// tells whether the temporary's name still needs to be removed.
bool replace_target(Pending& p) {
#ifdef TABSHEET_NATIVE_FILES
  if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_EXCHANGE) == 0) {
    const bool written_in = holds_mine(p, p.target);
    const bool replaced_out = entry_is(p, p.temp, p.replaced);
    if (written_in && replaced_out) {
      // The old file under the temporary's name goes; the worksheet stays.
      p.armed = false;
      remove_spare(p, p.replaced, true);
      return true;
    }
    // Another file had taken a name: back as it was. Should even that
    // fail, neither name is removed, so nothing of either file is lost.
    if (::renameat2(p.dirfd, p.temp, p.dirfd, p.target, RENAME_EXCHANGE) != 0) p.armed = false;
    errno = written_in ? EEXIST : kTempReplaced;
    return false;
  }
  if (errno == ENOENT) {
    // The target is gone (a free name is no file to replace), or the
    // temporary's name (another process took it away).
    struct stat st {};
    errno = ::fstatat(p.dirfd, p.temp, &st, AT_SYMLINK_NOFOLLOW) == 0 ? EEXIST : kTempReplaced;
    return false;
  }
  if (!rename_unsupported(errno)) return false;
#endif
  // A plain rename cannot be undone: both names are looked at just before.
  struct stat st {};
  if (::fstatat(p.dirfd, p.target, &st, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(st, p.replaced)) {
    errno = EEXIST;
    return false;
  }
  if (!holds_mine(p, p.temp)) {
    errno = kTempReplaced;
    return false;
  }
  return ::renameat(p.dirfd, p.temp, p.dirfd, p.target) == 0;
}

}  // namespace

std::atomic<int> held_stretches{0};
std::atomic<int> deferred_fault{0};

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
  return look_at(dirfd, name, [&](int fd) {
    struct stat st {
    }, again{};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
           st.st_mtime + kLeftoverAge < ::time(nullptr) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
           ::fstatat(dirfd, name, &again, AT_SYMLINK_NOFOLLOW) == 0 && same_file(st, again) &&
           ::unlinkat(dirfd, name, 0) == 0;
  });
#else
  (void)dirfd;
  (void)name;
  return false;
#endif
}

int create_pending(int dirfd, const std::string& base, const struct stat* existing, int* slot_out) {
  const int slot = free_slot();
  if (slot < 0) {
    ::close(dirfd);
    errno = EMFILE;
    return -1;
  }
  Pending& p = pending_slots[slot];
  p.dirfd = dirfd;
  std::snprintf(p.target, sizeof p.target, "%s", base.c_str());
  p.replaces = existing != nullptr;
  if (existing) p.replaced = *existing;
  p.left_error = 0;
  p.left_previous = false;
  p.left_unfinished = false;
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
    close_folder(p);
    release_slot(p);
    errno = EPERM;
    return -1;
  }
  static const bool registered = (std::atexit(remove_temporaries_at_exit), true);
  (void)registered;
  int fd = -1;
  {
    // Created and recorded with the signals held: a handler never meets a
    // temporary it does not know. The file's identity is recorded with it:
    // its name is removed only while it holds this file.
    const HeldStretch held;
    for (int i = 0; i < kTempTries && fd < 0; ++i) {
      temp_name(base, p.temp);
      fd = openat_retrying(dirfd, p.temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, start_mode);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd >= 0 && ::fstat(fd, &p.mine) != 0) {
      const KeepErrno keep;
      ::unlinkat(dirfd, p.temp, 0);
      ::close(fd);
      fd = -1;
    }
    if (fd >= 0) {
      p.armed = true;
      p.state.store(kArmed);
#ifdef TABSHEET_NATIVE_FILES
      // Held while the temporary is written: a later run that meets it
      // removes it only once no process holds it.
      ::flock(fd, LOCK_EX | LOCK_NB);
#endif
    }
  }
  if (fd < 0) {
    close_folder(p);
    release_slot(p);
    return -1;
  }
  *slot_out = slot;
  return fd;
}

bool commit_pending(int slot, int fd, bool* unconfirmed) {
  Pending& p = pending_slots[slot];
  mode_t mode = p.mode;
#ifdef TABSHEET_NATIVE_FILES
  if (p.replaces) mode = carry_over_attributes(p, fd);
#endif
  bool ok = (!p.replaces || ::fchmod(fd, mode) == 0) && ::fsync(fd) == 0;
  int e = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    e = errno;
  }
  {
    const HeldStretch held;
    int armed = kArmed;
    if (!p.state.compare_exchange_strong(armed, kRenaming)) {
      // A handler in another thread has removed the temporary: the run is
      // ending, and nothing is renamed.
      p.armed = false;
      if (ok) e = EINTR;
      ok = false;
    }
    if (ok && !(p.replaces ? replace_target(p) : claim_free_name(p))) {
      ok = false;
      e = errno;
    }
    if (ok) {
      p.armed = false;
    } else {
      remove_temporary(p);
    }
    p.state.store(kIdle);
  }
  if (ok && ::fsync(p.dirfd) != 0 && errno != EBADF && errno != EINVAL && errno != EROFS) {
    // The new name is in place but may not be on disk: said, not hidden. (A
    // folder opened by path only cannot be synced, nor one on a file system
    // that does not sync folders.)
    ok = false;
    e = errno;
    *unconfirmed = true;
  }
  close_folder(p);
  errno = e;
  return ok;
}

void abandon_pending(int slot) {
  const KeepErrno keep;
  Pending& p = pending_slots[slot];
  int armed = kArmed;
  if (p.state.compare_exchange_strong(armed, kIdle)) {
    remove_temporary(p);
  } else {
    p.armed = false;  // a handler has removed it
  }
  close_folder(p);
}

PendingLeft pending_left(int slot) {
  const Pending& p = pending_slots[slot];
  if (p.left_error == 0) return PendingLeft{};
  return PendingLeft{p.temp, p.left_previous, p.left_unfinished, p.left_error};
}

const struct stat* pending_replaced(int slot) {
  return pending_slots[slot].replaces ? &pending_slots[slot].replaced : nullptr;
}

std::string pending_host_folder(int slot) {
  const Pending& p = pending_slots[slot];
  if (!p.armed || p.dirfd < 0) return {};
  return "/proc/self/fd/" + std::to_string(p.dirfd);
}

void drop_pending_files() {
  for (Pending& p : pending_slots) remove_temporary_of_any(p);
}

void release_pending(int slot) {
  release_slot(pending_slots[slot]);
}

}  // namespace pc::detail
