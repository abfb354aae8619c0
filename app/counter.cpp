// app/counter.cpp: the record counter: the number of the record being
// copied, written as often as the BIOS clock ticks.
#include "app/counter.h"

#include "pc/pc.h"
#include "screen/screen.h"

namespace {

// The record counter. The number of the record being copied is written with
// "%c%5lu" when the BIOS clock has ticked since it was last written (some 18
// times a second, as often as an eye can follow it), and always before
// anything else reaches the screen: a failure line, the message of a stop,
// the end. So the screen never shows a count behind a message under it, and
// formatting a number costs nothing per record.
struct Counter {
  std::uint32_t reached = 0;  // the record being copied
  std::uint32_t shown = 0;    // the number on the screen; 0 while it is blank
  std::uint32_t tick = 0;     // the BIOS tick count when it was last written, or began
};
Counter counter;

void showcount() {
  if (counter.shown == counter.reached) return;
  counter.shown = counter.reached;
  scrprintf("%c%5lu", '\r', static_cast<unsigned long>(counter.reached));
}

}  // namespace

// The counter is run from the first record to the end of the last, and so
// is the routine that brings it up to date before a line of standard error.
void startcount() {
  counter = Counter{};
  counter.tick = pc::bios_ticks();
  pc::dos_before_stderr(showcount);
}

void count(std::uint32_t n) {
  counter.reached = n;
  const std::uint32_t now = pc::bios_ticks();
  if (now == counter.tick) return;
  counter.tick = now;
  showcount();
}

// A stop while the count runs: the count of the record reached, then the
// message. Outside the count there is nothing to bring up to date.
void stopcount() {
  showcount();
  pc::dos_before_stderr(nullptr);
  counter = Counter{};
}

// The end of the count: the number of records copied, always written.
void endcount(std::uint32_t copied) {
  pc::dos_before_stderr(nullptr);
  counter = Counter{};
  scrprintf("%c%5lu", '\r', static_cast<unsigned long>(copied));
}
