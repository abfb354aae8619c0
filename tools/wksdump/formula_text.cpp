// tools/wksdump/formula_text.cpp: rebuilds 1-2-3 formula text from the
// postfix code of an encoded formula. The code is walked once with a stack of
// rebuilt operands; each operator joins its operands' texts and notes which
// operators stay open at the text's left and right edges, so that it knows
// where an operand must be put in parentheses to keep its grouping.
#include "tools/wksdump/formula_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <system_error>
#include <vector>

#include "wks/wks.h"

namespace wksdump {
namespace {

// Binding levels of the formula grammar, loosest first; an operand that is a
// literal, a reference, a call or a parenthesised expression binds tightest.
constexpr int kLevelAndOr = 1;    // #AND# #OR#, left-associative
constexpr int kLevelNot = 2;      // prefix #NOT#
constexpr int kLevelCompare = 3;  // = <> <= >= < >, not associative
constexpr int kLevelAdd = 4;      // + - &, left-associative
constexpr int kLevelMul = 5;      // * /, left-associative
constexpr int kLevelPrefix = 6;   // prefix - and +
constexpr int kLevelExp = 7;      // ^, right-associative
constexpr int kLevelAtom = 8;

constexpr bool left_assoc(int level) {
  return level == kLevelAndOr || level == kLevelAdd || level == kLevelMul;
}
constexpr bool right_assoc(int level) {
  return level == kLevelExp;
}

// The operators of the encoded formula run from uminus to concat.
constexpr std::uint8_t kFirstOperator = WKSOP_UMINUS;
constexpr std::uint8_t kLastOperator = WKSOP_CONCAT;
constexpr std::uint8_t kFirstFunction = 0x1F;

struct Operator {
  std::string_view text;  // as the lexer reads it
  int level;
  bool prefix;
};

// The operators 08h to 18h, by opcode.
constexpr std::array<Operator, kLastOperator - kFirstOperator + 1> kOperators = {{
    {"-", kLevelPrefix, true},      // 08 uminus
    {"+", kLevelAdd, false},        // 09 plus
    {"-", kLevelAdd, false},        // 0A minus
    {"*", kLevelMul, false},        // 0B star
    {"/", kLevelMul, false},        // 0C div
    {"^", kLevelExp, false},        // 0D exp
    {"=", kLevelCompare, false},    // 0E eq
    {"<>", kLevelCompare, false},   // 0F ne
    {"<=", kLevelCompare, false},   // 10 le
    {">=", kLevelCompare, false},   // 11 ge
    {"<", kLevelCompare, false},    // 12 lt
    {">", kLevelCompare, false},    // 13 gt
    {"#AND#", kLevelAndOr, false},  // 14 and
    {"#OR#", kLevelAndOr, false},   // 15 or
    {"#NOT#", kLevelNot, true},     // 16 not
    {"+", kLevelPrefix, true},      // 17 uplus
    {"&", kLevelAdd, false},        // 18 concat
}};
static_assert(kOperators[kLastOperator - kFirstOperator].text == "&");

// Address words: bit 15 clear is an absolute index; bit 15 set is an offset
// from the formula cell, a 14-bit two's-complement number in bits 13-0.
// Bit 14 of an offset is not looked at: this library's compiler leaves it
// clear, and a writer that kept the 16-bit sign there means the same offset.
constexpr std::uint16_t kRelative = 0x8000;
constexpr std::uint16_t kOffsetBits = 0x3FFF;
constexpr int kOffsetSign = 0x2000;
constexpr int kOffsetRange = 0x4000;
// What a formula reference can reach.
constexpr int kMaxCol = 255;
constexpr int kMaxRow = 8191;
// The longest string constant that formula text can hold, and its characters.
constexpr std::size_t kStringMax = 1023;
constexpr std::uint8_t kFirstPrintable = 0x20;
constexpr std::uint8_t kLastPrintable = 0x7E;
constexpr char kInfinity[] = "1e999";

// A rebuilt operand: its text and the loosest operator level left open at
// the text's left edge (a binary operator whose left operand begins the
// text) and at its right edge (an operator whose last operand ends it).
struct Item {
  std::string text;
  int left = kLevelAtom;
  int right = kLevelAtom;
};

struct Failure {
  std::string why;
};

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string hex_byte(std::uint8_t byte) {
  return {'0', 'x', kHexDigits[byte >> 4], kHexDigits[byte & 0x0F]};
}
std::string hex_word(std::uint16_t word) {
  return {'0',
          'x',
          kHexDigits[word >> 12],
          kHexDigits[(word >> 8) & 0x0F],
          kHexDigits[(word >> 4) & 0x0F],
          kHexDigits[word & 0x0F]};
}

struct Walk {
  std::span<const std::uint8_t> code;
  int col;
  int row;
  std::size_t pos = 0;  // next byte to read
  std::size_t at = 0;   // where the current item began
  std::vector<Item> stack;

  [[noreturn]] void fail(const std::string& why) const {
    throw Failure{"at code byte " + std::to_string(at) + ": " + why};
  }

  std::uint8_t byte() {
    if (pos >= code.size()) fail("the operands run past the end of the code");
    return code[pos++];
  }
  std::uint16_t word() {
    const unsigned lo = byte();
    const unsigned hi = byte();
    return static_cast<std::uint16_t>(lo | hi << 8);
  }
  Item pop() {
    if (stack.empty()) fail("an operator lacks an operand");
    Item top = std::move(stack.back());
    stack.pop_back();
    return top;
  }

  // The index an address word points at, or a failure when it lies outside
  // what formula text can name.
  int resolve(std::uint16_t w, int base, int max, const char* what) const {
    int index = w;
    if (w & kRelative) {
      int offset = w & kOffsetBits;
      if (offset & kOffsetSign) offset -= kOffsetRange;
      index = base + offset;
    }
    if (index < 0 || index > max) {
      fail(std::string("the ") + what + " word " + hex_word(w) + " points outside the sheet");
    }
    return index;
  }

  std::string reference(std::uint16_t colword, std::uint16_t rowword) const {
    const int c = resolve(colword, col, kMaxCol, "column");
    const int r = resolve(rowword, row, kMaxRow, "row");
    std::string text;
    if (!(colword & kRelative)) text += '$';
    text += wkscolnames[c];
    if (!(rowword & kRelative)) text += '$';
    text += std::to_string(r + 1);
    return text;
  }

  Item real() {
    std::array<std::uint8_t, sizeof(double)> bytes;
    for (auto& b : bytes) b = byte();
    static_assert(std::endian::native == std::endian::little, "reals are stored little-endian");
    const double value = std::bit_cast<double>(bytes);
    if (std::isnan(value)) fail("the real is not a number and has no formula text");
    // A literal beyond the largest double reads as infinity.
    std::string digits = std::isinf(value) ? kInfinity : shortest_text(std::fabs(value));
    // Without a point or an exponent the lexer would read an integer.
    if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
    // The compiler writes a negative number as a prefix minus; a negative
    // constant from elsewhere is written the same way and binds like one.
    if (std::signbit(value)) return {"-" + digits, kLevelAtom, kLevelPrefix};
    return {digits};
  }

  Item integer() {
    const auto value = static_cast<std::int16_t>(word());
    if (value < 0)
      return {"-" + std::to_string(-static_cast<int>(value)), kLevelAtom, kLevelPrefix};
    return {std::to_string(value)};
  }

  Item string() {
    std::string text = "\"";
    std::size_t length = 0;
    for (std::uint8_t c = byte(); c != 0; c = byte()) {
      if (c < kFirstPrintable || c > kLastPrintable) {
        fail("the string holds the byte " + hex_byte(c) + ", which formula text cannot hold");
      }
      if (++length > kStringMax) fail("the string is longer than formula text allows");
      text += static_cast<char>(c);
      if (c == '"') text += '"';  // a quote inside a string is written twice
    }
    return {text + "\""};
  }

  void binary(const Operator& op) {
    Item rhs = pop();
    Item lhs = pop();
    // The left operand keeps its grouping when every operator open at its
    // right edge binds tighter than op (or as tight, op being left-associative).
    const bool wrapl = !(lhs.right > op.level || (lhs.right == op.level && left_assoc(op.level)));
    // The right operand: every operator open at its left edge binds tighter
    // (or as tight, op being right-associative).
    const bool wrapr = !(rhs.left > op.level || (rhs.left == op.level && right_assoc(op.level)));
    Item joined;
    joined.text = (wrapl ? "(" + lhs.text + ")" : lhs.text);
    joined.text += op.text;
    joined.text += (wrapr ? "(" + rhs.text + ")" : rhs.text);
    joined.left = std::min(op.level, wrapl ? kLevelAtom : lhs.left);
    joined.right = std::min(op.level, wrapr ? kLevelAtom : rhs.right);
    stack.push_back(std::move(joined));
  }

  void prefix(const Operator& op) {
    Item operand = pop();
    // A prefix operator takes in whatever binds tighter than itself.
    const bool wrap = operand.left <= op.level;
    Item joined;
    joined.text = std::string(op.text) + (wrap ? "(" + operand.text + ")" : operand.text);
    joined.right = std::min(op.level, wrap ? kLevelAtom : operand.right);
    stack.push_back(std::move(joined));
  }

  void call(std::uint8_t op) {
    const WKSFUNC* fn = wksfuncbyop(op);
    if (fn == nullptr) fail("the opcode " + hex_byte(op) + " names no function");
    // 114 and 55 come back as @APP and @NOW, the first names of their rows.
    const std::size_t given = fn->nargs == WKS_ANYARGS ? byte() : fn->nargs;
    if (given > stack.size()) fail(std::string(fn->name) + " lacks arguments");
    Item made{fn->name};
    if (given > 0 || fn->nargs == WKS_ANYARGS) {
      made.text += '(';
      for (std::size_t i = stack.size() - given; i < stack.size(); ++i) {
        if (i > stack.size() - given) made.text += ',';
        made.text += stack[i].text;  // an argument needs no parentheses of its own
      }
      made.text += ')';
    }
    stack.resize(stack.size() - given);
    stack.push_back(std::move(made));
  }

  std::string run() {
    for (;;) {
      at = pos;
      if (pos >= code.size()) fail("the code ends without its end opcode");
      const std::uint8_t op = byte();
      switch (op) {
        case WKSOP_EOF:
          // Bytes after the end opcode are not part of the formula.
          if (stack.size() > 1) fail(std::to_string(stack.size()) + " operands lack an operator");
          return stack.empty() ? std::string() : std::move(stack.back().text);
        case WKSOP_REAL:
          stack.push_back(real());
          break;
        case WKSOP_CELL: {
          const std::uint16_t c = word();
          const std::uint16_t r = word();
          stack.push_back({reference(c, r)});
          break;
        }
        case WKSOP_RANGE: {
          const std::uint16_t c1 = word();
          const std::uint16_t r1 = word();
          const std::uint16_t c2 = word();
          const std::uint16_t r2 = word();
          stack.push_back({reference(c1, r1) + "." + reference(c2, r2)});
          break;
        }
        case WKSOP_PAREN: {
          Item inner = pop();
          stack.push_back({"(" + inner.text + ")"});
          break;
        }
        case WKSOP_INT:
          stack.push_back(integer());
          break;
        case WKSOP_STRING:
          stack.push_back(string());
          break;
        default:
          if (op >= kFirstOperator && op <= kLastOperator) {
            const Operator& o = kOperators[op - kFirstOperator];
            if (o.prefix) {
              prefix(o);
            } else {
              binary(o);
            }
          } else if (op >= kFirstFunction) {
            call(op);
          } else {
            fail("the opcode " + hex_byte(op) + " has no meaning");
          }
      }
    }
  }
};

}  // namespace

Rebuilt formula_text(std::span<const std::uint8_t> code, std::int16_t col, std::int16_t row) {
  Walk walk{code, col, row, 0, 0, {}};
  try {
    return {true, walk.run(), {}};
  } catch (const Failure& f) {
    return {false, {}, f.why};
  }
}

std::string shortest_text(double value) {
  std::array<char, 32> field;  // the longest shortest form of a double has 24 characters
  const auto [end, ec] = std::to_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc()) return "?";
  return {field.data(), end};
}

std::string cell_name(int col, int row) {
  return wkscolnames[col] + std::to_string(row + 1);
}

}  // namespace wksdump
