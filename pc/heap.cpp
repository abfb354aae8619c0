// pc/heap.cpp: the heap, with the count of its blocks and the failure
// injection the test controls set.
#include <cstdlib>

#include "pc/state.h"

namespace pc {

detail::Heap detail::heap;

void* heap_alloc(std::size_t size) {
  auto& h = detail::heap;
  if (h.fail_countdown > 0 && --h.fail_countdown == 0) return nullptr;
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block) ++h.live;
  return block;
}

void heap_free(void* block) {
  if (!block) return;
  --detail::heap.live;
  std::free(block);
}

}  // namespace pc
