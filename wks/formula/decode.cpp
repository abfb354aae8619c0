// wks/formula/decode.cpp: WKSDECODE renders an encoded formula as one line of
// text, one item per opcode, every operand shown, for inspection.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "wks/formula/formula.h"
#include "wks/formula/sheet.h"

namespace {

constexpr std::uint8_t kLastTemplated = WKSOP_CONCAT;
constexpr std::uint8_t kFirstFunction = 25;

// The text of opcodes 0 to 24. Inside a template, %d reads a 16-bit word and
// writes it in signed decimal (and remembers it), %l writes the remembered
// word as four hex digits, %s reads a NUL-terminated text and writes it
// without the NUL, %x reads one byte and writes it as two hex digits.
constexpr std::array<std::string_view, kLastTemplated + 1> kTemplates = {
    " real<%x%x%x%x%x%x%x%x>",  // 0: the double's 8 bytes in stored order
    " cell<%d/0x%l,%d/0x%l>",   // 1: column word, row word
    " range<%d,%d..%d,%d>",     // 2: first column, first row, last column, last row
    " EOF\n",                   // 3: written once, after the walk
    " paren",
    " int<%d>",
    " string<%s>",
    " ?\?(0x07)",
    " uminus",
    " plus",
    " minus",
    " star",
    " div",
    " exp",
    " eq",
    " ne",
    " le",
    " ge",
    " lt",
    " gt",
    " and",
    " or",
    " not",
    " uplus",
    " concat",
};

constexpr std::string_view kHeader = "len=";
// Where the code ends (by its length word) before its end opcode, or an
// item's operands would run past that end, this marker stands in the item's
// place and the text closes with the end opcode's template.
constexpr std::string_view kTruncated = " ?\?(truncated)";
// A number is formatted here before it is copied out.
constexpr std::size_t kScratch = 50;

// The caller's buffer and the places left in it. Every character goes
// through put; a false result means the buffer is full and climbs straight
// back to WKSDECODE.
struct Output {
  char* pos;
  int left;

  [[nodiscard]] bool put(char c) {
    if (left <= 0) return false;
    *pos++ = c;
    --left;
    return true;
  }
  [[nodiscard]] bool text(std::string_view s) {
    for (char c : s) {
      if (!put(c)) return false;
    }
    return true;
  }
  [[nodiscard]] bool hex(std::uint8_t byte) {
    return put(wks::kHexDigits[byte >> 4]) && put(wks::kHexDigits[byte & 0x0F]);
  }
  [[nodiscard]] bool decimal(int value) {
    std::array<char, kScratch> field{};
    const auto [end, ec] = std::to_chars(field.data(), field.data() + field.size(), value);
    (void)ec;  // an int always fits the field
    return text(std::string_view(field.data(), static_cast<std::size_t>(end - field.data())));
  }
};

// The code from the reading position to the end given by the length word.
// The length word is the bound: no byte past it is ever read, and the bound
// is kept as a count so that no pointer beyond it is ever formed.
struct Code {
  const std::uint8_t* pos;
  std::size_t left;

  std::size_t remaining() const { return left; }
  std::uint8_t byte() {
    --left;
    return *pos++;
  }
  std::int16_t word() {
    const std::int16_t w = wks::get16(pos);
    pos += 2;
    left -= 2;
    return w;
  }
};

// True when the operands a template reads all lie before the end of the code.
bool operandsfit(std::string_view tmpl, const Code& code) {
  std::size_t need = 0;
  for (std::size_t i = 0; i + 1 < tmpl.size(); ++i) {
    if (tmpl[i] != '%') continue;
    switch (tmpl[++i]) {
      case 'd':
        need += 2;
        break;
      case 'x':
        need += 1;
        break;
      case 's': {
        if (need >= code.remaining()) return false;
        const void* nul = std::memchr(code.pos + need, 0, code.remaining() - need);
        if (nul == nullptr) return false;
        need = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - code.pos) + 1;
        break;
      }
      default:
        break;
    }
  }
  return need <= code.remaining();
}

// Writes a template, reading its operands; operandsfit has said they are there.
bool expand(std::string_view tmpl, Code& code, Output& out) {
  std::uint16_t remembered = 0;
  for (std::size_t i = 0; i < tmpl.size(); ++i) {
    if (tmpl[i] != '%' || i + 1 == tmpl.size()) {
      if (!out.put(tmpl[i])) return false;
      continue;
    }
    switch (tmpl[++i]) {
      case 'd': {
        const std::int16_t w = code.word();
        remembered = static_cast<std::uint16_t>(w);
        if (!out.decimal(w)) return false;
        break;
      }
      case 'l':
        if (!out.hex(static_cast<std::uint8_t>(remembered >> 8)) ||
            !out.hex(static_cast<std::uint8_t>(remembered & 0xFF)))
          return false;
        break;
      case 's':
        for (std::uint8_t b = code.byte(); b != 0; b = code.byte()) {
          if (!out.put(static_cast<char>(b))) return false;
        }
        break;
      case 'x':
        if (!out.hex(code.byte())) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

enum class Step { kNext, kEnd, kFull };

// Writes the item of one opcode, already read, with its operands.
Step item(std::uint8_t op, Code& code, Output& out) {
  if (op <= kLastTemplated) {
    if (!operandsfit(kTemplates[op], code)) return out.text(kTruncated) ? Step::kEnd : Step::kFull;
    return expand(kTemplates[op], code, out) ? Step::kNext : Step::kFull;
  }
  const WKSFUNC* row = wksfuncbyop(op);
  if (row == nullptr) {
    // No function has this opcode; nothing more is read for it.
    return out.text(" ?\?(0x") && out.hex(op) && out.put(')') ? Step::kNext : Step::kFull;
  }
  if (row->nargs == WKS_ANYARGS) {
    if (code.remaining() < 1) return out.text(kTruncated) ? Step::kEnd : Step::kFull;
    return out.put(' ') && out.text(row->name) && out.text("/0x") && out.hex(code.byte())
               ? Step::kNext
               : Step::kFull;
  }
  return out.put(' ') && out.text(row->name) ? Step::kNext : Step::kFull;
}

// Renders the code behind the length word, reading at most held code bytes.
bool render(std::uint16_t length, const std::uint8_t* codebytes, std::size_t held, Output& out) {
  // The header shows the word as stored, in signed decimal (FF FF is -1);
  // as a bound it is the unsigned count of code bytes that follow.
  if (!out.text(kHeader) || !out.decimal(static_cast<std::int16_t>(length)) || !out.put(':'))
    return false;
  Code code{codebytes, std::min<std::size_t>(length, held)};
  static_assert(kFirstFunction == kLastTemplated + 1);
  for (;;) {
    if (code.remaining() == 0) {
      // The code ended without its end opcode.
      if (!out.text(kTruncated)) return false;
      break;
    }
    const std::uint8_t op = code.byte();
    if (op == WKSOP_EOF) break;
    const Step step = item(op, code, out);
    if (step == Step::kFull) return false;
    if (step == Step::kEnd) break;
  }
  return out.text(kTemplates[WKSOP_EOF]) && out.put('\0');
}

}  // namespace

extern "C" std::int16_t WKSDECODE(const std::uint8_t* formula, char* buffer, std::int16_t size) {
  // Without a formula or a buffer nothing can be written: refused as a
  // buffer with no room, and nothing is touched.
  if (formula == nullptr || buffer == nullptr) return WKSE_DECODE;
  Output out{buffer, size};
  const std::uint16_t length = wks::getu16(formula);
  // A full buffer holds the first size characters of the text and no NUL.
  return render(length, formula + wks::kLengthWord, length, out) ? WKS_OK : WKSE_DECODE;
}

// As WKSDECODE, but no byte at or beyond formula + avail is read: a length
// word that runs past them is decoded as far as the bytes go, marked as
// truncated, and reported as 19 once the text is complete.
extern "C" std::int16_t WKSDECODEN(const std::uint8_t* formula, std::size_t avail, char* buffer,
                                   std::int16_t size) {
  if (buffer == nullptr || (formula == nullptr && avail != 0)) return WKSE_DECODE;
  Output out{buffer, size};
  if (avail < wks::kLengthWord) {
    // Not even the length word is there.
    return out.text(kHeader) && out.put('?') && out.put(':') && out.text(kTruncated) &&
                   out.text(kTemplates[WKSOP_EOF]) && out.put('\0')
               ? WKSE_FORMLEN
               : WKSE_DECODE;
  }
  const std::uint16_t length = wks::getu16(formula);
  const std::size_t held = avail - wks::kLengthWord;
  if (!render(length, formula + wks::kLengthWord, held, out)) return WKSE_DECODE;
  return length > held ? WKSE_FORMLEN : WKS_OK;
}
