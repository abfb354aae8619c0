// tests/support/machine.h: the state the libraries keep between calls put
// back to its start: a fresh emulated PC (keys, screen, standard error, heap,
// handles) and an empty range-name table, with the bases of the tests that
// want one or both for every test.
#pragma once

#include <gtest/gtest.h>

#include "pc/testctl.h"
#include "wks/formula/formula.h"

namespace tabsheet_test {

// A fresh machine and an empty range-name table (which is library-wide).
inline void reset_library() {
  pc::test::reset();
  rnclear();
}

// A test on a fresh emulated machine.
class MachineTest : public ::testing::Test {
 protected:
  void SetUp() override { pc::test::reset(); }
};

// A test on a fresh machine that starts and ends with the range-name table
// empty.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override { reset_library(); }
  void TearDown() override { rnclear(); }
};

}  // namespace tabsheet_test
