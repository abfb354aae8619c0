// app/counter.h: the record counter on the screen while the records are
// copied.
#pragma once

#include <cstdint>

// The count runs from the first record to the end of the last: startcount
// before the first, count(n) for each, and stopcount at a stop (the count
// reached, then the message) or endcount(copied) at the end.
void startcount();
void count(std::uint32_t n);
void stopcount();
void endcount(std::uint32_t copied);
