// An allocator for the large arrays that live the whole run. A block of
// 2 MiB or more is aligned to 2 MiB and, unless asked for in small pages,
// marked for transparent huge pages: its first touch then costs one page
// fault per 2 MiB instead of one per 4 KiB, and random accesses miss the TLB
// far less. Smaller blocks come from the ordinary heap.
#pragma once

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

namespace kelvaron {

// How a large block is mapped. A huge page is cheap to fault in while the
// system has one at hand; on a virtual machine whose host takes back the
// memory the guest freed, one that must come back from the host takes
// milliseconds (several times the cost per byte of 4 KiB pages), and huge
// pages faulted on several threads at once take longer still. The blocks a
// run faults in ahead on several threads (fault_in) are taken in small
// pages: those cost least there, measured on the run's files.
enum class PageKind { huge, small };

void* allocate_large(std::size_t bytes, PageKind kind = PageKind::huge);
void free_large(void* p, std::size_t bytes) noexcept;

// Hands the pages of memory freed meanwhile back to the system (the C
// library's heap keeps them otherwise until the process ends). Nothing in a
// build whose sanitizer brings its own allocator.
void return_freed_memory() noexcept;

// Marks the whole 2 MiB pages inside a block that is not touched yet (say a
// string just reserved) for transparent huge pages. Only advice.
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

template <class T, PageKind Kind>
struct LargeBlockAllocator {
  using value_type = T;
  template <class U>
  struct rebind {
    using other = LargeBlockAllocator<U, Kind>;
  };

  LargeBlockAllocator() = default;
  template <class U>
  LargeBlockAllocator(const LargeBlockAllocator<U, Kind>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T), Kind));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }

  template <class U>
  bool operator==(const LargeBlockAllocator<U, Kind>&) const noexcept {
    return true;
  }
};

// The same for bytes that are written before they are read (a file read
// into them): a resize leaves the new elements uninitialized instead of
// clearing them.
template <class T, PageKind Kind>
struct UninitializedLargeBlockAllocator : LargeBlockAllocator<T, Kind> {
  template <class U>
  struct rebind {
    using other = UninitializedLargeBlockAllocator<U, Kind>;
  };

  UninitializedLargeBlockAllocator() = default;
  template <class U>
  UninitializedLargeBlockAllocator(const UninitializedLargeBlockAllocator<U, Kind>&) noexcept {}

  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <class T>
using HugePageAllocator = LargeBlockAllocator<T, PageKind::huge>;
template <class T>
using UninitializedHugePageAllocator = UninitializedLargeBlockAllocator<T, PageKind::huge>;
template <class T>
using UninitializedSmallPageAllocator = UninitializedLargeBlockAllocator<T, PageKind::small>;

}  // namespace kelvaron
