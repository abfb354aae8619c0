// pc/heap.cpp: the heap, with the count of its blocks and the failure
// injection the test controls set; both counts are atomic, for every thread.
#include <cstdlib>

#include "pc/state.h"

namespace pc {

detail::Heap detail::heap;

void* heap_alloc(std::size_t size) {
  auto& h = detail::heap;
  // The allocation that takes the countdown from 1 to 0 fails, in whichever
  // thread it comes; the load keeps the usual case (0) free of a write.
  int left = h.fail_countdown.load(std::memory_order_relaxed);
  while (left > 0) {
    if (h.fail_countdown.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {
      if (left == 1) return nullptr;
      break;
    }
  }
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) h.live.fetch_add(1, std::memory_order_relaxed);
  return block;
}

void heap_free(void* block) {
  if (!block) return;
  detail::heap.live.fetch_sub(1, std::memory_order_relaxed);
  std::free(block);
}

}  // namespace pc
