// The program's heap as DOS gave it: a fixed budget of bytes. Every allocation the
// programs make for loaded data goes through it; when it is exhausted a request answers
// with no block instead of ending the program.
#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>

namespace qv {

class Heap {
 public:
  static constexpr size_t kGranule = 8;  // blocks are counted in 8-byte units
  explicit Heap(size_t capacity_bytes) : capacity_(capacity_bytes) {}
  ~Heap();
  Heap(const Heap&) = delete;
  Heap& operator=(const Heap&) = delete;

  // A zero-filled block of size bytes, or nullptr when the budget cannot hold it.
  void* Allocate(size_t size);
  // Releases a block by the size it was allocated with (nullptr does nothing).
  void Release(void* block, size_t size);
  template <class T>
  T* New() {
    void* p = Allocate(sizeof(T));
    return p ? new (p) T() : nullptr;
  }
  template <class T>
  void Delete(T* p) {
    if (!p) return;
    p->~T();
    Release(p, sizeof(T));
  }

  size_t capacity() const { return capacity_; }
  size_t used() const { return used_; }
  // Total free space (what the status panel shows as free memory).
  size_t FreeTotal() const { return capacity_ - used_; }
  size_t blocks() const { return blocks_.size(); }

 private:
  static size_t Rounded(size_t n) { return (n + kGranule - 1) / kGranule * kGranule; }
  size_t capacity_;
  size_t used_ = 0;
  std::unordered_map<void*, size_t> blocks_;
};

}  // namespace qv
