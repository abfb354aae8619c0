// dbf/dbf.cpp: the dBASE and FoxPro table reader: the header and the field
// descriptors at open, each version by its own layout, the memo file beside
// the table, one record at a time by its number, one field's text, bytes,
// memo or null bit. The table and memo files are opened for reading only.
#include "dbf/dbf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "dbf/layout.h"
#include "dbf/more.h"
#include "pc/pc.h"

// The header and the descriptors are read straight into these structures,
// whose places dbf/layout.h checks against its tables.
static_assert(std::endian::native == std::endian::little,
              "the table's integers are little-endian and are read in place");

namespace {

// How a version byte's table is laid out.
enum class Layout {
  kDbase3,          // 32-byte header and descriptors, their count from the header length
  kVfp,             // as dBASE III, the list ended by its terminator, a backlink behind it
  kDbase7,          // 68-byte header, 48-byte descriptors up to the terminator
  kDbase4OrDbase7,  // 04h: told apart by where the terminator falls
  kDbase2OrFoxbase  // 02h: dBASE II's own header, or FoxBASE's dBASE III one
};

struct Version {
  std::uint8_t byte;
  std::uint8_t format;  // DBF_DBASE3, ...; for 04h and 02h the first of the two
  Layout layout;
  std::uint8_t memo;  // the memo file's format, for a table with memo fields
};

constexpr std::array<Version, 16> kVersions = {{
    {0x02, DBF_FOXBASE, Layout::kDbase2OrFoxbase, DBF_MEMO_DBT3},
    {0x03, DBF_DBASE3, Layout::kDbase3, DBF_MEMO_DBT3},
    {0x83, DBF_DBASE3, Layout::kDbase3, DBF_MEMO_DBT3},
    {0x04, DBF_DBASE4, Layout::kDbase4OrDbase7, DBF_MEMO_DBT4},
    {0x05, DBF_DBASE5, Layout::kDbase3, DBF_MEMO_DBT4},
    {0x43, DBF_DBASE4, Layout::kDbase3, DBF_MEMO_DBT4},
    {0x63, DBF_DBASE4, Layout::kDbase3, DBF_MEMO_DBT4},
    {0x7B, DBF_DBASE4, Layout::kDbase3, DBF_MEMO_DBT4},
    {0x8B, DBF_DBASE4, Layout::kDbase3, DBF_MEMO_DBT4},
    {0xCB, DBF_DBASE4, Layout::kDbase3, DBF_MEMO_DBT4},
    {0x8C, DBF_DBASE7, Layout::kDbase7, DBF_MEMO_DBT4},
    {0xF5, DBF_FOXPRO, Layout::kDbase3, DBF_MEMO_FPT},
    {0xFB, DBF_FOXBASE, Layout::kDbase3, DBF_MEMO_DBT3},
    {0x30, DBF_VFP, Layout::kVfp, DBF_MEMO_FPT},
    {0x31, DBF_VFP, Layout::kVfp, DBF_MEMO_FPT},
    {0x32, DBF_VFP, Layout::kVfp, DBF_MEMO_FPT},
}};

constexpr std::array<const char*, 8> kFormatNames = {"dBASE III", "dBASE II",     "FoxBASE",
                                                     "dBASE IV",  "dBASE 5",      "dBASE 7",
                                                     "FoxPro",    "Visual FoxPro"};
static_assert(kFormatNames.size() == DBF_VFP + 1);

// The files' layouts: dbf/layout.h.
using namespace dbf::layout;
constexpr char kNullFlagsType = '0';  // Visual FoxPro's hidden _NullFlags field
// The handle counts the fields it delivers in 8 bits.
constexpr unsigned kFieldsMax = DBF_FIELDSMAX;
static_assert(kFieldsMax == std::numeric_limits<decltype(DBFFILE::nfields)>::max());
constexpr std::size_t kFileNameSize = sizeof(DBFFILE::name);
constexpr std::size_t kFieldNameMax = sizeof(DBFFIELD::name) - 1;
constexpr std::size_t kTextSize = DBF_TEXTMAX + 1;  // the caller's field buffer
constexpr std::uint32_t kFirstField = 1;            // offset 0 of a record is its deletion flag
constexpr char kBlank = ' ';
constexpr int kNoFile = -1;
// Memo files (their layouts in dbf/layout.h): dBASE IV's block header
// begins with this mark.
constexpr std::array<std::uint8_t, 4> kDbt4Mark = {0xFF, 0xFF, 0x08, 0x00};
static_assert(kDbt4Mark.size() == kBlockLengthAt);
constexpr std::size_t kPointer32 = 4;  // Visual FoxPro's memo pointer: 32 bits

static_assert(std::numeric_limits<decltype(DBFFIELD::len)>::max() < kTextSize,
              "a field's text and its NUL always fit the caller's buffer");

using Bytes = std::vector<std::uint8_t>;

// Reads up to count bytes, going on after short reads; the number read
// (fewer only at the end of the file), or -1, with errno, when a read fails,
// also after some bytes: a failed read is never taken for the file's end.
long read_full(int fd, void* buf, std::size_t count) {
  auto* p = static_cast<std::uint8_t*>(buf);
  std::size_t got = 0;
  while (got < count) {
    const auto want = static_cast<unsigned>(count - got);
    errno = 0;  // a short count with an error number is a failure that cut the read short
    const long n = pc::dos_read(fd, p + got, want);
    if (n < 0 || (static_cast<unsigned long>(n) < want && errno != 0)) return -1;
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<long>(got);
}

// The errno of the last seek or read that read_at saw the system refuse
// (0 for none since it was cleared), so that a memo the system would not
// read is told from a memo file that is damaged. Each thread has its own,
// so that tables read on separate threads never mix their faults.
thread_local int readfault = 0;

// Reads count bytes at offset; the number read (0 when the seek fails, and
// fewer than count at the end of the file or when a read fails, which
// readfault records).
std::size_t read_at(int fd, std::uint64_t offset, void* buf, std::size_t count) {
  if (offset > static_cast<std::uint64_t>(std::numeric_limits<long>::max())) return 0;
  const auto pos = static_cast<long>(offset);
  errno = 0;
  if (pc::dos_seek(fd, pos, pc::kSeekSet) != pos) {
    readfault = errno != 0 ? errno : EIO;
    return 0;
  }
  const long got = read_full(fd, buf, count);
  if (got < 0) readfault = errno != 0 ? errno : EIO;
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t be32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// One descriptor as the layouts deliver it: the 32 bytes callers read, the
// whole name, and Visual FoxPro's flags.
struct Desc {
  DBFFIELD f;
  char name[kLongNameSize];
  std::uint8_t flags;
};

// What a layout makes of the header: the format, the header as dBASE III's
// 12 bytes give it, the language byte and every descriptor (hidden ones
// included), or what is damaged.
struct Table {
  std::uint8_t format = DBF_DBASE3;
  DBFHDR hdr{};
  std::uint8_t language = 0;
  char driver[kDriverSize] = "";
  std::vector<Desc> descs;
  bool terminated = false;  // the field list ends at its terminator
  const char* problem = nullptr;
};

bool damaged(Table& t, const char* problem) {
  t.problem = problem;
  return false;
}

// A descriptor from name bytes of the given size and the rest as given.
Desc descriptor(const std::uint8_t* name, std::size_t namesize, char type, std::uint8_t len,
                std::uint8_t dec) {
  Desc d{};
  const std::size_t n = strnlen(reinterpret_cast<const char*>(name), namesize);
  std::memcpy(d.name, name, std::min(n, kLongNameMax));
  // The descriptor callers read ends its name inside its 11 bytes.
  std::memcpy(d.f.name, name, std::min(n, kFieldNameMax));
  d.f.type = type;
  d.f.len = len;
  d.f.dec = dec;
  return d;
}

// dBASE III, IV, 5, FoxBASE, FoxPro and Visual FoxPro: 32-byte descriptors
// from offset 32, as many as the header length holds, up to the terminator:
// behind it Visual FoxPro (and FoxPro as some writers make it) keeps a
// 263-byte backlink, which the header length includes and which is no
// field. In Visual FoxPro the terminator must be there.
bool layout_dbase3(const Bytes& head, bool needterminator, Table& t) {
  if (t.hdr.hdrlen < kHeaderMin) return damaged(t, "the header length is below 33 bytes");
  t.language = head.size() > kLanguageAt ? head[kLanguageAt] : 0;
  unsigned count = (t.hdr.hdrlen - kHeaderMin) / kDescSize;
  unsigned n = 0;
  while (n < count && kFieldsAt + n * kDescSize < head.size() &&
         head[kFieldsAt + n * kDescSize] != kTerminator)
    ++n;
  const std::size_t end = kFieldsAt + n * kDescSize;
  const bool terminated = end < head.size() && end < t.hdr.hdrlen && head[end] == kTerminator;
  if (needterminator && !terminated)
    return damaged(t, "the field list has no terminator inside the header");
  t.terminated = terminated;
  if (terminated) count = n;
  // Some writers end the list with no terminator, the header then 32 bytes
  // and whole descriptors: its last descriptor is a field as well.
  if (!terminated && t.hdr.hdrlen % kDescSize == 0) count = (t.hdr.hdrlen - kFieldsAt) / kDescSize;
  // Descriptors cut short by the end of the file: nothing unread is handed out.
  if (kFieldsAt + std::size_t{count} * kDescSize > head.size())
    return damaged(t, "the field list is cut short");
  t.descs.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    const std::uint8_t* p = head.data() + kFieldsAt + i * kDescSize;
    Desc d = descriptor(p, sizeof(DBFFIELD::name), static_cast<char>(p[kDescType]), p[kDescLength],
                        p[kDescDecimals]);
    std::memcpy(d.f.reserved, p + kDescFlags, sizeof d.f.reserved);
    d.flags = t.format == DBF_VFP ? d.f.reserved[0] : 0;
    t.descs.push_back(d);
  }
  return true;
}

// dBASE 7: 48-byte descriptors from 68 up to the terminator, names of up to
// 32 characters.
bool layout_dbase7(const Bytes& head, Table& t) {
  t.format = DBF_DBASE7;
  t.language = head.size() > kLanguageAt ? head[kLanguageAt] : 0;
  const std::size_t end = std::min<std::size_t>(head.size(), t.hdr.hdrlen);
  std::size_t at = kFields7At;
  while (at < end && head[at] != kTerminator) {
    if (at + kDesc7Size > end) return damaged(t, "the field list is cut short");
    const std::uint8_t* p = head.data() + at;
    t.descs.push_back(
        descriptor(p, kName7Size, static_cast<char>(p[kType7At]), p[kLength7At], p[kDecimals7At]));
    at += kDesc7Size;
  }
  if (at >= end) return damaged(t, "the field list has no terminator inside the header");
  // Kept now, with the header read: the name never needs a read of its own.
  std::memcpy(t.driver, head.data() + kDriverAt, kDriverSize - 1);
  return true;
}

// dBASE II: its own 8-byte header and 16-byte descriptors; the records
// start at 521 whatever the field count.
bool layout_dbase2(const Bytes& head, Table& t) {
  t.format = DBF_DBASE2;
  t.hdr.nrecs = le16(&head[kRecords2]);
  t.hdr.month = head[kMonth2];
  t.hdr.day = head[kDay2];
  t.hdr.year = head[kYear2];
  t.hdr.reclen = le16(&head[kRecordLength2]);
  t.hdr.hdrlen = static_cast<std::uint16_t>(kRecords2At);
  for (unsigned i = 0; i <= kFields2Max; ++i) {
    const std::size_t at = kFields2At + i * kDesc2Size;
    if (at < head.size() && head[at] == kTerminator) {
      t.terminated = true;
      break;
    }
    if (i == kFields2Max) break;
    if (at + kDesc2Size > head.size()) return damaged(t, "the field list is cut short");
    const std::uint8_t* p = head.data() + at;
    t.descs.push_back(
        descriptor(p, kName2Size, static_cast<char>(p[kType2At]), p[kLength2At], p[kDecimals2At]));
  }
  return true;
}

// Whether the terminator stands where dBASE III's layout puts it: right
// before the records, after whole 32-byte descriptors.
bool dbase3_terminated(const Bytes& head, const DBFHDR& hdr) {
  return hdr.hdrlen >= kHeaderMin && (hdr.hdrlen - kHeaderMin) % kDescSize == 0 &&
         head.size() >= hdr.hdrlen && head[hdr.hdrlen - 1u] == kTerminator;
}

// The header of the version's layout, read as far as the file holds it.
bool readlayout(int fd, const Version& v, Table& t) {
  const std::size_t want = v.layout == Layout::kDbase2OrFoxbase
                               ? std::max<std::size_t>(t.hdr.hdrlen, kRecords2At)
                               : t.hdr.hdrlen;
  Bytes head(std::max<std::size_t>(want, sizeof(DBFHDR)));
  readfault = 0;
  const std::size_t got = read_at(fd, 0, head.data(), head.size());
  head.resize(std::max(got, sizeof(DBFHDR)));
  t.format = v.format;
  switch (v.layout) {
    case Layout::kDbase3:
      return layout_dbase3(head, false, t);
    case Layout::kVfp:
      return layout_dbase3(head, true, t);
    case Layout::kDbase7:
      return layout_dbase7(head, t);
    case Layout::kDbase4OrDbase7:
      // 32 + 32n + 1 bytes ending at the terminator is dBASE IV; 68 + 48n + 1
      // is dBASE 7 (the two never coincide).
      if (dbase3_terminated(head, t.hdr)) return layout_dbase3(head, false, t);
      if (layout_dbase7(head, t)) return true;
      t.format = DBF_DBASE4;
      return damaged(t, "the field list fits neither dBASE IV's layout nor dBASE 7's");
    case Layout::kDbase2OrFoxbase:
      if (dbase3_terminated(head, t.hdr)) return layout_dbase3(head, false, t);
      return layout_dbase2(head, t);
  }
  return false;
}

// The state of a handle that is not open: nothing owned, nothing to read.
void clear_handle(DBFFILE* db) {
  db->fp = kNoFile;
  db->nfields = 0;
  db->tablefields = 0;
  db->fields = nullptr;
  db->recbuf = nullptr;
  db->format = DBF_DBASE3;
  db->language = 0;
  db->memoformat = DBF_MEMO_NONE;
  db->memostatus = DBF_OK;
  db->memoname = nullptr;
  db->memofp = kNoFile;
  db->more = nullptr;
  db->problem = "";
}

// Leaves dbfopen: everything taken so far is given back, the files closed.
std::int16_t refuse(DBFFILE* db, int fd, std::int16_t code) {
  pc::heap_free(db->fields);
  pc::heap_free(db->recbuf);
  pc::heap_free(db->more);
  pc::heap_free(db->memoname);
  if (db->memofp != kNoFile) pc::dos_close(db->memofp);
  pc::dos_close(fd);
  // What was found stays for the message: the format and what is damaged.
  const char* problem = db->problem;
  const std::uint8_t format = db->format;
  clear_handle(db);
  db->problem = problem;
  db->format = format;
  return code;
}

// Leaves dbfopen on a read of the table that the system refused: DBF_EREAD,
// with errno saying why (the closes must not change it).
std::int16_t refuse_read(DBFFILE* db, int fd, int why) {
  refuse(db, fd, DBF_EREAD);
  errno = why != 0 ? why : EIO;
  return DBF_EREAD;
}

// Whether a field's bytes point into the memo file: M everywhere; G and P
// (objects, pictures); B outside Visual FoxPro, where it is a double.
bool pointstomemo(char type, std::uint8_t format) {
  return type == 'M' || type == 'G' || type == 'P' || (type == 'B' && format != DBF_VFP);
}

// The memo file's name: the table's name as given, the suffix of its last
// part replaced (or added), in the case of the table's suffix.
char* memoname(const char* table, std::uint8_t memo) {
  const char* upper = memo == DBF_MEMO_FPT ? ".FPT" : ".DBT";
  const char* lower = memo == DBF_MEMO_FPT ? ".fpt" : ".dbt";
  const std::size_t len = std::strlen(table);
  std::size_t part = len;
  while (part > 0 && table[part - 1] != '/' && table[part - 1] != '\\') --part;
  std::size_t stem = len;
  for (std::size_t i = len; i > part; --i) {
    if (table[i - 1] == '.') {
      stem = i - 1;
      break;
    }
  }
  const bool small = stem + 1 < len && table[len - 1] >= 'a' && table[len - 1] <= 'z';
  auto* name = static_cast<char*>(pc::heap_alloc(stem + 5));
  if (name == nullptr) return nullptr;
  std::memcpy(name, table, stem);
  std::memcpy(name + stem, small ? lower : upper, 5);
  return name;
}

// Opens the memo file and reads its block size and length; a file that is
// not there, that the system will not open or read (or tell the length of),
// or whose block size is 0 is noted in memostatus, never a failure.
void openmemo(DBFFILE* db) {
  const int fd = pc::dos_open(db->memoname, pc::kOpenRead);
  // Only a name that reaches no file means none: a file the system will not
  // open (no permission, a loop of links, no handle left) is one that cannot
  // be read, and its memos are not taken for missing.
  if (fd < 0 && pc::dos_missing(errno)) {
    db->memostatus = DBF_ENOFILE;
    return;
  }
  if (fd < 0) {
    db->more->memoerror = errno != 0 ? errno : EIO;
    db->memostatus = DBF_EREAD;
    return;
  }
  std::array<std::uint8_t, kDbt4SizeAt + 2> head{};
  readfault = 0;
  const std::size_t got = read_at(fd, 0, head.data(), head.size());
  errno = 0;
  const long size = readfault == 0 ? pc::dos_seek(fd, 0, pc::kSeekEnd) : -1;
  // A refused read is no damage of the file, nor its end: every memo it
  // holds answers that it could not be read.
  if (size < 0) {
    db->more->memoerror = readfault != 0 ? readfault : errno != 0 ? errno : EIO;
    pc::dos_close(fd);
    db->memostatus = DBF_EREAD;
    return;
  }
  std::uint32_t block = kDbt3Block;
  if (db->memoformat == DBF_MEMO_DBT4) {
    block = got >= kDbt4SizeAt + 2 ? le16(&head[kDbt4SizeAt]) : 0;
  } else if (db->memoformat == DBF_MEMO_FPT) {
    block = got >= kFptSizeAt + 2
                ? static_cast<std::uint32_t>(head[kFptSizeAt] << 8 | head[kFptSizeAt + 1])
                : 0;
  }
  if (block == 0) {
    pc::dos_close(fd);
    db->memostatus = DBF_EDAMAGED;
    return;
  }
  db->memofp = fd;
  db->more->blocksize = block;
  db->more->memosize = static_cast<std::uint64_t>(size);
}

// The block a memo pointer names: 10 digits with blanks around them, or 32
// bits in Visual FoxPro; 0 for a blank pointer, -1 for a damaged one.
std::int64_t memoblock(const std::uint8_t* p, std::size_t n) {
  if (n == kPointer32) {
    // Four bytes are binary unless they read as blank digits.
    bool text = true;
    for (std::size_t i = 0; i < n; ++i)
      text = text && (p[i] == ' ' || (p[i] >= '0' && p[i] <= '9'));
    if (!text) return le32(p);
  }
  // A blank or a NUL, the only bytes that are 20h with bit 5 set.
  const auto blank = [](std::uint8_t b) { return (b | 0x20u) == 0x20u; };
  std::size_t i = 0;
  // Eight at a time first: most pointers are blank, the memo field empty.
  // A byte of w ^ kBlanks after the or is 0 where the byte is blank, so
  // its trailing zero bits count the blanks before the first other byte.
  constexpr std::uint64_t kBlanks = 0x2020202020202020u;
  for (std::uint64_t w = 0; i + sizeof w <= n; i += sizeof w) {
    std::memcpy(&w, p + i, sizeof w);
    const std::uint64_t other = (w | kBlanks) ^ kBlanks;
    if (other != 0) {
      i += static_cast<std::size_t>(std::countr_zero(other)) / 8;
      break;
    }
  }
  while (i < n && blank(p[i])) ++i;
  std::int64_t block = 0;
  for (; i < n && p[i] >= '0' && p[i] <= '9'; ++i) {
    if (block < std::numeric_limits<std::uint32_t>::max()) block = block * 10 + (p[i] - '0');
  }
  while (i < n && blank(p[i])) ++i;
  return i == n ? block : -1;
}

// dBASE III's memo: the bytes from the block up to 1Ah or the end of the
// file, at most size - 1 of them; -1 when the block lies past the end.
std::int32_t readdbt3(int fd, std::uint64_t at, char* buffer, std::uint32_t size) {
  std::uint32_t n = 0;
  while (n + 1 < size) {
    const std::size_t want = std::min<std::size_t>(kDbt3Block, size - 1 - n);
    const std::size_t got = read_at(fd, at + n, buffer + n, want);
    if (got == 0 && n == 0) return -1;
    const void* end = std::memchr(buffer + n, kMemoEnd, got);
    if (end != nullptr) {
      n = static_cast<std::uint32_t>(static_cast<const char*>(end) - buffer);
      break;
    }
    n += static_cast<std::uint32_t>(got);
    if (got < want) break;
  }
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// dBASE III's memo's length: its bytes from the block up to 1Ah or the end
// of the file; -1 when the block lies past the end.
std::int64_t dbt3length(int fd, std::uint64_t at) {
  std::array<char, kDbt3Block> chunk{};
  std::int64_t n = 0;
  for (;;) {
    const std::size_t got =
        read_at(fd, at + static_cast<std::uint64_t>(n), chunk.data(), chunk.size());
    if (got == 0 && n == 0) return -1;
    const void* end = std::memchr(chunk.data(), kMemoEnd, got);
    if (end != nullptr) return n + (static_cast<const char*>(end) - chunk.data());
    n += static_cast<std::int64_t>(got);
    if (got < chunk.size()) return n;
  }
}

// A memo behind a block header of the given length: at most size - 1 of its
// bytes; -1 when its length runs past the end of the file, or the file
// holds fewer bytes than are read.
std::int32_t readblock(const DBFFILE* db, std::uint64_t at, std::uint32_t length, char* buffer,
                       std::uint32_t size) {
  if (at + length > db->more->memosize) return -1;
  const std::uint32_t n = std::min(length, size - 1);
  if (read_at(db->memofp, at, buffer, n) != n) return -1;
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// The visible field index (from 1), or null.
const DBFFIELD* fieldat(const DBFFILE* db, int16_t index) {
  if (db->fields == nullptr || index < 1 || index > db->nfields) return nullptr;
  return &db->fields[index - 1];
}

// The field's bit among the table's null flags (Visual FoxPro) in one of
// the reader's arrays of them (its null bits or its length bits), or -1
// when it has none. Asked of every field of every record: a table without
// null flags is told at once.
std::int16_t flagbitof(const DBFFILE* db, int16_t index, std::int16_t* DBFMORE::*bits) {
  if (db->more == nullptr || db->more->nullbytes == 0 || fieldat(db, index) == nullptr) return -1;
  const std::int16_t bit = (db->more->*bits)[index - 1];
  return bit >= 0 && static_cast<std::uint32_t>(bit / 8) < db->more->nullbytes ? bit : -1;
}

std::int16_t nullbitof(const DBFFILE* db, int16_t index) {
  return flagbitof(db, index, &DBFMORE::nullbits);
}

// Whether the flag bit (from flagbitof; -1 for none) is set in the current
// record.
int flagset(const DBFFILE* db, std::int16_t bit) {
  if (bit < 0) return 0;
  const std::size_t at = db->more->nulloffset + static_cast<std::uint32_t>(bit / 8);
  if (at >= db->hdr.reclen) return 0;
  return (db->recbuf[at] >> (bit % 8)) & 1;
}

// FoxPro and Clipper keep the high byte of a character field longer than
// 255 bytes in its decimal count. Each C field with decimals is read so,
// all of them or none: only when the record length then equals the
// deletion flag and the fields (otherwise a C field of 8 with decimals 2
// is 8 bytes long, as the record length proves).
constexpr unsigned kLongStep = 256;

std::uint32_t wholelength(const DBFFIELD& f, bool longtext) {
  return f.len + (longtext && f.type == 'C' ? kLongStep * f.dec : 0u);
}

bool fitsrecord(const Table& t, bool longtext) {
  std::uint32_t sum = kFirstField;
  for (const Desc& d : t.descs) sum += wholelength(d.f, longtext);
  return sum == t.hdr.reclen;
}

bool longcharacters(const Table& t) {
  if (t.format == DBF_DBASE2 || t.format == DBF_DBASE7) return false;
  const bool any = std::any_of(t.descs.begin(), t.descs.end(),
                               [](const Desc& d) { return d.f.type == 'C' && d.f.dec > 0; });
  return any && fitsrecord(t, true);
}

// The field's whole bytes in the record, clipped to the record.
std::size_t wholebytes(const DBFFILE* db, const DBFFIELD& f) {
  // dbfopen keeps every field inside the record; the clip also holds when a
  // caller has changed a descriptor in the handle since.
  const std::size_t reclen = db->hdr.reclen;
  const bool longtext = db->more != nullptr && db->more->longtext;
  return f.data < reclen ? std::min<std::size_t>(wholelength(f, longtext), reclen - f.data) : 0;
}

// The field's bytes that dbffield and dbfraw deliver: the first 255 of them.
std::size_t fieldbytes(const DBFFILE* db, const DBFFIELD& f) {
  return std::min(wholebytes(db, f), kTextSize - 1);
}

// Copies the field's bytes of the current record and a NUL into buffer
// (an empty text for an index out of range); the field, or null, and the
// number of bytes in *n when n is given.
const DBFFIELD* copyfield(const DBFFILE* db, int16_t index, char* buffer, std::size_t* n) {
  buffer[0] = '\0';
  if (n != nullptr) *n = 0;
  const DBFFIELD* f = fieldat(db, index);
  if (f == nullptr) return nullptr;
  const std::size_t len = fieldbytes(db, *f);
  if (len > 0) std::memcpy(buffer, db->recbuf + f->data, len);
  buffer[len] = '\0';
  if (n != nullptr) *n = len;
  return f;
}

// Visual FoxPro's hidden field and the null bits of the visible ones,
// numbered as Visual FoxPro numbers them: a bit for each nullable field,
// then one for the length of each V or Q field.
void flagbits(const std::vector<Desc>& descs, const std::vector<std::uint32_t>& offsets,
              DBFMORE* more) {
  std::int16_t bit = 0;
  std::size_t visible = 0;
  for (std::size_t i = 0; i < descs.size(); ++i) {
    const Desc& d = descs[i];
    if ((d.flags & kFlagSystem) != 0) {
      if (d.f.type == kNullFlagsType && more->nullbytes == 0) {
        more->nulloffset = offsets[i];
        more->nullbytes = d.f.len;
      }
      continue;
    }
    more->nullbits[visible] = -1;
    more->lenbits[visible] = -1;
    if ((d.flags & kFlagNullable) != 0) more->nullbits[visible] = bit++;
    if (d.f.type == 'V' || d.f.type == 'Q') more->lenbits[visible] = bit++;
    ++visible;
  }
}

// dbfopen once the table file is open: its header, layout, buffers and
// memo file.
std::int16_t readtable(DBFFILE* db, int fd) {
  DBFHDR hdr{};
  const long got = read_full(fd, &hdr, sizeof hdr);
  // A read the system refuses says nothing of what the file holds: neither
  // no table nor a damaged one (a directory never opens).
  if (got < 0) return refuse_read(db, fd, errno);
  db->hdr = hdr;
  if (static_cast<std::size_t>(got) < sizeof hdr) return refuse(db, fd, DBF_ENOTDBF);
  const auto v = std::find_if(kVersions.begin(), kVersions.end(),
                              [&](const Version& k) { return k.byte == hdr.version; });
  // A first byte no dBASE or FoxPro writes is no table; from here on the
  // version is known, and what does not fit its layout is damage.
  if (v == kVersions.end()) return refuse(db, fd, DBF_ENOTDBF);
  Table t;
  t.hdr = hdr;
  const bool laidout = readlayout(fd, *v, t);
  // Nor does a header whose rest the system will not read look damaged.
  if (readfault != 0) return refuse_read(db, fd, readfault);
  db->hdr = t.hdr;
  db->format = t.format;
  // A last-update month of 0 marks no table, as it always has; only a
  // dBASE II table whose list ends at its terminator and whose fields fill
  // its records exactly may have one (some writers leave the date 00 00 00).
  if (t.hdr.month == 0 &&
      !(laidout && t.format == DBF_DBASE2 && t.terminated && fitsrecord(t, false)))
    return refuse(db, fd, DBF_ENOTDBF);
  if (!laidout) {
    db->problem = t.problem;
    return refuse(db, fd, DBF_EDAMAGED);
  }

  // Each field starts where the one before ends, the first after the
  // deletion flag, hidden fields included; a long character field by its
  // whole length.
  const bool longtext = longcharacters(t);
  std::vector<std::uint32_t> offsets(t.descs.size());
  std::uint32_t offset = kFirstField;
  std::size_t visible = 0;
  for (std::size_t i = 0; i < t.descs.size(); ++i) {
    offsets[i] = offset;
    offset += wholelength(t.descs[i].f, longtext);
    if ((t.descs[i].flags & kFlagSystem) == 0) ++visible;
  }
  // Fields running past the record length: refused, so nothing is ever
  // read outside the record buffer.
  if (!t.descs.empty() && offset > t.hdr.reclen) {
    db->problem = "the fields run past the record length";
    return refuse(db, fd, DBF_EDAMAGED);
  }

  // No fields need no descriptor array (and no allocation that could fail).
  if (visible > 0) {
    db->fields = static_cast<DBFFIELD*>(pc::heap_alloc(visible * kDescSize));
    if (!db->fields) return refuse(db, fd, DBF_ENOMEM);
  }
  // A record length of 0 (possible only without fields) still takes one byte.
  const std::size_t bufbytes = std::max<std::size_t>(t.hdr.reclen, 1);
  db->recbuf = static_cast<std::uint8_t*>(pc::heap_alloc(bufbytes));
  if (!db->recbuf) return refuse(db, fd, DBF_ENOMEM);
  // Until the first record is loaded the buffer reads as a blank record.
  std::memset(db->recbuf, kBlank, bufbytes);
  // The block: the reader's part, then the null and length bits and the
  // names of the visible fields.
  const std::size_t nullsat = sizeof(DBFMORE);
  const std::size_t lenbitsat = nullsat + visible * sizeof(std::int16_t);
  const std::size_t namesat = lenbitsat + visible * sizeof(std::int16_t);
  const std::size_t morebytes = namesat + visible * kLongNameSize;
  db->more = static_cast<DBFMORE*>(pc::heap_alloc(morebytes));
  if (!db->more) return refuse(db, fd, DBF_ENOMEM);
  auto* block = reinterpret_cast<std::uint8_t*>(db->more);
  *db->more = DBFMORE{0,
                      0,
                      0,
                      0,
                      0,
                      longtext,
                      reinterpret_cast<std::int16_t*>(block + nullsat),
                      reinterpret_cast<std::int16_t*>(block + lenbitsat),
                      reinterpret_cast<char(*)[kLongNameSize]>(block + namesat),
                      {}};
  std::memcpy(db->more->driver, t.driver, kDriverSize);
  static_assert(sizeof(DBFMORE) % alignof(std::int16_t) == 0);

  bool memo = false;
  for (std::size_t i = 0, k = 0; i < t.descs.size(); ++i) {
    const Desc& d = t.descs[i];
    if ((d.flags & kFlagSystem) != 0) continue;
    db->fields[k] = d.f;
    db->fields[k].data = offsets[i];
    std::memcpy(db->more->names[k], d.name, kLongNameSize);
    memo = memo || pointstomemo(d.f.type, t.format);
    ++k;
  }
  flagbits(t.descs, offsets, db->more);

  db->fp = fd;
  db->nfields = static_cast<std::uint8_t>(std::min<std::size_t>(visible, kFieldsMax));
  db->tablefields = static_cast<std::uint16_t>(visible);
  db->language = t.language;
  if (memo) {
    db->memoformat = v->memo;
    db->memoname = memoname(db->name, v->memo);
    if (!db->memoname) return refuse(db, fd, DBF_ENOMEM);
    openmemo(db);
  }
  return DBF_OK;
}

}  // namespace

extern "C" {

int16_t dbfopen(DBFFILE* db) {
  clear_handle(db);
  db->hdr = DBFHDR{};
  // A name that does not end inside its bytes is no name we can open.
  if (std::memchr(db->name, '\0', kFileNameSize) == nullptr) return DBF_ENOFILE;

  // Read-only: nothing is ever written, and a read-only table converts too.
  int fd = -1;
  try {
    fd = pc::dos_open(db->name, pc::kOpenRead);
  } catch (const std::bad_alloc&) {
    return DBF_ENOMEM;  // no host memory for the name: nothing was opened
  }
  if (fd < 0) return DBF_ENOFILE;

  // The field list and the reader's own part take host memory as well;
  // without it the table is refused like any want of memory.
  try {
    return readtable(db, fd);
  } catch (const std::bad_alloc&) {
    return refuse(db, fd, DBF_ENOMEM);
  }
}

int16_t dbfgoto(DBFFILE* db, uint32_t number) {
  if (!db->recbuf || number == 0 || number > db->hdr.nrecs) return DBF_ERANGE;
  const std::size_t reclen = db->hdr.reclen;
  // In 64 bits: record 2^32 - 1 of 65535 bytes lies far past any 32-bit wrap.
  const std::uint64_t at = db->hdr.hdrlen + std::uint64_t{number - 1} * reclen;
  std::size_t have = 0;
  // An offset no file reaches lies past the end: the table is cut short.
  std::int16_t code = DBF_ESHORT;
  if (at <= static_cast<std::uint64_t>(std::numeric_limits<long>::max())) {
    const long pos = static_cast<long>(at);
    const long got =
        pc::dos_seek(db->fp, pos, pc::kSeekSet) == pos ? read_full(db->fp, db->recbuf, reclen) : -1;
    if (got >= 0) have = static_cast<std::size_t>(got);
    code = got < 0 ? DBF_EREAD : have < reclen ? DBF_ESHORT : DBF_OK;
  }
  // The bytes of a record that the file does not hold (cut short, wholly
  // beyond the end, or not read) read as spaces: blank fields, never the
  // last record's.
  if (have < reclen) {
    const int why = errno;
    std::memset(db->recbuf + have, kBlank, reclen - have);
    errno = why;
  }
  return code;
}

char dbffield(DBFFILE* db, int16_t index, char* buffer) {
  const DBFFIELD* f = copyfield(db, index, buffer, nullptr);
  return f != nullptr ? f->type : 0;
}

int dbfraw(DBFFILE* db, int16_t index, char* buffer) {
  std::size_t n = 0;
  copyfield(db, index, buffer, &n);
  return static_cast<int>(n);
}

int dbfspan(const DBFFILE* db, int16_t index, uint32_t* offset) {
  *offset = 0;
  const DBFFIELD* f = fieldat(db, index);
  if (f == nullptr || db->recbuf == nullptr) return 0;
  const std::size_t n = fieldbytes(db, *f);
  if (n > 0) *offset = f->data;
  return static_cast<int>(n);
}

int dbflength(const DBFFILE* db, int16_t index) {
  const DBFFIELD* f = fieldat(db, index);
  return f != nullptr && db->recbuf != nullptr ? static_cast<int>(wholebytes(db, *f)) : 0;
}

int dbffieldname(const DBFFILE* db, int16_t index, char* buffer) {
  buffer[0] = '\0';
  if (fieldat(db, index) == nullptr || db->more == nullptr) return 0;
  const char* name = db->more->names[index - 1];
  const std::size_t n = strnlen(name, kLongNameMax);
  std::memcpy(buffer, name, n);
  buffer[n] = '\0';
  return static_cast<int>(n);
}

int dbfisnull(const DBFFILE* db, int16_t index) {
  return flagset(db, nullbitof(db, index));
}

int dbflenbit(const DBFFILE* db, int16_t index) {
  return flagset(db, flagbitof(db, index, &DBFMORE::lenbits));
}

int dbfnullable(const DBFFILE* db, int16_t index) {
  return nullbitof(db, index) >= 0 ? 1 : 0;
}

namespace {

// Where the current record's memo of field `index` lies in the memo file
// (*at, and 1), or why there is none to read: 0 for no memo (the field
// points at none, or is no memo field), or the code dbfmemo returns.
std::int32_t memoat(DBFFILE* db, std::int16_t index, std::uint64_t* at) {
  const DBFFIELD* f = fieldat(db, index);
  if (f == nullptr || !pointstomemo(f->type, db->format)) return 0;
  const std::int64_t block = memoblock(db->recbuf + f->data, fieldbytes(db, *f));
  if (block == 0) return 0;
  if (block < 0) return DBF_MEMO_DAMAGED;
  if (db->memofp == kNoFile && db->memostatus == DBF_EREAD) {
    errno = db->more->memoerror;
    return DBF_MEMO_EREAD;
  }
  if (db->memofp == kNoFile)
    return db->memostatus == DBF_ENOFILE ? DBF_MEMO_NOFILE : DBF_MEMO_DAMAGED;
  *at = static_cast<std::uint64_t>(block) * db->more->blocksize;
  return 1;
}

}  // namespace

int32_t dbfmemo(DBFFILE* db, int16_t index, char* buffer, uint32_t size) {
  if (size == 0) return 0;
  buffer[0] = '\0';
  std::uint64_t at = 0;
  if (const std::int32_t none = memoat(db, index, &at); none <= 0) return none;
  std::int32_t n = -1;
  readfault = 0;
  if (db->memoformat == DBF_MEMO_DBT3) {
    n = readdbt3(db->memofp, at, buffer, size);
  } else {
    std::array<std::uint8_t, kBlockHead> head{};
    if (read_at(db->memofp, at, head.data(), head.size()) != head.size()) {
      n = -1;
    } else if (db->memoformat == DBF_MEMO_FPT) {
      n = readblock(db, at + kBlockHead, be32(&head[kBlockLengthAt]), buffer, size);
    } else if (std::equal(kDbt4Mark.begin(), kDbt4Mark.end(), head.begin())) {
      // The length counts the block header too.
      const std::uint32_t length = le32(&head[kBlockLengthAt]);
      if (length >= kBlockHead)
        n = readblock(db, at + kBlockHead, length - kBlockHead, buffer, size);
    } else {
      // A block without its header holds a memo as dBASE III writes it.
      n = readdbt3(db->memofp, at, buffer, size);
    }
  }
  // A read the system refused is no damage of the file, and part of a memo
  // is no memo.
  if (readfault != 0) {
    buffer[0] = '\0';
    errno = readfault;
    return DBF_MEMO_EREAD;
  }
  if (n < 0) {
    buffer[0] = '\0';
    return DBF_MEMO_DAMAGED;
  }
  return n;
}

int64_t dbfmemolen(DBFFILE* db, int16_t index) {
  std::uint64_t at = 0;
  if (const std::int32_t none = memoat(db, index, &at); none <= 0) return none;
  readfault = 0;
  std::int64_t n = -1;
  // A length behind a block header, when the file holds that many bytes.
  const auto within = [db](std::uint64_t from, std::uint32_t length) -> std::int64_t {
    return from + length <= db->more->memosize ? std::int64_t{length} : -1;
  };
  std::array<std::uint8_t, kBlockHead> head{};
  if (db->memoformat == DBF_MEMO_DBT3) {
    n = dbt3length(db->memofp, at);
  } else if (read_at(db->memofp, at, head.data(), head.size()) != head.size()) {
    n = -1;
  } else if (db->memoformat == DBF_MEMO_FPT) {
    n = within(at + kBlockHead, be32(&head[kBlockLengthAt]));
  } else if (std::equal(kDbt4Mark.begin(), kDbt4Mark.end(), head.begin())) {
    const std::uint32_t length = le32(&head[kBlockLengthAt]);
    if (length >= kBlockHead) n = within(at + kBlockHead, length - kBlockHead);
  } else {
    n = dbt3length(db->memofp, at);
  }
  if (readfault != 0) {
    errno = readfault;
    return DBF_MEMO_EREAD;
  }
  return n < 0 ? std::int64_t{DBF_MEMO_DAMAGED} : n;
}

int16_t dbflang(DBFFILE* db, DBFLANG* out) {
  *out = DBFLANG{};
  if (db->recbuf == nullptr || db->more == nullptr) return DBF_ERANGE;
  // Both as dbfopen read them by the table's layout (dBASE II has no byte).
  out->id = db->language;
  std::memcpy(out->driver, db->more->driver, kDriverSize);
  return DBF_OK;
}

const char* dbfversion(const DBFFILE* db) {
  return db->format < kFormatNames.size() ? kFormatNames[db->format] : "dBASE";
}

const char* dbfproblem(const DBFFILE* db) {
  return db->problem != nullptr ? db->problem : "";
}

int dbfclose(DBFFILE* db) {
  // A handle dbfopen never opened (zeroed, its fp 0) or one closed already
  // owns nothing: its numbers name no file of its own, and nothing is
  // closed or given back. Every open handle has the reader's part.
  if (db->more == nullptr) {
    errno = EBADF;
    return -1;
  }
  pc::heap_free(db->fields);
  pc::heap_free(db->recbuf);
  pc::heap_free(db->more);
  pc::heap_free(db->memoname);
  if (db->memofp != kNoFile) pc::dos_close(db->memofp);
  const int rc = db->fp != kNoFile ? pc::dos_close(db->fp) : -1;
  clear_handle(db);
  return rc == 0 ? 0 : -1;
}

}  // extern "C"
