// tests/formula/fixture.h: the base of the formula tests. The range-name
// table is library-wide, so every test starts and ends with it empty, and
// must give back every heap block it took (string copies included).
#pragma once

#include <gtest/gtest.h>

#include "pc/testctl.h"
#include "tests/support/machine.h"
#include "wks/formula/formula.h"

class FormulaTest : public tabsheet_test::LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    base_ = pc::test::heap_live();
  }
  void TearDown() override {
    LibraryTest::TearDown();
    EXPECT_EQ(pc::test::heap_live(), base_) << "a heap block was not released";
  }

 protected:
  int base_ = 0;  // heap blocks live when the test began
};
