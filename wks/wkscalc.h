// wks/wkscalc.h: the computing of formula values for the worksheet
// library's own files (not part of the public interface): the cells of a
// worksheet, as its records give them, and the value of every formula
// among them; the state a handle keeps once WKSFORM computes for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "wks/wks.h"

namespace wks::calc {

// One cell as its last record gave it. A formula that this library
// computes keeps its code until its value is known.
struct Cell {
  std::uint8_t kind = WKSV_BLANK;  // of the value, as WKSVALUE's
  std::uint8_t state = 0;          // kKnown, kWaiting or kBusy
  double number = 0;
  std::string text;                // a label's, without its prefix
  std::vector<std::uint8_t> code;  // a formula to compute: its length word first
  long offset = -1;                // where its stored value lies in the file, or -1
};

inline constexpr std::uint8_t kKnown = 0;
inline constexpr std::uint8_t kWaiting = 1;
inline constexpr std::uint8_t kBusy = 2;

class Sheet {
 public:
  // Notes a cell record (INTEGER, NUMBER, LABEL, FORMULA, BLANK); other
  // records are passed over. With compute, a formula is to be computed from
  // its code; without, its stored value stands. offset: the record's place
  // in the file, or -1.
  void note(std::uint16_t opcode, const std::uint8_t* body, std::size_t length, bool compute,
            long offset);
  // A formula of this library's own, to compute.
  Cell& formula(std::int16_t col, std::int16_t row, const std::uint8_t* code);
  // The value of a formula at (col, row) from the cells known now: false
  // when a cell it reads is not known yet or still waits.
  bool now(std::int16_t col, std::int16_t row, const std::uint8_t* code, double* value);
  // Computes every waiting formula, blank cells standing for those never
  // written; a formula that reaches itself reads itself as ERR.
  void settle();
  // Every formula computed from its code waits again (cells were added).
  void reopen();
  Cell* find(std::int16_t col, std::int16_t row);
  const std::vector<std::uint32_t>& computed() const { return computed_; }

  static std::uint32_t key(int col, int row) {
    return static_cast<std::uint32_t>(col) << 13 | static_cast<std::uint32_t>(row);
  }

 private:
  friend struct Lookup;
  bool resolve(std::uint32_t key, int depth);

  std::unordered_map<std::uint32_t, Cell> cells_;
  std::vector<std::uint32_t> computed_;  // formulas computed from code, in record order
};

}  // namespace wks::calc

namespace wks {

// WKSFORM's part. formvalue gives the value to store for the formula
// cell's code on wk: computed when every cell it reads is known, else 0
// (the formula then waits for the close). formwritten tells that the
// record is written (or not).
double formvalue(WKSFILE* wk, std::int16_t col, std::int16_t row, const std::uint8_t* code);
void formwritten(WKSFILE* wk, std::int16_t col, std::int16_t row, const std::uint8_t* code,
                 bool written);
// WKSCLOSE's part, before the EOF record: the waiting formulas computed and
// their values written in place; the handle's state released. false when a
// write failed (the handle's sticky error says why).
bool settle(WKSFILE* wk);
// Releases whatever the storage's handle kept (WKSOPEN, WKSCLOSE).
void forget(const WKSFILE* wk);

}  // namespace wks
