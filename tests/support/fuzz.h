// tests/support/fuzz.h: what the fuzz targets share.
#pragma once

namespace tabsheet_test {

// A property that holds for every input: when it fails the target stops
// at once, where libFuzzer reports the input that broke it.
inline void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace tabsheet_test
