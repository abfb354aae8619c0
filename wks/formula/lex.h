// wks/formula/lex.h: the formula lexer's token codes, its state (the token
// value among it) and routines, shared by the parser (parse.cpp) and the
// tests. Internal to the formula compiler: everything lives in namespace
// wksf, so these names never reach the C symbol space where a user's own
// yacc parser may keep its yylex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wks/formula/formula.h"

namespace wksf {

// ---- Token codes, as the parser knows them.
inline constexpr std::int16_t T_AND = 257;
inline constexpr std::int16_t T_OR = 258;
inline constexpr std::int16_t T_NOT = 259;
inline constexpr std::int16_t T_EQ = 260;
inline constexpr std::int16_t T_NE = 261;
inline constexpr std::int16_t T_LE = 262;
inline constexpr std::int16_t T_GE = 263;
inline constexpr std::int16_t T_GT = 264;
inline constexpr std::int16_t T_LT = 265;
inline constexpr std::int16_t T_PLUS = 266;
inline constexpr std::int16_t T_MINUS = 267;
inline constexpr std::int16_t T_CONCAT = 268;
inline constexpr std::int16_t T_STAR = 269;
inline constexpr std::int16_t T_DIV = 270;
inline constexpr std::int16_t T_UMINUS = 271;  // a precedence level only, never returned
inline constexpr std::int16_t T_UPLUS = 272;   // a precedence level only, never returned
inline constexpr std::int16_t T_EXP = 273;
inline constexpr std::int16_t T_INT = 274;
inline constexpr std::int16_t T_REAL = 275;
inline constexpr std::int16_t T_STRING = 276;
inline constexpr std::int16_t T_RANGE = 277;
inline constexpr std::int16_t T_CELL = 278;
inline constexpr std::int16_t T_FUNC = 279;
inline constexpr std::int16_t T_LPAREN = 280;
inline constexpr std::int16_t T_RPAREN = 281;
inline constexpr std::int16_t T_COMMA = 282;
inline constexpr std::int16_t T_BAD = 254;  // a lexical failure; the pending status says which
inline constexpr std::int16_t T_END = -1;   // the end of the text (every negative code is)

// The token text buffer: a string, number or function name holds at most
// kTokenMax - 1 characters.
inline constexpr int kTokenMax = 1024;

// ---- The token value, and the parser's value of `call` and `args`.
struct FuncValue {
  std::uint16_t opcode;  // the function's opcode
  std::uint16_t nargs;   // its argument count from the table; 255 means any
  std::uint16_t given;   // the number of arguments written (the parser's)
};

union YYSTYPE {
  std::int16_t ival;       // T_INT: 0 to 32767
  double real;             // T_REAL
  char* str;               // T_STRING: a heap copy (pc::heap_alloc), NUL-terminated
  std::uint16_t cell[2];   // T_CELL: column word, row word
  std::uint16_t range[4];  // T_RANGE: first column, first row, last column, last row
  FuncValue func;          // T_FUNC, and the grammar symbol `call`
  std::uint16_t count;     // the grammar symbol `args`: the number of arguments
};

// A thread's range-name table (ranges.cpp), and the calling thread's: null
// while the thread has added no name. The lexer asks for it once for each
// compilation, and then reads it through these, as rnprefix and rnfind do.
struct RangeNames;
const RangeNames* thread_names();
std::int16_t prefix_in(const RangeNames* names, const char* text);
const RNENTRY* find_in(const RangeNames* names, const char* name);

// The lexer's state: each compilation has its own, which it hands to every
// routine of the lexer (none keeps state of its own), so that compilations
// on several threads never meet. lexinput sets the formula cell and starts
// the cursor, and the parser reads the token value and the pending status
// from it.
struct LexState {
  // The token value: set by yylex for the value tokens, left as it was for
  // the others.
  YYSTYPE yylval{};
  // The pending status: 0, or the status code of the failure behind T_BAD.
  std::int16_t pending = 0;
  // The formula cell, the base of every relative address word.
  std::int16_t formcol = 0;
  std::int16_t formrow = 0;
  // The compiling thread's range names (thread_names), taken by lexinput.
  const RangeNames* names = nullptr;

  // The cursor over the formula text (NUL-terminated, only read).
  struct Cursor {
    const unsigned char* text = nullptr;
    std::size_t pos = 0;    // the next character to read
    std::size_t start = 0;  // the first character of the token being read
    bool end = false;       // the terminating NUL has been read
  };
  Cursor cur;

  // The text of a string, number or function name being read (only its
  // first toklen bytes mean anything, so it is not cleared).
  char tokbuf[kTokenMax];
  int toklen = 0;

  // Where a failed compilation stopped, for describe_failure: the character
  // (from 0) where the token or reference part that failed begins, and for
  // a wrong number of arguments the function's opcode and both counts.
  struct Failure {
    std::size_t at = 0;
    std::uint16_t opcode = 0;
    std::uint16_t given = 0;
    std::uint16_t wanted = 0;
  };
  Failure failure;
};

// Starts reading text (NUL-terminated, only read) for the formula cell
// (col, row), and clears the pending status and the failure.
void lexinput(LexState& lex, std::int16_t col, std::int16_t row, const char* text);
// The next token's code; T_BAD with lex.pending set on a lexical failure.
std::int16_t yylex(LexState& lex);
// The cursor: the next character (0 to 255), or -1 at the end of the text and
// on every later read; and one step back over a character read in this token.
int lexgetc(LexState& lex);
void lexungetc(LexState& lex);
// The column letters or row digits of a cell reference at the cursor, each
// with its own optional "$"; false when they are not there or out of range.
bool lexcol(LexState& lex, std::uint16_t* word);
bool lexrow(LexState& lex, std::uint16_t* word);
// The range name that the NUL-terminated text (a token's start, after its
// "$") begins with, as the lexer reads it: entry and the length of the name.
// len 0: the text is read as a reference; len above 0 with a null entry:
// the prefix sets and the table disagree (status 8).
struct NameAt {
  const RNENTRY* entry;
  int len;
};
NameAt name_at(const RangeNames* names, const char* text);

// WKSENCODE with the caller's lexer state, which tells afterwards where a
// failed compilation stopped (lex.failure).
std::int16_t encode(LexState& lex, std::int16_t col, std::int16_t row, const char* text,
                    std::uint8_t* buffer, std::int16_t size);

// What went wrong in a compilation that stopped at failure, whose text was
// text and whose status was status, in words for a failure line ("a blank
// at character 4: a formula has no blanks between tokens"), into out (size
// bytes with the NUL). Empty when the status's own message says all there is.
void describe_failure(const LexState::Failure& failure, const char* text, std::int16_t status,
                      char* out, std::size_t size);

}  // namespace wksf
