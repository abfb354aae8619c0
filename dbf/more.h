// dbf/more.h: the reader's own part of an open handle (DBFFILE's more),
// shared by the reader's files so that a look at it (has the table null
// flags?) costs no call. Not part of the public interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dbf/dbf.h"
#include "dbf/layout.h"

// A field's whole name: 11 characters in most layouts, 32 in dBASE 7's.
inline constexpr std::size_t kLongNameMax = 32;
inline constexpr std::size_t kLongNameSize = kLongNameMax + 1;
static_assert(kLongNameMax == dbf::layout::kName7Size);
// dBASE 7's language driver name: 32 bytes, and a NUL.
inline constexpr std::size_t kDriverSize = sizeof(DBFLANG::driver);

// The reader's own part of an open handle, in one heap block with its two
// arrays behind it: each visible field's null bit (or -1) and whole name.
struct DBFMORE {
  std::uint32_t nulloffset;  // _NullFlags' place in recbuf (0: the table has none)
  std::uint32_t nullbytes;
  std::uint32_t blocksize;  // the memo file's block size
  std::uint64_t memosize;   // and its length in bytes
  int memoerror;            // errno of a read of the memo file refused at open (0: none)
  bool longtext;            // C fields with decimals are long ones (wholelength)
  std::int16_t* nullbits;
  std::int16_t* lenbits;  // the length bit of each V or Q field (or -1)
  char (*names)[kLongNameSize];
  char driver[kDriverSize];  // dBASE 7's language driver name, NUL-ended ("" for the others)
};
