#include "platform/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KELVARON_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define KELVARON_OWN_ALLOCATOR 1
#endif
#endif

namespace kelvaron {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t rounded_up(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

}  // namespace

void* allocate_large(std::size_t bytes, PageKind kind) {
  if (bytes < kHugePage) return ::operator new(bytes);
  if (bytes > static_cast<std::size_t>(-1) - kHugePage) throw std::bad_alloc();
  void* p = std::aligned_alloc(kHugePage, rounded_up(bytes));
  if (p == nullptr) throw std::bad_alloc();
  // Only advice: where huge pages are not available the block works as it is.
  if (kind == PageKind::huge) ::madvise(p, rounded_up(bytes), MADV_HUGEPAGE);
  return p;
}

void free_large(void* p, std::size_t bytes) noexcept {
  if (bytes < kHugePage) {
    ::operator delete(p);
  } else {
    std::free(p);
  }
}

void return_freed_memory() noexcept {
#ifndef KELVARON_OWN_ALLOCATOR
  // The C library's heap is not the one in use under a sanitizer: trimming
  // it would set it up from two threads at once.
  ::malloc_trim(0);
#endif
}

void advise_huge_pages(const void* p, std::size_t bytes) noexcept {
  const auto begin = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (begin + kHugePage - 1) / kHugePage * kHugePage;
  const std::uintptr_t last = (begin + bytes) / kHugePage * kHugePage;
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace kelvaron
