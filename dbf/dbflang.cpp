// dbf/dbflang.cpp: what a table says of its text's code page: the header's
// language driver byte (a dBASE 7 table names its driver instead), and the
// .CPG file that GIS writers put beside the table.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "dbf/dbf.h"
#include "pc/pc.h"

namespace {

constexpr long kDriverAt = 32;  // dBASE 7: the driver's name, 32 bytes
constexpr char kCpgSuffix[] = ".CPG";
constexpr char kCpgSuffixLow[] = ".cpg";

// Reads count bytes at offset; the number read (0 on a failure).
std::size_t readat(int fd, long offset, void* buf, std::size_t count) {
  if (pc::dos_seek(fd, offset, pc::kSeekSet) != offset) return 0;
  const long got = pc::dos_read(fd, buf, static_cast<unsigned>(count));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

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

int16_t dbflang(DBFFILE* db, DBFLANG* out) {
  *out = DBFLANG{};
  if (db->recbuf == nullptr) return DBF_ERANGE;
  // dbfopen read the byte by the table's layout (dBASE II has none).
  out->id = db->language;
  if (db->format == DBF_DBASE7) {
    const std::size_t got = readat(db->fp, kDriverAt, out->driver, sizeof out->driver - 1);
    out->driver[std::min(got, sizeof out->driver - 1)] = '\0';
  }
  return DBF_OK;
}

long dbfcpg(const DBFFILE* db, char* name, size_t namesize, char* text, size_t textsize) {
  if (namesize > 0) name[0] = '\0';
  if (textsize > 0) text[0] = '\0';
  const std::string_view table(db->name, strnlen(db->name, sizeof db->name));
  const std::size_t base = suffixat(table);
  if (namesize < base + sizeof kCpgSuffix || textsize == 0) return -1;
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
  }
  if (fd < 0) {
    std::memcpy(name + base, lower ? kCpgSuffixLow : kCpgSuffix, sizeof kCpgSuffix);
    return -1;
  }
  const long got = pc::dos_read(fd, text, static_cast<unsigned>(textsize - 1));
  pc::dos_close(fd);
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  text[n] = '\0';
  return got < 0 ? -1 : static_cast<long>(n);
}

}  // extern "C"
