// wks/wkscalc.cpp: formula values for worksheets. A sheet of cells as the
// records give them, computed with WKSEVAL; the state a handle keeps once
// a formula without a value is written to it, and the patching of waiting
// values at the close; WKSCALC for a worksheet read, and WKSRECALC.
//
// A handle keeps nothing until its first WKSFORM. Then the records written
// so far are read back from the output file, and from then on, at each
// WKSFORM and at the close, the records written since: the library never
// looks at a record on its way out, so a handle that never computes pays
// nothing. An output that cannot be read back (a pipe, a device) keeps no
// cells: a formula that reads none still computes, any other stores 0.
#include "wks/wkscalc.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <utility>

#include "pc/pc.h"
#include "wks/wksprivate.h"

namespace wks::calc {

namespace {

// A chain of formulas each waiting for the next is followed this deep at a
// time; a longer one is computed over several passes.
constexpr int kMaxDepth = 400;
constexpr std::size_t kValueAt = kFormulaValue;  // a FORMULA body (wksprivate.h)
constexpr std::size_t kCodeAt = kFormulaLength;  // the code with its length word
constexpr unsigned char kBlankRecord = 12;

constexpr std::string_view kPrefixes = WKS_LABEL_PREFIXES;

}  // namespace

struct Lookup {
  Sheet* sheet;
  bool final;  // a cell never written is blank, a waiting formula is computed
  int depth;

  static int fn(void* data, std::int16_t col, std::int16_t row, WKSVALUE* value) {
    auto* l = static_cast<Lookup*>(data);
    const std::uint32_t k = Sheet::key(col, row);
    auto it = l->sheet->cells_.find(k);
    if (it == l->sheet->cells_.end()) {
      if (!l->final) return 1;
      value->kind = WKSV_BLANK;
      return 0;
    }
    if (it->second.state == kWaiting) {
      if (!l->final || l->depth >= kMaxDepth || !l->sheet->resolve(k, l->depth + 1)) return 1;
    } else if (it->second.state == kBusy) {
      value->kind = WKSV_ERR;  // a circle
      return 0;
    }
    const Cell& c = it->second;
    value->kind = c.kind;
    value->number = c.number;
    value->text = c.text.data();
    value->textlen = c.text.size();
    return 0;
  }
};

namespace {

std::uint8_t kindof(double stored) {
  return static_cast<std::uint8_t>(wksvalkind(stored));
}

}  // namespace

void Sheet::note(std::uint16_t opcode, const std::uint8_t* body, std::size_t length, bool compute,
                 long offset) {
  if (opcode < kBlankRecord || opcode > WKS_FORMULA || length < kCellHead) return;
  const std::int16_t col = get16(body + kCellCol);
  const std::int16_t row = get16(body + kCellRow);
  if (col < 0 || col > kLastCol || row < 0 || row > kLastRow) return;
  Cell c;
  switch (opcode) {
    case kBlankRecord:
      break;
    case WKS_INTEGER:
      if (length < kCellHead + 2) return;
      c.kind = WKSV_NUMBER;
      c.number = get16(body + kCellHead);
      break;
    case WKS_NUMBER:
      if (length < kCellHead + kValueSize) return;
      c.number = getdouble(body + kCellHead);
      c.kind = kindof(c.number);
      break;
    case WKS_LABEL: {
      const auto* text = reinterpret_cast<const char*>(body + kCellHead);
      std::size_t n = strnlen(text, length - kCellHead);
      if (n > 0 && kPrefixes.find(text[0]) != std::string_view::npos) {
        ++text;
        --n;
      }
      c.kind = WKSV_LABEL;
      c.text.assign(text, n);
      break;
    }
    default: {  // WKS_FORMULA
      if (length < kCodeAt + kLengthWord) return;
      c.number = getdouble(body + kValueAt);
      c.kind = kindof(c.number);
      if (compute) {
        const std::size_t held = length - kCodeAt;
        c.code.assign(body + kCodeAt, body + kCodeAt + held);
        c.state = kWaiting;
        c.offset = offset < 0 ? -1 : offset + WKS_HEADSIZE + static_cast<long>(kCellHead);
      }
      break;
    }
  }
  const std::uint32_t k = key(col, row);
  const bool waits = c.state == kWaiting;
  cells_[k] = std::move(c);
  if (waits) computed_.push_back(k);
}

Cell& Sheet::formula(std::int16_t col, std::int16_t row, const std::uint8_t* code) {
  const std::uint32_t k = key(col, row);
  Cell& c = cells_[k];
  c = Cell{};
  c.kind = WKSV_NUMBER;
  c.code.assign(code, code + kLengthWord + getu16(code));
  c.state = kWaiting;
  computed_.push_back(k);
  return c;
}

Cell* Sheet::find(std::int16_t col, std::int16_t row) {
  auto it = cells_.find(key(col, row));
  return it == cells_.end() ? nullptr : &it->second;
}

bool Sheet::now(std::int16_t col, std::int16_t row, const std::uint8_t* code, double* value) {
  Lookup l{this, false, 0};
  return WKSEVAL(col, row, code, kLengthWord + getu16(code), Lookup::fn, &l, value) != -1;
}

bool Sheet::resolve(std::uint32_t k, int depth) {
  Cell& c = cells_.at(k);
  c.state = kBusy;
  Lookup l{this, true, depth};
  double v = 0;
  const auto col = static_cast<std::int16_t>(k >> 13);
  const auto row = static_cast<std::int16_t>(k & kLastRow);
  // The map takes no new cells while formulas are computed, so c stays.
  if (WKSEVAL(col, row, c.code.data(), c.code.size(), Lookup::fn, &l, &v) == -1) {
    c.state = kWaiting;
    return false;
  }
  c.number = v;
  c.kind = kindof(v);
  c.state = kKnown;
  return true;
}

void Sheet::settle() {
  // Formulas mostly wait for later cells: the last ones first.
  for (bool progress = true; progress;) {
    progress = false;
    bool left = false;
    for (auto it = computed_.rbegin(); it != computed_.rend(); ++it) {
      auto c = cells_.find(*it);
      if (c == cells_.end() || c->second.state != kWaiting) continue;
      if (resolve(*it, 0)) {
        progress = true;
      } else {
        left = true;
      }
    }
    if (!left) break;
  }
  for (const std::uint32_t k : computed_) {
    Cell& c = cells_.at(k);
    if (c.state != kKnown) {
      c.state = kKnown;
      c.number = std::bit_cast<double>(WKS_ERRBITS);
      c.kind = WKSV_ERR;
    }
  }
}

void Sheet::reopen() {
  for (const std::uint32_t k : computed_) {
    auto it = cells_.find(k);
    if (it != cells_.end() && !it->second.code.empty()) it->second.state = kWaiting;
  }
}

}  // namespace wks::calc

namespace wks {

namespace {

using calc::Cell;
using calc::Sheet;

// What a computing handle keeps: every cell written to it (labels with
// their text, formulas waiting with their code), where it has read the
// output up to, and the formulas whose values wait for the close.
struct Handle {
  Sheet sheet;
  long scanned = 0;      // the records before this offset are in the sheet
  bool readable = true;  // the output can be read back
  bool waits = false;    // the formula being written waits for the close
  double value = 0;      // its value otherwise
  std::vector<std::pair<std::uint32_t, long>> waiting;  // cell and value offset
};

std::mutex registry_lock;
std::unordered_map<const WKSFILE*, std::unique_ptr<Handle>>* registry = nullptr;

Handle* find(const WKSFILE* wk) {
  const std::lock_guard<std::mutex> hold(registry_lock);
  if (registry == nullptr) return nullptr;
  auto it = registry->find(wk);
  return it == registry->end() ? nullptr : it->second.get();
}

Handle* make(const WKSFILE* wk) {
  const std::lock_guard<std::mutex> hold(registry_lock);
  if (registry == nullptr)
    registry = new std::unordered_map<const WKSFILE*, std::unique_ptr<Handle>>;
  auto& slot = (*registry)[wk];
  if (!slot) slot = std::make_unique<Handle>();
  return slot.get();
}

// Reads count bytes at the handle's position: all of them, or false.
bool readall(int fd, std::uint8_t* to, unsigned count) {
  return readfull(fd, to, count) == static_cast<long>(count);
}

// The records written since the last look, into the sheet; the write
// position stays where it was. false when the output cannot be read back.
bool catchup(const WKSFILE* wk, Handle& h) {
  // A file holds its BOF record at least; a device's position stays 0.
  const long end = pc::dos_seek(wk->fd, 0, pc::kSeekCur);
  if (end < static_cast<long>(WKS_HEADSIZE) || end < h.scanned) return false;
  if (h.scanned == end) return true;
  bool ok = pc::dos_seek(wk->fd, h.scanned, pc::kSeekSet) == h.scanned;
  std::vector<std::uint8_t> body(WKS_BODYMAX);
  long at = h.scanned;
  while (ok && at < end) {
    std::uint8_t head[WKS_HEADSIZE];
    ok = readall(wk->fd, head, WKS_HEADSIZE);
    if (!ok) break;
    const std::uint16_t opcode = getu16(head);
    const std::uint16_t length = getu16(head + 2);
    ok = length <= WKS_BODYMAX && readall(wk->fd, body.data(), length);
    if (!ok) break;
    h.sheet.note(opcode, body.data(), length, false, at);
    at += WKS_HEADSIZE + length;
  }
  // The next record goes where it would have gone.
  const int why = errno;
  if (pc::dos_seek(wk->fd, end, pc::kSeekSet) != end) ok = false;
  errno = why;
  h.scanned = end;
  return ok;
}

// An output that cannot be read back: nothing is kept.
void unreadable(Handle& h) {
  h.readable = false;
  h.sheet = Sheet{};
  h.waiting.clear();
  h.waiting.shrink_to_fit();
}

int nocells(void*, std::int16_t, std::int16_t, WKSVALUE*) {
  return 1;
}

}  // namespace

double formvalue(WKSFILE* wk, std::int16_t col, std::int16_t row, const std::uint8_t* code) {
  try {
    Handle* h = make(wk);
    h->waits = false;
    h->value = 0;
    if (h->readable && !catchup(wk, *h)) unreadable(*h);
    double v = 0;
    if (h->readable) {
      if (!h->sheet.now(col, row, code, &v)) {
        h->waits = true;
        v = 0;
      }
    } else if (WKSEVAL(col, row, code, kLengthWord + getu16(code), nocells, nullptr, &v) == -1) {
      v = 0;  // it reads a cell, which nothing here knows
    }
    h->value = v;
    return v;
  } catch (const std::bad_alloc&) {
    // Without memory for the cells nothing is kept, and the value is 0.
    if (Handle* h = find(wk)) unreadable(*h);
    return 0;
  }
}

void formwritten(WKSFILE* wk, std::int16_t col, std::int16_t row, const std::uint8_t* code,
                 bool written) {
  Handle* h = find(wk);
  if (h == nullptr || !h->readable || !written) return;
  try {
    // The record went to the end of the output, where the last look ended.
    const long at = h->scanned;
    const long valueat = at + WKS_HEADSIZE + static_cast<long>(kCellHead);
    Cell& c = h->sheet.formula(col, row, code);
    c.offset = valueat;
    if (h->waits) {
      h->waiting.emplace_back(Sheet::key(col, row), valueat);
    } else {
      c.state = calc::kKnown;
      c.number = h->value;
      c.kind = static_cast<std::uint8_t>(wksvalkind(h->value));
      c.code.clear();
      c.code.shrink_to_fit();
    }
    h->scanned = at + WKS_HEADSIZE + wk->length;
  } catch (const std::bad_alloc&) {
    unreadable(*h);
  }
}

bool settle(WKSFILE* wk) {
  Handle* h = find(wk);
  if (h == nullptr) return true;
  bool ok = true;
  try {
    if (h->readable && !h->waiting.empty() && catchup(wk, *h)) {
      h->sheet.settle();
      std::sort(h->waiting.begin(), h->waiting.end(),
                [](const auto& a, const auto& b) { return a.second < b.second; });
      const long end = pc::dos_seek(wk->fd, 0, pc::kSeekCur);
      for (const auto& [k, valueat] : h->waiting) {
        const Cell* c = h->sheet.find(static_cast<std::int16_t>(k >> 13),
                                      static_cast<std::int16_t>(k & kLastRow));
        // A cell written again later holds its last record's value.
        if (c == nullptr || c->offset != valueat) continue;
        std::uint8_t bytes[kValueSize];
        putdouble(bytes, c->number);
        if (pc::dos_seek(wk->fd, valueat, pc::kSeekSet) != valueat ||
            pc::dos_write(wk->fd, bytes, kValueSize) != static_cast<long>(kValueSize)) {
          ok = false;
          break;
        }
      }
      if (pc::dos_seek(wk->fd, end, pc::kSeekSet) != end) ok = false;
    }
  } catch (const std::bad_alloc&) {
    // The values wait as written (0): nothing is lost but their computing.
  }
  forget(wk);
  return ok;
}

void forget(const WKSFILE* wk) {
  std::unique_ptr<Handle> gone;
  const std::lock_guard<std::mutex> hold(registry_lock);
  if (registry == nullptr) return;
  auto it = registry->find(wk);
  if (it == registry->end()) return;
  gone = std::move(it->second);
  registry->erase(it);
}

}  // namespace wks

// ---- A worksheet read, computed

struct WKSCALC {
  wks::calc::Sheet sheet;
  bool settled = false;
};

extern "C" {

WKSCALC* WKSCALCNEW(void) {
  return new (std::nothrow) WKSCALC;
}

int WKSCALCPUT(WKSCALC* calc, const WKSFILE* wk) {
  if (calc == nullptr || wk == nullptr || wk->length > WKS_BODYMAX) return -1;
  try {
    if (calc->settled) {
      calc->sheet.reopen();
      calc->settled = false;
    }
    calc->sheet.note(wk->opcode, wk->body, wk->length, true, -1);
    return 0;
  } catch (const std::bad_alloc&) {
    return -1;
  }
}

int WKSCALCVAL(WKSCALC* calc, std::int16_t col, std::int16_t row, double* value) {
  if (calc == nullptr) return -1;
  const wks::calc::Cell* c = calc->sheet.find(col, row);
  if (c == nullptr || c->code.empty()) return -1;
  if (!calc->settled) {
    try {
      calc->sheet.settle();
    } catch (const std::bad_alloc&) {
      return -1;
    }
    calc->settled = true;
  }
  if (value != nullptr) *value = c->number;
  return 0;
}

void WKSCALCFREE(WKSCALC* calc) {
  delete calc;
}

}  // extern "C"

namespace {

// The records of a worksheet, as read.
struct Record {
  std::uint16_t opcode;
  std::vector<std::uint8_t> body;
};

int recalc(const char* input, const char* output) {
  WKSFILE in;
  if (WKSOPEN(&in, input, "") == nullptr) return -1;
  std::unique_ptr<WKSCALC> calc(new WKSCALC);
  std::vector<Record> records;
  bool damaged = false;
  for (;;) {
    records.push_back(Record{in.opcode, std::vector<std::uint8_t>(in.body, in.body + in.length)});
    WKSCALCPUT(calc.get(), &in);
    if (WKSNEXTR(&in) == 0) continue;
    damaged = in.opcode != WKS_EOF;
    break;
  }
  WKSCLOSE(&in);
  if (damaged) {
    wks::say("*** WKSRECALC: %s: damaged worksheet\n", input);
    return -1;
  }
  WKSFILE out;
  if (WKSOPEN(&out, "", output) == nullptr) return -1;
  std::size_t first = 0;
  if (records[0].opcode == WKS_BOF && records[0].body.size() == 2) {
    first = 1;
    // The copy keeps the input's release word.
    const std::uint16_t release = wks::getu16(records[0].body.data());
    if (release != WKS_RELEASE1A) {
      const long end = pc::dos_seek(out.fd, 0, pc::kSeekCur);
      if (pc::dos_seek(out.fd, WKS_HEADSIZE, pc::kSeekSet) == WKS_HEADSIZE) {
        pc::dos_write(out.fd, records[0].body.data(), 2);
      }
      pc::dos_seek(out.fd, end, pc::kSeekSet);
    }
  }
  for (std::size_t i = first; i < records.size(); ++i) {
    const Record& r = records[i];
    out.opcode = r.opcode;
    out.length = static_cast<std::uint16_t>(r.body.size());
    std::copy(r.body.begin(), r.body.end(), out.body);
    if (r.opcode == WKS_FORMULA && r.body.size() >= wks::kCellHead + wks::kValueSize) {
      double v = 0;
      if (WKSCALCVAL(calc.get(), wks::get16(out.body + wks::kCellCol),
                     wks::get16(out.body + wks::kCellRow), &v) == 0) {
        wks::putdouble(out.body + wks::kCellHead, v);
      }
    }
    if (WKSWREC(&out) != 0) break;
  }
  return WKSCLOSE(&out);
}

}  // namespace

extern "C" int WKSRECALC(const char* input, const char* output) {
  return wks::guarded("WKSRECALC", -1, [&] { return recalc(input, output); });
}
