// dbf/dbflang.cpp: the .CPG file that GIS writers put beside a table to name
// its text's code page (the header's language byte and dBASE 7's driver name
// come with dbfopen's read of the header: dbflang).
#include <cerrno>
#include <cstring>
#include <string_view>

#include "dbf/dbf.h"
#include "pc/pc.h"

namespace {

constexpr char kCpgSuffix[] = ".CPG";
constexpr char kCpgSuffixLow[] = ".cpg";

// Where the table's suffix starts in its name, or the name's end when it
// has none: a point in the last part (after the last folder separator),
// not at its start (".profile" is a name).
std::size_t suffixat(std::string_view name) {
  const std::size_t folder = name.find_last_of("\\/");
  const std::size_t last = folder == std::string_view::npos ? 0 : folder + 1;
  const std::size_t point = name.rfind('.');
  return point == std::string_view::npos || point <= last ? name.size() : point;
}

}  // namespace

extern "C" {

long dbfcpg(const DBFFILE* db, char* name, size_t namesize, char* text, size_t textsize) {
  if (namesize > 0) name[0] = '\0';
  if (textsize > 0) text[0] = '\0';
  const std::string_view table(db->name, strnlen(db->name, sizeof db->name));
  const std::size_t base = suffixat(table);
  if (namesize < base + sizeof kCpgSuffix || textsize == 0) return DBF_CPG_NOFILE;
  // The suffix in the case of the table's own first; inside the emulated
  // PC a name is found without regard to case anyway.
  const bool lower = base + 1 < table.size() && table[base + 1] >= 'a' && table[base + 1] <= 'z';
  std::memcpy(name, table.data(), base);
  int fd = -1;
  for (const char* suffix :
       {lower ? kCpgSuffixLow : kCpgSuffix, lower ? kCpgSuffix : kCpgSuffixLow}) {
    std::memcpy(name + base, suffix, sizeof kCpgSuffix);
    fd = pc::dos_open(name, pc::kOpenRead);
    if (fd >= 0) break;
    // A file that is there but will not open (no permission, a loop of
    // links) is not taken for none: its page is not known, as after a
    // refused read, and the name stays the one refused.
    if (!pc::dos_missing(errno)) return DBF_CPG_EREAD;
  }
  if (fd < 0) {
    std::memcpy(name + base, lower ? kCpgSuffixLow : kCpgSuffix, sizeof kCpgSuffix);
    return DBF_CPG_NOFILE;
  }
  const auto want = static_cast<unsigned>(textsize - 1);
  errno = 0;
  const long got = pc::dos_read(fd, text, want);
  // A short count with an error number is a read that failed part of the way.
  const bool refused = got < 0 || (static_cast<unsigned long>(got) < want && errno != 0);
  const int why = errno != 0 ? errno : EIO;
  pc::dos_close(fd);
  // A file the system will not read is no missing file: its page is not known.
  if (refused) {
    text[0] = '\0';
    errno = why;
    return DBF_CPG_EREAD;
  }
  text[got] = '\0';
  return got;
}

}  // extern "C"
