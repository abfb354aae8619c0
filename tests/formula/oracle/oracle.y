/* tests/formula/oracle/oracle.y: the formula grammar with its precedences,
 * for bison. The parser it makes reads the formula lexer's tokens and emits
 * the encoded formula as each rule is reduced; the differential test holds
 * WKSENCODE's hand-written automaton against it, byte for byte and status
 * for status. */

%define api.prefix {oracle_}
%define api.pure full
%define api.value.type {token_value}
/* The lexer's state is the compilation's own, handed to the lexer and the
 * parser alike. */
%param {wksf::LexState& lex}

/* Ahead of bison's own names: from here on its yylex stands for oracle_lex
 * and its YYSTYPE for ORACLE_STYPE. */
%code top {
#include <cstdint>

#include "wks/formula/lex.h"

namespace {
using token_value = wksf::YYSTYPE;
std::int16_t next_token(wksf::LexState& lex) { return wksf::yylex(lex); }
}  // namespace
}

%code {
#include <bit>
#include <cstdint>

#include "oracle.h"
#include "pc/pc.h"
#include "wks/formula/formula.h"

namespace {

// The state and value stacks hold 150 entries, and a push onto full stacks
// is an error. Bison reports its stacks exhausted as soon as they are full,
// one entry early, so it is given one entry more.
constexpr int kStackEntries = 150;
// The most arguments a count byte holds.
constexpr std::uint16_t kMaxCount = 255;
// The encoded formula begins with its 16-bit code length.
constexpr int kLengthBytes = 2;

// The opcodes of the encoded formula.
enum Op : unsigned {
  kReal = 0x00,
  kCell = 0x01,
  kRange = 0x02,
  kEof = 0x03,
  kParen = 0x04,
  kInt = 0x05,
  kString = 0x06,
  kUminus = 0x08,
  kPlus = 0x09,
  kMinus = 0x0A,
  kStar = 0x0B,
  kDiv = 0x0C,
  kExp = 0x0D,
  kEq = 0x0E,
  kNe = 0x0F,
  kLe = 0x10,
  kGe = 0x11,
  kLt = 0x12,
  kGt = 0x13,
  kAnd = 0x14,
  kOr = 0x15,
  kNot = 0x16,
  kUplus = 0x17,
  kConcat = 0x18,
};

// The compilation in progress.
std::uint8_t* out;     // the first free byte
std::int16_t room;     // the bytes left
std::int16_t failure;  // 16 for a full buffer, 14 from oracle_error; 0 for none

bool emitbyte(unsigned b) {
  if (room <= 0) {
    failure = WKSE_NOSPACE;
    return false;
  }
  *out++ = static_cast<std::uint8_t>(b);
  --room;
  return true;
}

bool emitword(std::uint16_t w) { return emitbyte(w & 0xFFu) && emitbyte(w >> 8u); }

bool emitint(std::int16_t i) { return emitbyte(kInt) && emitword(std::bit_cast<std::uint16_t>(i)); }

// The double's 8 bytes, low byte first.
bool emitreal(double d) {
  const auto bits = std::bit_cast<std::uint64_t>(d);
  bool ok = emitbyte(kReal);
  for (unsigned i = 0; ok && i < 8; ++i) {
    ok = emitbyte(static_cast<unsigned>(bits >> (8 * i)) & 0xFFu);
  }
  return ok;
}

bool emitstring(const char* text) {
  bool ok = emitbyte(kString);
  for (const char* p = text; ok && *p != '\0'; ++p) ok = emitbyte(static_cast<unsigned char>(*p));
  return ok && emitbyte(0);
}

bool emitwords(const std::uint16_t* w, int n) {
  bool ok = true;
  for (int i = 0; ok && i < n; ++i) ok = emitword(w[i]);
  return ok;
}

// A syntax error, or stacks that are full.
void oracle_error(wksf::LexState&, const char*) {
  if (failure == 0) failure = WKSE_SYNTAX;
}

int oracle_lex(token_value* value, wksf::LexState& lex) {
  const int token = next_token(lex);
  *value = lex.yylval;
  return token;
}

}  // namespace

#define YYINITDEPTH (kStackEntries + 1)
#define YYMAXDEPTH (kStackEntries + 1)
// An action's emission; a full buffer abandons the parse.
#define EMIT(ok)        \
  do {                  \
    if (!(ok)) YYABORT; \
  } while (0)
}

%token T_AND 257 T_OR 258 T_NOT 259
%token T_EQ 260 T_NE 261 T_LE 262 T_GE 263 T_GT 264 T_LT 265
%token T_PLUS 266 T_MINUS 267 T_CONCAT 268 T_STAR 269 T_DIV 270
%token T_UMINUS 271 T_UPLUS 272 T_EXP 273
%token <ival> T_INT 274
%token <real> T_REAL 275
%token <str> T_STRING 276
%token <range> T_RANGE 277
%token <cell> T_CELL 278
%token <func> T_FUNC 279
%token T_LPAREN 280 T_RPAREN 281 T_COMMA 282
%type <func> call
%type <count> args

/* A string's heap copy that no rule has emitted is released when the parse
 * is abandoned, whether it is the lookahead or on the stack. */
%destructor { pc::heap_free($$); } <str>

%left T_AND T_OR
%precedence T_NOT
%nonassoc T_EQ T_NE T_LE T_GE T_GT T_LT
%left T_PLUS T_MINUS T_CONCAT
%left T_STAR T_DIV
%precedence T_UMINUS T_UPLUS
%right T_EXP

%%

formula : expr                     { EMIT(emitbyte(kEof)); }
        | %empty                   { EMIT(emitbyte(kEof)); }
        ;

expr : T_MINUS expr %prec T_UMINUS { EMIT(emitbyte(kUminus)); }
     | expr T_PLUS expr            { EMIT(emitbyte(kPlus)); }
     | expr T_MINUS expr           { EMIT(emitbyte(kMinus)); }
     | expr T_STAR expr            { EMIT(emitbyte(kStar)); }
     | expr T_DIV expr             { EMIT(emitbyte(kDiv)); }
     | expr T_EXP expr             { EMIT(emitbyte(kExp)); }
     | expr T_EQ expr              { EMIT(emitbyte(kEq)); }
     | expr T_NE expr              { EMIT(emitbyte(kNe)); }
     | expr T_LE expr              { EMIT(emitbyte(kLe)); }
     | expr T_GE expr              { EMIT(emitbyte(kGe)); }
     | expr T_LT expr              { EMIT(emitbyte(kLt)); }
     | expr T_GT expr              { EMIT(emitbyte(kGt)); }
     | expr T_AND expr             { EMIT(emitbyte(kAnd)); }
     | expr T_OR expr              { EMIT(emitbyte(kOr)); }
     | T_NOT expr                  { EMIT(emitbyte(kNot)); }
     | T_PLUS expr %prec T_UPLUS   { EMIT(emitbyte(kUplus)); }
     | expr T_CONCAT expr          { EMIT(emitbyte(kConcat)); }
     | T_LPAREN expr T_RPAREN      { EMIT(emitbyte(kParen)); }
     | T_INT                       { EMIT(emitint($1)); }
     | T_REAL                      { EMIT(emitreal($1)); }
     | T_RANGE                     { EMIT(emitbyte(kRange) && emitwords($1, 4)); }
     | T_CELL                      { EMIT(emitbyte(kCell) && emitwords($1, 2)); }
     | T_STRING {
         /* The rule's own symbols are not destroyed when its action aborts:
            the copy goes here, emitted or not. */
         const bool ok = emitstring($1);
         pc::heap_free($1);
         EMIT(ok);
       }
     | call {
         EMIT(emitbyte($1.opcode));
         if ($1.nargs == WKS_ANYARGS) {
           /* More arguments than the count byte holds are refused as a wrong
              number of arguments, never written with a cut count. */
           if ($1.given > kMaxCount) {
             lex.pending = WKSE_NARGS;
             YYABORT;
           }
           EMIT(emitbyte($1.given));
         } else if ($1.given != $1.nargs) {
           lex.pending = WKSE_NARGS; /* replaces a pending lexical status */
           YYABORT;
         }
       }
     ;

call : T_FUNC                          { $$ = $1; $$.given = 0; }
     | T_FUNC T_LPAREN T_RPAREN        { $$ = $1; $$.given = 0; }
     | T_FUNC T_LPAREN args T_RPAREN   { $$ = $1; $$.given = $3; }
     ;

args : args T_COMMA expr               { $$ = static_cast<std::uint16_t>($1 + 1); }
     | expr                            { $$ = 1; }
     ;

%%

std::int16_t oracle_encode(std::int16_t col, std::int16_t row, const char* text,
                           std::uint8_t* buffer, std::int16_t size) {
  buffer[0] = 0;
  buffer[1] = 0;
  wksf::LexState lex;
  wksf::lexinput(lex, col, row, text); /* clears the pending status */
  out = buffer + kLengthBytes;
  room = static_cast<std::int16_t>(size - kLengthBytes);
  failure = 0;
  if (oracle_parse(lex) != 0) {
    if (lex.pending != 0) return lex.pending;
    return failure != 0 ? failure : static_cast<std::int16_t>(WKSE_SYNTAX);
  }
  const auto n = static_cast<std::uint16_t>(out - (buffer + kLengthBytes));
  buffer[0] = static_cast<std::uint8_t>(n & 0xFFu);
  buffer[1] = static_cast<std::uint8_t>(n >> 8u);
  return WKS_OK;
}
