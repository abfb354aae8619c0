// wks/formula/ranges.cpp: the table of named ranges, one for each thread:
// 128 hash chains by byte sum, the one- and two-character prefix sets the
// lexer asks before it spends a lookup, and one iteration cursor.
//
// The chains keep their order (a pass walks them as always), but names
// that are permutations of one another all share a chain, so walking it to
// find a name would make copying n names take n * n steps. Lookups go
// through an index beside the chains instead, a hash of the whole name kept
// in host memory: the emulated heap sees exactly the entry and its name.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <unordered_map>

#include "pc/pc.h"
#include "wks/formula/formula.h"
#include "wks/formula/lex.h"
#include "wks/formula/sheet.h"

namespace {

constexpr unsigned kChains = 128;
// Prefix sets cover the codes 32 to 127, eight to a 16-bit word; only the
// printable ones, 32 to 126, are ever entered.
constexpr unsigned kFirstCode = wks::kFirstPrintable;
constexpr unsigned kSetCodes = 96;
constexpr unsigned kCodesPerWord = 8;
constexpr unsigned kSetWords = kSetCodes / kCodesPerWord;  // 12

using PrefixSet = std::array<std::uint16_t, kSetWords>;

struct Table {
  std::array<RNENTRY*, kChains> heads{};
  PrefixSet single{};                        // one-character names
  std::array<PrefixSet, kSetCodes> pairs{};  // names of two or more, by first code
  RNENTRY* cursor = nullptr;                 // the entry last returned by a pass
  unsigned cursorchain = 0;                  // its chain, 0 to 128
};

}  // namespace

// A thread's table and its index: every entry by its name (the entry's own
// copy, which lives as long as the entry).
struct wksf::RangeNames {
  Table table;
  std::unordered_map<std::string_view, RNENTRY*> byname;
};

namespace {

using Names = wksf::RangeNames;

// The calling thread's table: none until the thread adds a name (a plain
// pointer, which every look-up reads without a guard), then made, and
// released with the thread by its keeper.
thread_local Names* mine = nullptr;

void release_mine();
struct Keeper {
  Keeper() = default;
  Keeper(const Keeper&) = delete;
  Keeper& operator=(const Keeper&) = delete;
  ~Keeper() { release_mine(); }
};

// The calling thread's table, made when it has none.
Names& names() {
  if (mine == nullptr) {
    mine = new Names;
    thread_local Keeper keeper;
    (void)keeper;
  }
  return *mine;
}

static_assert(sizeof(Table::pairs) == kSetCodes * kSetWords * sizeof(std::uint16_t));

void setbit(PrefixSet& set, unsigned c) {
  const unsigned k = c - kFirstCode;
  set[k / kCodesPerWord] =
      static_cast<std::uint16_t>(set[k / kCodesPerWord] | (1u << (k % kCodesPerWord)));
}

bool hasbit(const PrefixSet& set, unsigned c) {
  const unsigned k = c - kFirstCode;
  return (set[k / kCodesPerWord] >> (k % kCodesPerWord) & 1u) != 0;
}

unsigned code(char c) {
  return static_cast<unsigned char>(c);
}

// The chain of a name: the sum of its bytes, each 0 to 255, modulo 128.
// The length comes back through len.
unsigned chainof(const char* name, std::size_t* len) {
  unsigned sum = 0;
  std::size_t n = 0;
  for (; name[n] != '\0'; ++n) sum += code(name[n]);
  if (len != nullptr) *len = n;
  return sum % kChains;
}

RNENTRY* findname(const Names& n, std::string_view name) {
  if (n.byname.empty()) return nullptr;
  const auto it = n.byname.find(name);
  return it == n.byname.end() ? nullptr : it->second;
}

// The head of the first non-empty chain from chain on, made the cursor; null
// (and the cursor cleared) when every chain from there is empty.
RNENTRY* headfrom(Table& table, unsigned chain) {
  for (; chain < kChains; ++chain) {
    if (table.heads[chain] != nullptr) {
      table.cursorchain = chain;
      table.cursor = table.heads[chain];
      return table.cursor;
    }
  }
  table.cursorchain = kChains;
  table.cursor = nullptr;
  return nullptr;
}

// Every entry and its name released, the table emptied.
void clear(Names& n) {
  for (RNENTRY* e = headfrom(n.table, 0); e != nullptr;) {
    RNENTRY* following = e->next != nullptr ? e->next : headfrom(n.table, n.table.cursorchain + 1);
    n.table.cursor = following;
    pc::heap_free(e->name);
    pc::heap_free(e);
    e = following;
  }
  n.table = Table{};
  n.byname.clear();
}

void release_mine() {
  if (mine == nullptr) return;
  clear(*mine);
  delete mine;
  mine = nullptr;
}

}  // namespace

const wksf::RangeNames* wksf::thread_names() {
  return mine;
}

const RNENTRY* wksf::find_in(const RangeNames* names, const char* name) {
  return names != nullptr ? findname(*names, name) : nullptr;
}

std::int16_t wksf::prefix_in(const RangeNames* names, const char* text) {
  if (text == nullptr || names == nullptr) return 0;  // a missing text begins no name
  const Table& table = names->table;
  // The second character is read only behind a printable first one, so a
  // one-byte text is never read past its NUL.
  const unsigned c0 = code(text[0]);
  if (!wks::printable(c0)) return 0;  // the empty text included
  const unsigned c1 = code(text[1]);
  if (wks::printable(c1) && hasbit(table.pairs[c0 - kFirstCode], c1)) return 2;
  if (hasbit(table.single, c0)) return 1;
  return 0;
}

extern "C" std::int16_t rnadd(const char* name, std::int16_t startcol, std::int16_t startrow,
                              std::int16_t endcol, std::int16_t endrow) {
  // A missing name is treated as the empty one: invalid, nothing changes.
  if (name == nullptr) return WKSE_BADRANGE;
  std::size_t len = 0;
  const unsigned chain = chainof(name, &len);
  if (len == 0) return WKSE_BADRANGE;
  Names& n = names();
  Table& table = n.table;
  if (findname(n, {name, len}) != nullptr) return WKSE_DUPNAME;

  auto* entry = static_cast<RNENTRY*>(pc::heap_alloc(sizeof(RNENTRY)));
  if (entry == nullptr) return WKSE_NOENTRY;
  auto* copy = static_cast<char*>(pc::heap_alloc(len + 1));
  if (copy == nullptr) {
    pc::heap_free(entry);
    return WKSE_NONAME;
  }
  std::memcpy(copy, name, len + 1);
  // Without host memory for the index the name is not added, like any
  // other want of memory.
  try {
    n.byname.emplace(std::string_view(copy, len), entry);
  } catch (const std::bad_alloc&) {
    pc::heap_free(copy);
    pc::heap_free(entry);
    return WKSE_NOENTRY;
  }
  *entry = RNENTRY{table.heads[chain], copy, startcol, startrow, endcol, endrow};
  table.heads[chain] = entry;

  // The entry stays in the table even when its first two characters are
  // not printable; it is then found by rnfind but never by a prefix.
  const unsigned c0 = code(name[0]);
  if (!wks::printable(c0)) return WKSE_BADRANGE;
  if (len == 1) {
    setbit(table.single, c0);
    return WKS_OK;
  }
  const unsigned c1 = code(name[1]);
  if (!wks::printable(c1)) return WKSE_BADRANGE;
  setbit(table.pairs[c0 - kFirstCode], c1);
  return WKS_OK;
}

extern "C" RNENTRY* rnfind(const char* name) {
  if (name == nullptr) return nullptr;  // a missing name names nothing
  return const_cast<RNENTRY*>(wksf::find_in(mine, name));
}

extern "C" RNENTRY* rnfirst(void) {
  if (mine == nullptr) return nullptr;
  return headfrom(mine->table, 0);
}

extern "C" RNENTRY* rnnext(void) {
  if (mine == nullptr) return nullptr;
  Table& table = mine->table;
  if (table.cursor == nullptr) return nullptr;  // no pass in progress
  if (table.cursor->next != nullptr) {
    table.cursor = table.cursor->next;
    return table.cursor;
  }
  return headfrom(table, table.cursorchain + 1);
}

extern "C" void rnclear(void) {
  if (mine != nullptr) clear(*mine);
}

extern "C" std::int16_t rnprefix(const char* text) {
  return wksf::prefix_in(mine, text);
}
