// tests/support/files.h: the tests' file helpers: a whole file read or
// written in one call, a fresh folder under the temporary folder for one
// test, removed with all it holds (write permission given back first) when
// the test is done, the same folder made the working one for the test, the
// names in a folder and its temporaries, the count of open descriptors, and where the source
// tree keeps its fixtures.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace tabsheet_test {

#ifdef TABSHEET_SOURCE_DIR
// The fixture tables and worksheets of the source tree, and the sample table.
inline const std::filesystem::path kSourceDir = TABSHEET_SOURCE_DIR;
inline const std::filesystem::path kFixtureRoot = kSourceDir / "tests/fixtures";
inline const std::filesystem::path kConversionFixtures = kFixtureRoot / "conversion";
inline const std::filesystem::path kSampleTable = kSourceDir / "examples/SALES.DBF";
#endif

inline std::string readfile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writefile(const std::filesystem::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
 public:
  explicit TempDir(const char* prefix = "tabsheet") {
    std::string tmpl = (std::filesystem::temp_directory_path() / prefix).string() + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    path_ = tmpl;
  }
  ~TempDir() {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_directory(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A fresh folder that the test runs in; the working folder is restored and
// the folder removed afterwards.
class ScratchDir {
 public:
  explicit ScratchDir(const char* prefix = "tabsheet") : dir_(prefix) {
    std::filesystem::current_path(dir_.path());
  }
  ~ScratchDir() { std::filesystem::current_path(home_); }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  std::filesystem::path home_ = std::filesystem::current_path();
  TempDir dir_;
};

// The names in a folder, sorted: a check that a run left nothing behind but
// what it was to write (temporaries start with a point).
inline std::vector<std::string> names(const std::filesystem::path& dir = ".") {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    out.push_back(e.path().filename().string());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The temporaries in a folder (the names that start with a point), sorted;
// none for a folder that cannot be read.
inline std::vector<std::string> temporaries(const std::filesystem::path& dir = ".") {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = e.path().filename().string();
    if (name.front() == '.') out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The descriptors this process has open: the same before and after a call
// that closes everything it opened.
inline int openfds() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

}  // namespace tabsheet_test
