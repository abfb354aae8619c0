// dbf/layout.h: the layouts of the files the reader reads, each once, as a
// table of offset, size in bytes and meaning: the table's header and field
// descriptors in each version's layout, and the memo files' headers and
// blocks. The reader (dbf.cpp, dbfvalue.cpp) names the offsets only by the
// constants these tables list, and each table is checked to run from 0
// without a gap or an overlap. Integers are little-endian unless a table
// says otherwise. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"

namespace dbf::layout {

struct Part {
  unsigned at;
  unsigned size;
  const char* meaning;
};

// The parts follow each other from offset 0, each where the one before it
// ends.
template <std::size_t N>
constexpr bool gapless(const Part (&parts)[N]) {
  unsigned at = 0;
  for (const Part& p : parts) {
    if (p.at != at) return false;
    at += p.size;
  }
  return true;
}
template <std::size_t N>
constexpr unsigned size_of(const Part (&parts)[N]) {
  return parts[N - 1].at + parts[N - 1].size;
}

// A field list ends at this byte (where a layout has one).
inline constexpr std::uint8_t kTerminator = 0x0D;

// ---- dBASE III, IV, 5, FoxBASE, FoxPro and Visual FoxPro: the table's
// 32-byte header. The descriptors follow it, then the terminator; Visual
// FoxPro (and FoxPro as some writers make it) keeps a 263-byte backlink
// behind that, counted in the header length. The first 12 bytes are read
// into DBFHDR as they stand.
inline constexpr unsigned kVersion = 0;
inline constexpr unsigned kYear = 1;
inline constexpr unsigned kMonth = 2;
inline constexpr unsigned kDay = 3;
inline constexpr unsigned kRecords = 4;
inline constexpr unsigned kHeaderLength = 8;
inline constexpr unsigned kRecordLength = 10;
inline constexpr unsigned kReserved12 = 12;
inline constexpr unsigned kLanguageAt = 29;
inline constexpr Part kHeader[] = {
    {kVersion, 1, "the version byte: 03h, 83h, 30h, ... (kVersions in dbf.cpp)"},
    {kYear, 1, "last update: the year less 1900"},
    {kMonth, 1, "the month"},
    {kDay, 1, "the day"},
    {kRecords, 4, "the record count"},
    {kHeaderLength, 2, "the header length: header, descriptors, terminator, backlink"},
    {kRecordLength, 2, "the record length, the deletion flag included"},
    {kReserved12, 17, "not read: dBASE IV's transaction flags, the table flags at 28"},
    {kLanguageAt, 1, "the language driver byte (cplangid)"},
    {30, 2, "reserved"},
};
static_assert(gapless(kHeader));
inline constexpr unsigned kFieldsAt = size_of(kHeader);  // the first descriptor
static_assert(kFieldsAt == 32);
static_assert(sizeof(DBFHDR) == kReserved12);
static_assert(offsetof(DBFHDR, version) == kVersion && offsetof(DBFHDR, year) == kYear &&
              offsetof(DBFHDR, month) == kMonth && offsetof(DBFHDR, day) == kDay &&
              offsetof(DBFHDR, nrecs) == kRecords && offsetof(DBFHDR, hdrlen) == kHeaderLength &&
              offsetof(DBFHDR, reclen) == kRecordLength);

// Its 32-byte field descriptor, read into DBFFIELD as it stands.
inline constexpr unsigned kDescName = 0;
inline constexpr unsigned kDescType = 11;
inline constexpr unsigned kDescData = 12;
inline constexpr unsigned kDescLength = 16;
inline constexpr unsigned kDescDecimals = 17;
inline constexpr unsigned kDescFlags = 18;
inline constexpr Part kDescriptor[] = {
    {kDescName, 11, "the name, NUL-padded (10 characters and a NUL)"},
    {kDescType, 1, "the type letter: C, N, F, D, L, M, ..."},
    {kDescData, 4, "the field's offset in the record (FoxPro), else reserved"},
    {kDescLength, 1, "the length in bytes"},
    {kDescDecimals, 1, "the decimals (of a long C field: the high byte of its length)"},
    {kDescFlags, 1, "Visual FoxPro's field flags: 01h system, 02h nullable, 04h binary"},
    {19, 13, "reserved: Visual FoxPro's autoincrement, dBASE IV's index flag"},
};
static_assert(gapless(kDescriptor));
inline constexpr unsigned kDescSize = size_of(kDescriptor);
static_assert(sizeof(DBFFIELD) == kDescSize);
static_assert(offsetof(DBFFIELD, name) == kDescName && offsetof(DBFFIELD, type) == kDescType &&
              offsetof(DBFFIELD, data) == kDescData && offsetof(DBFFIELD, len) == kDescLength &&
              offsetof(DBFFIELD, dec) == kDescDecimals &&
              offsetof(DBFFIELD, reserved) == kDescFlags);
// Visual FoxPro's field flags.
inline constexpr std::uint8_t kFlagSystem = 0x01;  // hidden: _NullFlags
inline constexpr std::uint8_t kFlagNullable = 0x02;
inline constexpr std::uint8_t kFlagBinary = 0x04;  // C and M fields of bytes, not text
// The smallest header: no descriptor, and the terminator.
inline constexpr unsigned kHeaderMin = kFieldsAt + 1;

// ---- dBASE 7: a 68-byte header, then 48-byte descriptors up to the
// terminator.
inline constexpr unsigned kDriverAt = kFieldsAt;
inline constexpr Part kHeader7[] = {
    {kVersion, kFieldsAt, "as dBASE III's header"},
    {kDriverAt, 32, "the language driver's name, NUL-padded (cplangname)"},
    {64, 4, "reserved"},
};
static_assert(gapless(kHeader7));
inline constexpr unsigned kFields7At = size_of(kHeader7);
static_assert(kFields7At == 68);

inline constexpr unsigned kName7Size = 32;
inline constexpr unsigned kType7At = kName7Size;
inline constexpr unsigned kLength7At = kType7At + 1;
inline constexpr unsigned kDecimals7At = kLength7At + 1;
inline constexpr Part kDescriptor7[] = {
    {0, kName7Size, "the name, NUL-padded"},
    {kType7At, 1, "the type letter: C, N, F, D, L, M, B, @, I, +, O, ..."},
    {kLength7At, 1, "the length in bytes"},
    {kDecimals7At, 1, "the decimals"},
    {35, 2, "reserved"},
    {37, 1, "the production index flag"},
    {38, 2, "reserved"},
    {40, 4, "the next autoincrement value"},
    {44, 4, "reserved"},
};
static_assert(gapless(kDescriptor7));
inline constexpr unsigned kDesc7Size = size_of(kDescriptor7);
static_assert(kDesc7Size == 48);

// ---- dBASE II: an 8-byte header, room for 32 descriptors of 16 bytes (the
// list ended by the terminator when shorter) and a terminator behind them;
// the records start right after, at 521, whatever the field count.
inline constexpr unsigned kRecords2 = 1;
inline constexpr unsigned kMonth2 = 3;
inline constexpr unsigned kDay2 = 4;
inline constexpr unsigned kYear2 = 5;
inline constexpr unsigned kRecordLength2 = 6;
inline constexpr unsigned kFields2At = 8;
inline constexpr unsigned kFields2Max = 32;
inline constexpr unsigned kName2Size = 11;
inline constexpr unsigned kType2At = kName2Size;
inline constexpr unsigned kLength2At = kType2At + 1;
inline constexpr unsigned kDecimals2At = kLength2At + 3;
inline constexpr Part kDescriptor2[] = {
    {0, kName2Size, "the name, NUL-padded"}, {kType2At, 1, "the type letter: C, N, L"},
    {kLength2At, 1, "the length in bytes"},  {13, 2, "the field's address in memory (not read)"},
    {kDecimals2At, 1, "the decimals"},
};
static_assert(gapless(kDescriptor2));
inline constexpr unsigned kDesc2Size = size_of(kDescriptor2);
static_assert(kDesc2Size == 16);
inline constexpr Part kHeader2[] = {
    {kVersion, 1, "the version byte, 02h"},
    {kRecords2, 2, "the record count"},
    {kMonth2, 1, "last update: the month"},
    {kDay2, 1, "the day"},
    {kYear2, 1, "the year less 1900"},
    {kRecordLength2, 2, "the record length, the deletion flag included"},
    {kFields2At, kFields2Max* kDesc2Size, "the descriptors"},
    {kFields2At + kFields2Max * kDesc2Size, 1, "the terminator after 32 descriptors"},
};
static_assert(gapless(kHeader2));
inline constexpr unsigned kRecords2At = size_of(kHeader2);
static_assert(kRecords2At == 521);

// ---- Memo files. dBASE III's .DBT: 512-byte blocks, block 0 the header
// (the next free block in its first 4 bytes); each memo ends at 1Ah.
inline constexpr std::uint32_t kDbt3Block = 512;
inline constexpr std::uint8_t kMemoEnd = 0x1A;
// dBASE IV's .DBT: the block size in its header, and a header before each
// memo.
inline constexpr unsigned kDbt4SizeAt = 20;
inline constexpr Part kDbt4Header[] = {
    {0, 4, "the next free block"},
    {4, 16, "not read (the table's name among them)"},
    {kDbt4SizeAt, 2, "the block size in bytes"},
};
static_assert(gapless(kDbt4Header));
inline constexpr unsigned kBlockLengthAt = 4;
inline constexpr Part kDbt4Block[] = {
    {0, 4, "the mark FF FF 08 00"},
    {kBlockLengthAt, 4, "the memo's length, this header's 8 bytes included"},
};
static_assert(gapless(kDbt4Block));
// FoxPro's .FPT: big-endian numbers; the block size in its header, a
// header before each memo.
inline constexpr unsigned kFptSizeAt = 6;
inline constexpr Part kFptHeader[] = {
    {0, 4, "the next free block (big-endian)"},
    {4, 2, "reserved"},
    {kFptSizeAt, 2, "the block size in bytes (big-endian)"},
};
static_assert(gapless(kFptHeader));
inline constexpr Part kFptBlock[] = {
    {0, 4, "the memo's type: 0 picture, 1 text, 2 object (big-endian)"},
    {kBlockLengthAt, 4, "the memo's length, this header not included (big-endian)"},
};
static_assert(gapless(kFptBlock));
inline constexpr unsigned kBlockHead = size_of(kDbt4Block);
static_assert(size_of(kFptBlock) == kBlockHead);

}  // namespace dbf::layout
