// An allocator for the large arrays that live the whole run (the statistics
// records, their index, the sorts' keys). A block of 2 MiB or more is
// aligned to 2 MiB, where a system that gives huge pages to large blocks
// can map them; it is not marked for transparent huge pages (kAdviseHugePages
// in huge_pages.cc says why). Smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace kelvaron {

void* allocate_large(std::size_t bytes);
void free_large(void* p, std::size_t bytes) noexcept;

// Hands the pages of memory freed meanwhile back to the system (the C
// library's heap keeps them otherwise until the process ends). Nothing in a
// build whose sanitizer brings its own allocator.
void return_freed_memory() noexcept;

// Marks the whole 2 MiB pages inside a block that is not touched yet (say a
// string just reserved) for transparent huge pages, where large blocks are
// (see allocate_large). Only advice.
void advise_huge_pages(const void* p, std::size_t bytes) noexcept;

// Room for bytes that are written before they are read (a hub's output takes
// megabytes): taken with allocate_large, never cleared.
class ByteRoom {
 public:
  ByteRoom() = default;
  ByteRoom(const ByteRoom&) = delete;
  ByteRoom& operator=(const ByteRoom&) = delete;
  ~ByteRoom() {
    if (p_ != nullptr) free_large(p_, size_);
  }
  char* data() { return p_; }
  const char* data() const { return p_; }
  std::size_t size() const { return size_; }
  // At least `bytes` of room; the first `keep` bytes stay as they are.
  void reserve(std::size_t bytes, std::size_t keep) {
    if (bytes <= size_) return;
    char* const more = static_cast<char*>(allocate_large(bytes));
    if (keep > 0) std::memcpy(more, p_, keep);
    if (p_ != nullptr) free_large(p_, size_);
    p_ = more;
    size_ = bytes;
  }

 private:
  char* p_ = nullptr;
  std::size_t size_ = 0;
};

template <class T>
struct HugePageAllocator {
  using value_type = T;

  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

// The same for bytes that are written before they are read (a file read
// into them): a resize leaves the new elements uninitialized instead of
// clearing them.
template <class T>
struct UninitializedHugePageAllocator : HugePageAllocator<T> {
  template <class U>
  struct rebind {
    using other = UninitializedHugePageAllocator<U>;
  };

  UninitializedHugePageAllocator() = default;
  template <class U>
  UninitializedHugePageAllocator(const UninitializedHugePageAllocator<U>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

}  // namespace kelvaron
