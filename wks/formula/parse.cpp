// wks/formula/parse.cpp: WKSENCODE, the formula parser and its code emission.
//
// The parser is a shift-reduce automaton over the LALR(1) states of the
// formula grammar, with yacc's conventions: a state whose only action is one
// reduction takes it without reading a token, every other state reads a
// lookahead, and a state with a reduction takes it for every lookahead it
// does not shift (its default reduction). Each rule emits its code the moment
// it is reduced, after the code of its right side, so the code comes out in
// postfix order with no syntax tree. The state and value stacks hold at most
// kMaxDepth entries, which bounds the nesting of a formula.
//
// The grammar, with the code each rule emits:
//   formula : expr                       EOF
//           | (empty)                    EOF
//   expr    : expr OP expr               the operator's opcode
//           | - expr | + expr | #NOT# expr   uminus, uplus, not
//           | ( expr )                   paren
//           | INT | REAL | RANGE | CELL | STRING   the operand
//           | call                       the function's opcode [, count]
//   call    : FN | FN ( ) | FN ( args )
//   args    : args , expr | expr
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pc/pc.h"
#include "wks/formula/formula.h"
#include "wks/formula/lex.h"
#include "wks/formula/ops.h"
#include "wks/formula/sheet.h"

namespace {

using namespace wksf;

// The state and value stacks hold this many entries each.
constexpr int kMaxDepth = 150;
// The code length word before the code, for the buffer sizes' arithmetic.
constexpr int kLengthBytes = static_cast<int>(wks::kLengthWord);
// The most arguments a count byte can hold.
constexpr std::uint16_t kMaxArgs = 255;
// "@DATE(-32768,-32768,-32768)" and its NUL.
constexpr std::size_t kDateTextRoom = 28;
// The code of @DATE of three integers: each opcode and word, the call, the end.
constexpr std::int16_t kDateCodeSize = 3 * 3 + 1 + 1;

// ---- Code emission. The room left is counted down on every byte, so the
// caller's buffer can never overflow; a false result means it is full.
struct Output {
  std::uint8_t* pos;  // the first free byte
  std::int16_t room;  // the bytes left

  bool emitbyte(std::uint8_t b) {
    if (room <= 0) return false;
    *pos++ = b;
    --room;
    return true;
  }
  bool emitword(std::uint16_t w) {
    return emitbyte(static_cast<std::uint8_t>(w & 0xFFu)) &&
           emitbyte(static_cast<std::uint8_t>(w >> 8));
  }
  // The double's 8 bytes, low byte first, whatever the host's order.
  bool real(double d) {
    const auto bits = std::bit_cast<std::uint64_t>(d);
    bool ok = emitbyte(WKSOP_REAL);
    for (int i = 0; ok && i < 8; ++i) ok = emitbyte(static_cast<std::uint8_t>(bits >> (8 * i)));
    return ok;
  }
  bool string(const char* text) {
    bool ok = emitbyte(WKSOP_STRING);
    for (const char* p = text; ok && *p != '\0'; ++p) ok = emitbyte(static_cast<std::uint8_t>(*p));
    return ok && emitbyte(0);
  }
  bool cell(const std::uint16_t (&w)[2]) {
    return emitbyte(WKSOP_CELL) && emitword(w[0]) && emitword(w[1]);
  }
  bool range(const std::uint16_t (&w)[4]) {
    return emitbyte(WKSOP_RANGE) && emitword(w[0]) && emitword(w[1]) && emitword(w[2]) &&
           emitword(w[3]);
  }
  bool integer(std::int16_t i) {
    return emitbyte(WKSOP_INT) && emitword(static_cast<std::uint16_t>(i));
  }
};

// ---- Binary operators, from the operator table (ops.h) shared with the
// rebuilding of formula text.
// The level of a reduction that no operator competes with (formula: expr,
// and an argument): every operator is shifted.
constexpr std::uint8_t kNoLevel = 0;
constexpr int kNotBinop = -1;

// The index in kOperators of a binary operator's token, or kNotBinop.
constexpr std::array<std::int8_t, T_EXP - T_AND + 1> make_binop_index() {
  std::array<std::int8_t, T_EXP - T_AND + 1> t{};
  for (auto& i : t) i = kNotBinop;
  for (std::size_t b = 0; b < kOperators.size(); ++b) {
    if (kOperators[b].assoc == Assoc::kPrefix) continue;
    t[static_cast<std::size_t>(kOperators[b].token - T_AND)] = static_cast<std::int8_t>(b);
  }
  return t;
}
constexpr auto kBinopIndex = make_binop_index();

int binop_of(std::int16_t token) {
  if (token < T_AND || token > T_EXP) return kNotBinop;
  return kBinopIndex[static_cast<std::size_t>(token - T_AND)];
}

// ---- The states of the automaton
enum class St : std::uint8_t {
  kStart,   // $accept: . formula $end
  kAccept,  // $accept: formula . $end
  kTop,     // formula: expr .
  // An operand is expected.
  kNeg,       // expr: - . expr
  kPos,       // expr: + . expr
  kNot,       // expr: #NOT# . expr
  kOperator,  // expr: expr OP . expr           (op: the operator)
  kLparen,    // expr: ( . expr )
  kFnLparen,  // call: FN ( . )   call: FN ( . args )
  kComma,     // args: args , . expr
  // One reduction and nothing else: taken without reading a token.
  kInt,      // expr: INT .
  kReal,     // expr: REAL .
  kRange,    // expr: RANGE .
  kCell,     // expr: CELL .
  kString,   // expr: STRING .
  kCall,     // expr: call .
  kParen,    // expr: ( expr ) .
  kFnEmpty,  // call: FN ( ) .
  kFnArgs,   // call: FN ( args ) .
  // A reduction, taken for every lookahead that is not shifted.
  kNegExpr,    // expr: - expr .
  kPosExpr,    // expr: + expr .
  kNotExpr,    // expr: #NOT# expr .
  kOperation,  // expr: expr OP expr .        (op: the operator)
  kArg,        // args: expr .
  kArgNext,    // args: args , expr .
  kFn,         // call: FN .
  // No reduction: everything that is not shifted is an error.
  kInParen,  // expr: ( expr . )
  kInArgs,   // call: FN ( args . )   args: args . , expr
};

// The state that shifting a token which begins an operand leads to; kStart
// for a token that begins none.
St operand_state(std::int16_t token) {
  switch (token) {
    case T_MINUS:
      return St::kNeg;
    case T_PLUS:
      return St::kPos;
    case T_NOT:
      return St::kNot;
    case T_LPAREN:
      return St::kLparen;
    case T_INT:
      return St::kInt;
    case T_REAL:
      return St::kReal;
    case T_RANGE:
      return St::kRange;
    case T_CELL:
      return St::kCell;
    case T_STRING:
      return St::kString;
    case T_FUNC:
      return St::kFn;
    default:
      return St::kStart;
  }
}

struct Frame {
  St state;
  std::uint8_t op;  // kOperator, kOperation: the operator's index in kOperators
  YYSTYPE value;
};

// How a parse ends: accepted, or through the escape point with its reason.
enum class End : std::uint8_t {
  kGoOn,
  kAccept,
  kSyntax,   // yyerror: a syntax error or a full stack
  kFull,     // emitbyte: the output buffer is full
  kAbandon,  // the wrong number of arguments: the pending status says 17
};

constexpr std::int16_t kNoToken = -2;  // no lookahead held (T_END is -1)

class Parser {
 public:
  Parser(LexState& lex, std::uint8_t* code, std::int16_t room) : lex_(lex), out_{code, room} {}
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  // A string read but never emitted is released whatever way the parse ends.
  ~Parser() {
    if (string_ != nullptr) pc::heap_free(string_);
  }

  End run();
  const std::uint8_t* end_of_code() const { return out_.pos; }

 private:
  // ---- The stacks: every shift and every goto pushes one entry.
  bool push(St state, const YYSTYPE& value, std::uint8_t op = 0) {
    if (depth_ >= kMaxDepth) return false;
    stack_[static_cast<std::size_t>(depth_++)] = Frame{state, op, value};
    return true;
  }
  Frame& top() { return stack_[static_cast<std::size_t>(depth_ - 1)]; }
  const Frame& below(int n) const { return stack_[static_cast<std::size_t>(depth_ - 1 - n)]; }

  std::int16_t lookahead();
  End shift(St state, std::uint8_t op = 0);
  End step();
  End operand(std::int16_t token);
  End after_operand(std::uint8_t level, std::int16_t token);
  End reduce();
  End reduce_leaf();
  End reduce_call();
  End reduce_formula(int popped);
  End goto_expr(int popped);
  End goto_call(int popped, FuncValue call);
  End goto_args(int popped, std::uint16_t count);

  LexState& lex_;  // the compilation's own lexer state
  Output out_;
  int depth_ = 0;
  std::int16_t token_ = kNoToken;
  char* string_ = nullptr;  // the one string copy alive: read, not yet emitted
  std::array<Frame, kMaxDepth> stack_;
};

std::int16_t Parser::lookahead() {
  if (token_ == kNoToken) {
    token_ = yylex(lex_);
    if (token_ < 0) token_ = T_END;
    if (token_ == T_STRING) string_ = lex_.yylval.str;
  }
  return token_;
}

End Parser::shift(St state, std::uint8_t op) {
  if (!push(state, lex_.yylval, op)) return End::kSyntax;
  token_ = kNoToken;
  return End::kGoOn;
}

End Parser::run() {
  push(St::kStart, YYSTYPE{});
  End e = End::kGoOn;
  while (e == End::kGoOn) e = step();
  return e;
}

// One action of the state on top of the stack.
End Parser::step() {
  const St state = top().state;
  switch (state) {
    case St::kInt:
    case St::kReal:
    case St::kRange:
    case St::kCell:
    case St::kString:
      return reduce_leaf();
    case St::kCall:
      return reduce_call();
    case St::kParen:
      return out_.emitbyte(WKSOP_PAREN) ? goto_expr(3) : End::kFull;
    case St::kFnEmpty:  // FN ( ) : no arguments
      return goto_call(3, FuncValue{below(2).value.func.opcode, below(2).value.func.nargs, 0});
    case St::kFnArgs:  // FN ( args )
      return goto_call(4, FuncValue{below(3).value.func.opcode, below(3).value.func.nargs,
                                    below(1).value.count});
    default:
      break;
  }

  const std::int16_t t = lookahead();
  switch (state) {
    case St::kStart:
      if (operand_state(t) != St::kStart) return operand(t);
      return reduce_formula(0);  // formula: (empty)
    case St::kAccept:
      return t == T_END ? End::kAccept : End::kSyntax;
    case St::kNeg:
    case St::kPos:
    case St::kNot:
    case St::kOperator:
    case St::kLparen:
    case St::kComma:
      return operand(t);
    case St::kFnLparen:
      if (t == T_RPAREN) return shift(St::kFnEmpty);
      return operand(t);
    case St::kTop:
    case St::kArg:
    case St::kArgNext:
      return after_operand(kNoLevel, t);
    case St::kNegExpr:
    case St::kPosExpr:
      return after_operand(kPrefixLevel, t);
    case St::kNotExpr:
      return after_operand(kNotLevel, t);
    case St::kOperation:
      return after_operand(kOperators[top().op].level, t);
    case St::kFn:
      if (t == T_LPAREN) return shift(St::kFnLparen);
      return goto_call(1, FuncValue{top().value.func.opcode, top().value.func.nargs, 0});
    case St::kInParen:
      if (t == T_RPAREN) return shift(St::kParen);
      if (const int b = binop_of(t); b != kNotBinop)
        return shift(St::kOperator, static_cast<std::uint8_t>(b));
      return End::kSyntax;
    case St::kInArgs:
      if (t == T_RPAREN) return shift(St::kFnArgs);
      if (t == T_COMMA) return shift(St::kComma);
      return End::kSyntax;
    default:
      return End::kSyntax;
  }
}

// A state that expects an operand: the tokens that begin one are shifted,
// every other token is an error.
End Parser::operand(std::int16_t token) {
  const St next = operand_state(token);
  return next != St::kStart ? shift(next) : End::kSyntax;
}

// A state after a complete operand whose rule has precedence level: an
// operator binding more tightly (or ^ after ^) is shifted, a comparison after
// a comparison is an error, and every other lookahead takes the reduction.
End Parser::after_operand(std::uint8_t level, std::int16_t token) {
  if (const int b = binop_of(token); b != kNotBinop) {
    const Operator& op = kOperators[static_cast<std::size_t>(b)];
    if (op.level > level || (op.level == level && op.assoc == Assoc::kRight)) {
      return shift(St::kOperator, static_cast<std::uint8_t>(b));
    }
    if (op.level == level && op.assoc == Assoc::kNone) return End::kSyntax;
  }
  return reduce();
}

// The default reduction of the after-operand states.
End Parser::reduce() {
  const Frame& f = top();
  switch (f.state) {
    case St::kTop:
      return reduce_formula(1);
    case St::kNegExpr:
      return out_.emitbyte(WKSOP_UMINUS) ? goto_expr(2) : End::kFull;
    case St::kPosExpr:
      return out_.emitbyte(WKSOP_UPLUS) ? goto_expr(2) : End::kFull;
    case St::kNotExpr:
      return out_.emitbyte(WKSOP_NOT) ? goto_expr(2) : End::kFull;
    case St::kOperation:
      return out_.emitbyte(kOperators[f.op].opcode) ? goto_expr(3) : End::kFull;
    case St::kArg:
      return goto_args(1, 1);
    case St::kArgNext:
      return goto_args(3, static_cast<std::uint16_t>(below(2).value.count + 1));
    default:
      return End::kSyntax;
  }
}

// expr: INT | REAL | RANGE | CELL | STRING. A string's copy is released as
// soon as its bytes are out.
End Parser::reduce_leaf() {
  const Frame& f = top();
  bool ok = false;
  switch (f.state) {
    case St::kInt:
      ok = out_.integer(f.value.ival);
      break;
    case St::kReal:
      ok = out_.real(f.value.real);
      break;
    case St::kRange:
      ok = out_.range(f.value.range);
      break;
    case St::kCell:
      ok = out_.cell(f.value.cell);
      break;
    default:
      ok = out_.string(f.value.str);
      break;
  }
  if (!ok) return End::kFull;
  if (f.state == St::kString) {
    pc::heap_free(string_);
    string_ = nullptr;
  }
  return goto_expr(1);
}

// A call given another number of arguments than it takes (for a function of
// any number, more than a count byte holds): status 17, with the function and
// both counts kept for the failure line.
End wrong_count(LexState& lex, FuncValue call, std::uint16_t wanted) {
  lex.pending = WKSE_NARGS;
  lex.failure.opcode = call.opcode;
  lex.failure.given = call.given;
  lex.failure.wanted = wanted;
  return End::kAbandon;
}

// expr: call. A function of any number of arguments carries the number given
// in a count byte; any other must be given exactly its number.
End Parser::reduce_call() {
  const FuncValue call = top().value.func;
  if (!out_.emitbyte(static_cast<std::uint8_t>(call.opcode))) return End::kFull;
  if (call.nargs == WKS_ANYARGS) {
    // More arguments than a count byte holds are refused as a wrong number
    // of arguments (status 17), never written with a truncated count.
    if (call.given > kMaxArgs) return wrong_count(lex_, call, kMaxArgs);
    if (!out_.emitbyte(static_cast<std::uint8_t>(call.given))) return End::kFull;
  } else if (call.given != call.nargs) {
    return wrong_count(lex_, call, call.nargs);  // replaces any status the lexer left pending
  }
  return goto_expr(1);
}

End Parser::reduce_formula(int popped) {
  if (!out_.emitbyte(WKSOP_EOF)) return End::kFull;
  depth_ -= popped;
  return push(St::kAccept, YYSTYPE{}) ? End::kGoOn : End::kSyntax;
}

// The gotos: pop the right side, then push the state that the uncovered
// state reaches on the left side.
End Parser::goto_expr(int popped) {
  depth_ -= popped;
  const Frame& under = top();
  St next = St::kTop;
  switch (under.state) {
    case St::kNeg:
      next = St::kNegExpr;
      break;
    case St::kPos:
      next = St::kPosExpr;
      break;
    case St::kNot:
      next = St::kNotExpr;
      break;
    case St::kOperator:
      next = St::kOperation;
      break;
    case St::kLparen:
      next = St::kInParen;
      break;
    case St::kFnLparen:
      next = St::kArg;
      break;
    case St::kComma:
      next = St::kArgNext;
      break;
    default:  // kStart
      break;
  }
  return push(next, YYSTYPE{}, under.op) ? End::kGoOn : End::kSyntax;
}

End Parser::goto_call(int popped, FuncValue call) {
  depth_ -= popped;
  YYSTYPE v;
  v.func = call;
  return push(St::kCall, v) ? End::kGoOn : End::kSyntax;
}

End Parser::goto_args(int popped, std::uint16_t count) {
  depth_ -= popped;
  YYSTYPE v;
  v.count = count;
  return push(St::kInArgs, v) ? End::kGoOn : End::kSyntax;
}

}  // namespace

namespace wksf {

std::int16_t encode(LexState& lex, std::int16_t col, std::int16_t row, const char* text,
                    std::uint8_t* buffer, std::int16_t size) {
  lexinput(lex, col, row, text);  // clears the pending status and the failure
  // A buffer that cannot hold the length word is refused untouched.
  if (buffer == nullptr || size < kLengthBytes) return WKSE_NOSPACE;
  buffer[0] = 0;
  buffer[1] = 0;
  // A missing text is refused as a syntax error, never read.
  if (text == nullptr) return WKSE_SYNTAX;

  Parser parser(lex, buffer + kLengthBytes, static_cast<std::int16_t>(size - kLengthBytes));
  const End end = parser.run();
  if (end != End::kAccept) {
    // The escape point: a pending status wins over the parser's own, which
    // stopped at the token read last.
    if (lex.pending != 0) return lex.pending;
    lex.failure.at = lex.cur.start;
    return end == End::kFull ? WKSE_NOSPACE : WKSE_SYNTAX;
  }
  const auto n = static_cast<std::uint16_t>(parser.end_of_code() - (buffer + kLengthBytes));
  wks::put16(buffer, n);
  return WKS_OK;
}

}  // namespace wksf

// Each call compiles with a lexer state of its own, on its stack: nothing
// is shared between threads but the (constant) tables and the range-name
// table, which is the thread's own.
extern "C" std::int16_t WKSENCODE(std::int16_t col, std::int16_t row, const char* text,
                                  std::uint8_t* buffer, std::int16_t size) {
  LexState lex;
  return encode(lex, col, row, text, buffer, size);
}

// The three integers and the call, as the parser emits them for
// "@DATE(y,m,d)": T_INT reads 0 to 32767, and the call's row in the function
// table gives its opcode (a fixed argument count, so no count byte). The
// room is checked once for the whole code, which is then written in place.
extern "C" std::int16_t WKSDATECODE(std::int16_t year, std::int16_t month, std::int16_t day,
                                    std::uint8_t* buffer, std::int16_t size) {
  if (year < 0 || month < 0 || day < 0) {
    char text[kDateTextRoom];
    std::snprintf(text, sizeof text, "@DATE(%d,%d,%d)", year, month, day);
    return WKSENCODE(0, 0, text, buffer, size);
  }
  if (buffer == nullptr || size < kLengthBytes) return WKSE_NOSPACE;
  if (size < kLengthBytes + kDateCodeSize) {
    buffer[0] = 0;
    buffer[1] = 0;
    return WKSE_NOSPACE;
  }
  static const std::uint8_t call = wksfuncbyname("@DATE")->opcode;
  std::uint8_t* at = buffer;
  const auto put = [&at](std::uint8_t b) { *at++ = b; };
  const auto word = [&at](std::int16_t w) {
    wks::put16(at, w);
    at += 2;
  };
  word(kDateCodeSize);
  for (const std::int16_t v : {year, month, day}) {
    put(WKSOP_INT);
    word(v);
  }
  put(call);
  put(WKSOP_EOF);
  return WKS_OK;
}
