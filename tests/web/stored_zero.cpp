// tests/web/stored_zero.cpp: web_stored_zero OUT.WKS writes the worksheet of
// another writer that stores 0 for its formulas, as one that computes
// nothing does: 2.5 in A1 and 4 in C1, +A1*C1 in B1 and @SUM(A1.C1) in A2,
// both stored as 0 (computed, 10 and 16.5), in the fixed format of two
// decimals.
#include <cstdio>

#include "wks/wks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: web_stored_zero OUT.WKS\n");
    return 2;
  }
  WKSFILE wk{};
  if (WKSOPEN(&wk, "", argv[1]) == nullptr) return 1;
  WKSWIN1(&wk, 10, 0x22, 0, 0, 0, 0);
  WKSNUM(&wk, 0x02, 0, 0, 2.5);
  WKSFORMV(&wk, 0x02, 1, 0, "+A1*C1", 0);
  WKSNUM(&wk, 0x02, 2, 0, 4);
  WKSFORMV(&wk, 0x02, 0, 1, "@SUM(A1.C1)", 0);
  return WKSCLOSE(&wk) == 0 ? 0 : 1;
}
