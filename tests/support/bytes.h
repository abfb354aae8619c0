// tests/support/bytes.h: bytes as the tests write and read them: hexadecimal
// text both ways, little-endian words, and worksheet records: one record's
// file image built from its opcode and body, the BOF and EOF records the
// library writes, and a file's records listed one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tabsheet_test {

// Bytes as hexadecimal text, two digits a byte, `sep` between bytes.
inline std::string hex(std::string_view bytes, std::string_view sep = "", bool upper = false) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string s;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (i > 0) s += sep;
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

inline std::string hex(const std::uint8_t* p, std::size_t n, std::string_view sep = "",
                       bool upper = false) {
  return hex(std::string_view(reinterpret_cast<const char*>(p), n), sep, upper);
}

// "0F 00 0A 00" into its bytes; blanks and line ends between bytes are free.
inline std::vector<std::uint8_t> unhex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                   : -1;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return out;
}

// The 16-bit little-endian word at `at`.
inline unsigned word(std::string_view bytes, std::size_t at) {
  return static_cast<unsigned>(static_cast<unsigned char>(bytes[at]) |
                               static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Little-endian patches of a file's bytes.
inline void put16(std::string& b, std::size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8 & 0xFF);
}
inline void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// ---- Worksheet records

inline constexpr std::size_t kRecordHeader = 4;  // the opcode and the body's length

// One record's file image: opcode, length, body; Bytes is std::string or a
// vector of bytes.
template <class Bytes>
Bytes record(std::uint16_t opcode, const Bytes& body) {
  using Byte = typename Bytes::value_type;
  Bytes r;
  r.reserve(kRecordHeader + body.size());
  for (const unsigned v : {unsigned{opcode}, static_cast<unsigned>(body.size())}) {
    r.push_back(static_cast<Byte>(v & 0xFF));
    r.push_back(static_cast<Byte>(v >> 8 & 0xFF));
  }
  r.insert(r.end(), body.begin(), body.end());
  return r;
}

// The release 1A BOF record and the EOF record.
inline const std::string kBofRecord("\x00\x00\x02\x00\x04\x04", 6);
inline const std::string kEofRecord("\x01\x00\x00\x00", 4);

// One record as it stands in a file: where it starts, its header, and as
// much of its body as the file holds.
struct Record {
  std::size_t at;
  unsigned opcode;
  unsigned length;
  std::string_view body;  // shorter than length where the file is cut short

  std::size_t end() const { return at + kRecordHeader + length; }
};

// The records of a file, from its start while a whole header is left; the
// last one's body may be cut short.
inline std::vector<Record> records(std::string_view file) {
  std::vector<Record> out;
  for (std::size_t at = 0; at + kRecordHeader <= file.size();) {
    const unsigned length = word(file, at + 2);
    out.push_back({at, word(file, at), length, file.substr(at + kRecordHeader, length)});
    at = out.back().end();
  }
  return out;
}

}  // namespace tabsheet_test
