// pc/dosname.cpp: DOS names on the host's files. "\" separates
// directories as "/" does, and each part of a name that does not exist as
// typed is looked up without regard to case, in a listing of its folder
// kept while the folder is unchanged.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pc/dosname.h"
#include "pc/hostcall.h"
#include "pc/pending.h"
#include "pc/state.h"

namespace pc::detail {
namespace {

// DOS compares names in capitals (dos_upcase): a name typed in capitals
// finds the file of small letters, "VENTES_ÉTÉ.WKS" finds "ventes_été.wks".
bool same_but_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a == b) return true;
  std::string ua(a), ub(b);
  dos_upcase(ua.data(), ua.size());
  dos_upcase(ub.data(), ub.size());
  return ua == ub;
}

// False when the names cannot be the same in capitals, told from a byte
// that is ASCII in both and another letter: dos_upcase keeps every byte's
// place and makes ASCII only of ASCII, so such a byte differs after it too.
// Most entries of a folder fail here, without a copy or dos_upcase.
bool may_match(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto up = [](unsigned char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[i]);
    if (x < 0x80 && y < 0x80 && up(x) != up(y)) return false;
  }
  return true;
}

std::string join_path(const std::string& dir, std::string_view name) {
  std::string path = dir;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool entry_exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// A name that exists as typed is taken at once. Only for a part that does
// not is its folder listed, and a listing is kept and used again while the
// folder is the same folder, unchanged since (its identity and modification
// time), so a run reads each folder at most once: the table, the files
// beside it and the worksheet are all found in the one listing. A folder the
// stand-in itself changes (a file created or renamed into it) is listed
// again when it is next needed. A change by another program within the same
// tick of the file system's clock as the listing goes unseen until the
// folder changes again.

struct FolderListing {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec mtime{};
  std::vector<std::string> names;
};
// One set of listings for the process, under a lock: any thread that
// creates a file makes its folder's listing stale.
std::mutex listings_lock;
std::vector<std::pair<std::string, FolderListing>> folder_listings;  // by the folder's path
int folder_reads = 0;

bool listing_current(const FolderListing& l, const struct stat& st) {
  return l.dev == st.st_dev && l.ino == st.st_ino && l.mtime.tv_sec == st.st_mtim.tv_sec &&
         l.mtime.tv_nsec == st.st_mtim.tv_nsec;
}

// The entries of the folder `dir` ("" is the current one); null when it
// cannot be listed. With listings_lock held.
const FolderListing* folder_listing(const std::string& dir) {
  const std::string path = dir.empty() ? "." : dir;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return nullptr;
  auto at = std::find_if(folder_listings.begin(), folder_listings.end(),
                         [&](const auto& entry) { return entry.first == path; });
  if (at != folder_listings.end() && listing_current(at->second, st)) return &at->second;
  DIR* d = ::opendir(path.c_str());
  if (!d) return nullptr;
  ++folder_reads;
  FolderListing l;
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
  if (at == folder_listings.end())
    at = folder_listings.insert(folder_listings.end(), {path, FolderListing{}});
  at->second = std::move(l);
  return &at->second;
}

// The entry of `dir` that equals `name` but for case. When several do, the
// one that sorts first by byte value wins, so the choice never depends on
// the order of the directory.
std::optional<std::string> case_variant(const std::string& dir, std::string_view name,
                                        bool want_directory) {
  const std::lock_guard<std::mutex> hold(listings_lock);
  const FolderListing* l = folder_listing(dir);
  if (!l) return std::nullopt;
  std::optional<std::string> best;
  for (const std::string& entry : l->names) {
    if (!may_match(entry, name) || !same_but_case(entry, name)) continue;
    if (best && entry >= *best) continue;
    if (want_directory && !is_directory(join_path(dir, entry))) continue;
    best = entry;
  }
  return best;
}

}  // namespace

// The host path of a DOS name. Every part (directories and the file) that
// exists as typed is kept; one that does not is replaced by its case
// variant in its directory; from the first part with no variant on, the
// rest stays as typed (there is nothing below it to match).
std::string host_path(const char* name) {
  const KeepErrno keep;
  std::string typed(name ? std::string_view(name) : std::string_view());
  // The DOS rules are the emulated program's; a program on its own names
  // host files.
  if (!backend().dos_names) return typed;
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
    std::string next = join_path(path, part);
    if (matching && part != "." && part != "..") {
      const bool found = last ? entry_exists(next) : is_directory(next);
      if (!found) {
        if (auto variant = case_variant(path, part, !last)) {
          next = join_path(path, *variant);
        } else if (!entry_exists(next)) {
          matching = false;
        }
      }
    }
    path = std::move(next);
  }
  if (!typed.empty() && typed.back() == '/' && (path.empty() || path.back() != '/')) path += '/';
  return path;
}

// The folder `dir` has changed by the stand-in's own hand.
void forget_listing(const std::string& dir) {
  const std::lock_guard<std::mutex> hold(listings_lock);
  std::erase_if(folder_listings, [&](const auto& entry) { return entry.first == dir; });
}

int dos_folder_reads() {
  const std::lock_guard<std::mutex> hold(listings_lock);
  return folder_reads;
}

void forget_folders() {
  const std::lock_guard<std::mutex> hold(listings_lock);
  folder_listings.clear();
  folder_reads = 0;
}

}  // namespace pc::detail
