// tests/screen/fixture.h: a fresh emulated PC with the driver's screen
// settings, and small helpers for looking at its adapter memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "pc/pc.h"
#include "pc/testctl.h"
#include "screen/screen.h"

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::test::reset();
    scrbufsize = 2048;
    scrcolor = 0x1E;
    scrmono = 0x07;
    scrinit();
  }

  static std::pair<int, int> cursor(std::uint8_t page) {
    std::uint8_t row = 0;
    std::uint8_t col = 0;
    pc::bios_getcursor(page, &row, &col);
    return {row, col};
  }

  static std::vector<std::uint8_t> snapshot(const std::uint8_t* mem) {
    return {mem, mem + pc::kColorMemSize};
  }
};
