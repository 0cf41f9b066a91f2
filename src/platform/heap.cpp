/*
 * Hands out zeroed blocks against a byte budget and remembers each block's rounded size, so that a
 * release gives back what was charged.
 */
#include "platform/heap.h"

#include <cstdlib>

namespace qv {

Heap::~Heap() {
  for (auto& [p, n] : blocks_) std::free(p);
}

void* Heap::Allocate(size_t size) {
  // A request for 0 bytes counts as 8, one for 9 as 16.
  size_t n = Rounded(size == 0 ? 1 : size);
  if (n > capacity_ - used_) return nullptr;
  void* p = std::calloc(1, n);
  if (!p) return nullptr;
  blocks_.emplace(p, n);
  used_ += n;
  return p;
}

void Heap::Release(void* block, size_t) {
  if (!block) return;
  auto it = blocks_.find(block);
  if (it == blocks_.end()) return;  // never ours: ignore rather than corrupt the count
  used_ -= it->second;
  std::free(it->first);
  blocks_.erase(it);
}

}  // namespace qv
