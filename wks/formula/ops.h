// wks/formula/ops.h: the formula operators, their text, opcode, binding
// level and associativity, in one table that the parser and the rebuilding
// of formula text (WKSFTEXT) both read. Internal to the formula compiler.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "wks/formula/formula.h"
#include "wks/formula/lex.h"

namespace wksf {

enum class Assoc : std::uint8_t { kLeft, kRight, kNone, kPrefix };

struct Operator {
  std::int16_t token;  // the lexer's token; T_UMINUS and T_UPLUS stand for the prefix forms
  std::uint8_t opcode;
  std::uint8_t level;  // binding level, loosest 1 to tightest 7
  Assoc assoc;
  std::string_view text;  // as the lexer reads it
};

// #AND# #OR# (1) < #NOT# (2) < comparisons (3, which never take a comparison
// as an operand) < + - & (4) < * / (5) < prefix - + (6) < ^ (7, right).
// The rows are the opcodes 08h to 18h in order.
inline constexpr std::array<Operator, 17> kOperators = {{
    {T_UMINUS, WKSOP_UMINUS, 6, Assoc::kPrefix, "-"},
    {T_PLUS, WKSOP_PLUS, 4, Assoc::kLeft, "+"},
    {T_MINUS, WKSOP_MINUS, 4, Assoc::kLeft, "-"},
    {T_STAR, WKSOP_STAR, 5, Assoc::kLeft, "*"},
    {T_DIV, WKSOP_DIV, 5, Assoc::kLeft, "/"},
    {T_EXP, WKSOP_EXP, 7, Assoc::kRight, "^"},
    {T_EQ, WKSOP_EQ, 3, Assoc::kNone, "="},
    {T_NE, WKSOP_NE, 3, Assoc::kNone, "<>"},
    {T_LE, WKSOP_LE, 3, Assoc::kNone, "<="},
    {T_GE, WKSOP_GE, 3, Assoc::kNone, ">="},
    {T_LT, WKSOP_LT, 3, Assoc::kNone, "<"},
    {T_GT, WKSOP_GT, 3, Assoc::kNone, ">"},
    {T_AND, WKSOP_AND, 1, Assoc::kLeft, "#AND#"},
    {T_OR, WKSOP_OR, 1, Assoc::kLeft, "#OR#"},
    {T_NOT, WKSOP_NOT, 2, Assoc::kPrefix, "#NOT#"},
    {T_UPLUS, WKSOP_UPLUS, 6, Assoc::kPrefix, "+"},
    {T_CONCAT, WKSOP_CONCAT, 4, Assoc::kLeft, "&"},
}};

inline constexpr std::uint8_t kFirstOperator = WKSOP_UMINUS;
inline constexpr std::uint8_t kLastOperator = WKSOP_CONCAT;
// An operand that is a literal, a reference, a call or a parenthesised
// expression binds tighter than every operator.
inline constexpr std::uint8_t kAtomLevel = 8;

constexpr bool table_in_opcode_order() {
  for (std::size_t i = 0; i < kOperators.size(); ++i) {
    if (kOperators[i].opcode != kFirstOperator + i) return false;
  }
  return kOperators.size() == kLastOperator - kFirstOperator + 1;
}
static_assert(table_in_opcode_order(), "one row per opcode from uminus to concat");

// The row of an operator opcode, or null.
constexpr const Operator* operator_of(std::uint8_t opcode) {
  if (opcode < kFirstOperator || opcode > kLastOperator) return nullptr;
  return &kOperators[opcode - kFirstOperator];
}

inline constexpr std::uint8_t kNotLevel = operator_of(WKSOP_NOT)->level;
inline constexpr std::uint8_t kPrefixLevel = operator_of(WKSOP_UMINUS)->level;
static_assert(operator_of(WKSOP_UPLUS)->level == kPrefixLevel);

}  // namespace wksf
