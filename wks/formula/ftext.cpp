// wks/formula/ftext.cpp: WKSFTEXT rebuilds 1-2-3 formula text from the
// postfix code of an encoded formula. The code is walked once with a stack
// of rebuilt operands; each operator joins its operands' texts and notes
// which operators stay open at the text's left and right edges, so that it
// knows where an operand must be put in parentheses to keep its grouping.
// The text is then compiled again: only text that gives the very same code
// back counts as exact.
#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "wks/formula/formula.h"
#include "wks/formula/lex.h"
#include "wks/formula/ops.h"
#include "wks/formula/sheet.h"

namespace {

using wksf::Assoc;
using wksf::kAtomLevel;

using wks::kLengthWord;
using wks::kRelative;
constexpr char kInfinity[] = "1e999";  // a literal beyond the largest double reads as infinity
// The text of what has none: a missing operand, a NaN, a cell off the sheet.
constexpr std::string_view kUnknown = "??";
constexpr std::uint8_t kFirstFunction = 0x1F;

// Put before every reference that begins a token, where the lexer asks the
// range-name table first; formula text never holds it (a string's byte
// outside 20h-7Eh is written as "?").
constexpr char kMark = '\x01';

// A rebuilt operand: its text and the loosest operator level left open at
// the text's left edge (a binary operator whose left operand begins the
// text) and at its right edge (an operator whose last operand ends it).
struct Item {
  std::string text;
  int left = kAtomLevel;
  int right = kAtomLevel;
};

// The shortest decimal text that reads back as the same double.
std::string shortest(double value) {
  std::array<char, 32> field{};  // the longest shortest form of a double has 24 characters
  const auto [end, ec] = std::to_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc()) return std::string(kUnknown);
  return {field.data(), end};
}

struct Walk {
  const std::uint8_t* code;
  std::size_t size;  // code bytes that may be read
  int col;
  int row;
  std::size_t pos = 0;
  std::vector<Item> stack{};

  bool has(std::size_t n) const { return size - pos >= n; }
  std::uint8_t byte() { return code[pos++]; }
  std::uint16_t word() {
    const std::uint16_t w = wks::getu16(code + pos);
    pos += 2;
    return w;
  }
  Item pop() {
    if (stack.empty()) return {std::string(kUnknown)};
    Item top = std::move(stack.back());
    stack.pop_back();
    return top;
  }

  // The index an address word points at; -1 outside the sheet, which text
  // cannot name.
  static int resolve(std::uint16_t w, int base, int last) {
    const int index = wks::word_index(w, base);
    return index < 0 || index > last ? -1 : index;
  }

  std::string reference(std::uint16_t colword, std::uint16_t rowword) const {
    const int c = resolve(colword, col, wks::kLastCol);
    const int r = resolve(rowword, row, wks::kLastRow);
    if (c < 0 || r < 0) return std::string(kUnknown);
    std::string text;
    if (!(colword & kRelative)) text += '$';
    text += wks::column_letters(c).text;
    if (!(rowword & kRelative)) text += '$';
    text += std::to_string(r + 1);
    return text;
  }

  Item real() {
    const double value = wks::getdouble(code + pos);
    pos += wks::kDoubleSize;
    if (std::isnan(value)) return {std::string(kUnknown)};
    std::string digits = std::isinf(value) ? kInfinity : shortest(std::fabs(value));
    // Without a point or an exponent the lexer would read an integer.
    if (digits.find_first_of(".e") == std::string::npos) digits += ".0";
    // The compiler writes a negative number as a prefix minus; a negative
    // constant from elsewhere is written the same way and binds like one.
    if (std::signbit(value)) return {"-" + digits, kAtomLevel, wksf::kPrefixLevel};
    return {digits};
  }

  Item integer() {
    const auto value = static_cast<std::int16_t>(word());
    if (value < 0) {
      return {"-" + std::to_string(-static_cast<int>(value)), kAtomLevel, wksf::kPrefixLevel};
    }
    return {std::to_string(value)};
  }

  // A string runs to its NUL; false when the code ends first.
  bool string(Item* item) {
    const void* nul = std::memchr(code + pos, 0, size - pos);
    if (nul == nullptr) return false;
    const auto* end = static_cast<const std::uint8_t*>(nul);
    std::string text = "\"";
    for (; code + pos < end; ++pos) {
      const std::uint8_t c = code[pos];
      // A byte that formula text cannot hold is shown as "?" (a string
      // longer than the lexer takes is found by compiling the text again).
      text += wks::printable(c) ? static_cast<char>(c) : '?';
      if (c == '"') text += '"';  // a quote inside a string is written twice
    }
    ++pos;  // the NUL
    item->text = text + "\"";
    return true;
  }

  void binary(const wksf::Operator& op) {
    Item rhs = pop();
    Item lhs = pop();
    // The left operand keeps its grouping when every operator open at its
    // right edge binds tighter than op (or as tight, op being left-associative).
    const bool wrapl =
        !(lhs.right > op.level || (lhs.right == op.level && op.assoc == Assoc::kLeft));
    // The right operand: every operator open at its left edge binds tighter
    // (or as tight, op being right-associative).
    const bool wrapr =
        !(rhs.left > op.level || (rhs.left == op.level && op.assoc == Assoc::kRight));
    Item joined;
    joined.text = wrapl ? "(" + lhs.text + ")" : lhs.text;
    joined.text += op.text;
    joined.text += wrapr ? "(" + rhs.text + ")" : rhs.text;
    joined.left = std::min<int>(op.level, wrapl ? kAtomLevel : lhs.left);
    joined.right = std::min<int>(op.level, wrapr ? kAtomLevel : rhs.right);
    stack.push_back(std::move(joined));
  }

  void prefix(const wksf::Operator& op) {
    Item operand = pop();
    // A prefix operator takes in whatever binds tighter than itself.
    const bool wrap = operand.left <= op.level;
    Item joined;
    joined.text = std::string(op.text) + (wrap ? "(" + operand.text + ")" : operand.text);
    joined.right = std::min<int>(op.level, wrap ? kAtomLevel : operand.right);
    stack.push_back(std::move(joined));
  }

  // False when the code ends before the count byte.
  bool call(const WKSFUNC& fn) {
    std::size_t given = fn.nargs;
    if (fn.nargs == WKS_ANYARGS) {
      if (!has(1)) return false;
      given = byte();
    }
    // Missing arguments are shown as unknown ones.
    while (stack.size() < given) stack.insert(stack.begin(), Item{std::string(kUnknown)});
    Item made{fn.name};
    if (given > 0 || fn.nargs == WKS_ANYARGS) {
      made.text += '(';
      for (std::size_t i = stack.size() - given; i < stack.size(); ++i) {
        if (i > stack.size() - given) made.text += ',';
        made.text += stack[i].text;  // an argument needs no parentheses of its own
      }
      made.text += ')';
    }
    stack.resize(stack.size() - given);
    stack.push_back(std::move(made));
    return true;
  }

  // One item; false when the code ends, by its end opcode or otherwise.
  bool step() {
    if (!has(1)) return false;
    const std::uint8_t op = byte();
    switch (op) {
      case WKSOP_EOF:
        return false;
      case WKSOP_REAL:
        if (!has(wks::kDoubleSize)) return false;
        stack.push_back(real());
        return true;
      case WKSOP_CELL: {
        if (!has(4)) return false;
        const std::uint16_t c = word();
        const std::uint16_t r = word();
        stack.push_back({kMark + reference(c, r)});
        return true;
      }
      case WKSOP_RANGE: {
        if (!has(8)) return false;
        const std::uint16_t c1 = word();
        const std::uint16_t r1 = word();
        const std::uint16_t c2 = word();
        const std::uint16_t r2 = word();
        stack.push_back({kMark + reference(c1, r1) + "." + reference(c2, r2)});
        return true;
      }
      case WKSOP_PAREN:
        stack.push_back({"(" + pop().text + ")"});
        return true;
      case WKSOP_INT:
        if (!has(2)) return false;
        stack.push_back(integer());
        return true;
      case WKSOP_STRING: {
        Item s;
        if (!string(&s)) return false;
        stack.push_back(std::move(s));
        return true;
      }
      default:
        break;
    }
    if (const wksf::Operator* o = wksf::operator_of(op)) {
      if (o->assoc == Assoc::kPrefix) {
        prefix(*o);
      } else {
        binary(*o);
      }
      return true;
    }
    const WKSFUNC* fn = op >= kFirstFunction ? wksfuncbyop(op) : nullptr;
    if (fn != nullptr) return call(*fn);
    // An opcode without meaning reads nothing more and stands as an operand.
    stack.push_back(
        {std::string("?\?(0x") + wks::kHexDigits[op >> 4] + wks::kHexDigits[op & 0x0F] + ")"});
    return true;
  }

  std::string run() {
    while (step()) {
    }
    // Operands that no operator joined are all shown, one after another.
    std::string text;
    for (const Item& item : stack) text += (text.empty() ? "" : ",") + item.text;
    return text;
  }
};

// The marked text with each reference spelled so that no range name takes
// it: its column letters in capitals, else in lower case, else mixed (a
// name "A" takes "A1" and "a" takes "a1", but neither takes "aB1" when the
// name "aB7" exists). Whether a name takes a reference depends on the text
// after it, so the references are spelled from the last one back, each
// against the text that follows it as it will stand. A reference that every
// spelling leaves to a name keeps its capitals (the check then fails).
std::string spelled(const std::string& marked) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = marked.find(kMark, from)) != std::string::npos; from = at + 1) {
    parts.push_back(marked.substr(from, at - from));
  }
  parts.push_back(marked.substr(from));
  // The start of the text after the reference being spelled: as many
  // characters as the lexer looks at for a name.
  std::string follow;
  const std::size_t look = wks::kRangeNameMax;
  for (std::size_t k = parts.size() - 1; k > 0; --k) {
    std::string& ref = parts[k];
    const std::size_t first = ref.starts_with('$') ? 1 : 0;
    std::size_t letters = 0;
    while (first + letters < ref.size() && letters < 2 &&
           std::isupper(static_cast<unsigned char>(ref[first + letters]))) {
      ++letters;
    }
    // Spellings by a mask of the letters in lower case: none, all, then mixed.
    const unsigned all = (1u << letters) - 1;
    const std::array<unsigned, 4> masks = {0, all, 1, 2};
    const std::string upper = ref;
    for (const unsigned mask : masks) {
      if (mask > all) continue;
      ref = upper;
      for (std::size_t i = 0; i < letters; ++i) {
        if (mask >> i & 1u) ref[first + i] = static_cast<char>(ref[first + i] | 0x20);
      }
      const std::string probe = ref.substr(first) + follow;
      if (wksf::name_at(wksf::thread_names(), probe.c_str()).len == 0) break;
      ref = upper;
    }
    follow = (ref + follow).substr(0, look);
  }
  std::string text;
  for (const std::string& part : parts) text += part;
  return text;
}

// True when text compiles at (col, row) to exactly the code (length word
// and code bytes, n in all).
bool exact(const std::string& text, std::int16_t col, std::int16_t row, const std::uint8_t* code,
           std::size_t n) {
  if (n > INT16_MAX) return false;
  std::vector<std::uint8_t> again(n);
  if (WKSENCODE(col, row, text.c_str(), again.data(), static_cast<std::int16_t>(n)) != WKS_OK) {
    return false;
  }
  return std::memcmp(again.data(), code, n) == 0;
}

}  // namespace

extern "C" std::int16_t WKSFTEXT(std::int16_t col, std::int16_t row, const std::uint8_t* formula,
                                 std::size_t avail, char* buffer, std::int16_t size) {
  if (buffer == nullptr || size <= 0) return WKSE_DECODE;
  if (formula == nullptr) avail = 0;
  std::int16_t status = WKS_OK;
  std::string text;
  try {
    std::size_t length = 0;
    if (avail >= kLengthWord) length = wks::getu16(formula);
    const std::size_t held = avail >= kLengthWord ? std::min(length, avail - kLengthWord) : 0;
    if (avail < kLengthWord || held < length) status = WKSE_FORMLEN;
    const std::uint8_t* code = held > 0 ? formula + kLengthWord : nullptr;
    Walk walk{code, held, col, row};
    text = spelled(walk.run());
    if (status == WKS_OK && !exact(text, col, row, formula, kLengthWord + length)) {
      status = WKSE_NOTEXT;
    }
  } catch (const std::bad_alloc&) {
    return WKSE_DECODE;  // no host memory for the text: nothing usable
  }
  const auto room = static_cast<std::size_t>(size);
  if (text.size() + 1 > room) {
    std::memcpy(buffer, text.data(), room);
    return WKSE_DECODE;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return status;
}
