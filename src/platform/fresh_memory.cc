#include "platform/fresh_memory.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/parallel.h"

namespace kelvaron {

namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Less than this to a thread is not worth starting one.
constexpr std::size_t kLeastPerThread = std::size_t{512} << 10;

// Touches every page of [p, p + bytes) for writing, changing no byte: an
// atomic or of zero is a write the compiler keeps and the kernel faults in.
void touch(unsigned char* p, std::size_t bytes) {
  if (bytes == 0) return;
  unsigned char* const end = p + bytes;
  for (unsigned char* at = p; at < end;) {
    std::atomic_ref<unsigned char>(*at).fetch_or(0, std::memory_order_relaxed);
    const auto next = (reinterpret_cast<std::uintptr_t>(at) / kPage + 1) * kPage;
    at += next - reinterpret_cast<std::uintptr_t>(at);
  }
}

// Touches the bytes from `from` to `to`, counted across the blocks in order.
void touch_range(std::span<const MemoryBlock> blocks, std::size_t from, std::size_t to) {
  std::size_t start = 0;
  for (const MemoryBlock& b : blocks) {
    const std::size_t lo = std::max(from, start);
    const std::size_t hi = std::min(to, start + b.bytes);
    if (lo < hi) {
      unsigned char* const p = static_cast<unsigned char*>(b.data) + (lo - start);
      if (b.clear) std::memset(p, 0, hi - lo);
      else touch(p, hi - lo);
    }
    start += b.bytes;
  }
}

// The position, counted across the blocks, of the first 2 MiB bound of
// memory at or after `at`, or of the end of the block `at` lies in.
std::size_t next_bound(std::span<const MemoryBlock> blocks, std::size_t at) {
  std::size_t start = 0;
  for (const MemoryBlock& b : blocks) {
    if (at < start + b.bytes) {
      const auto address = reinterpret_cast<std::uintptr_t>(b.data) + (at - start);
      const std::uintptr_t bound = (address + kHugePage - 1) / kHugePage * kHugePage;
      return std::min(start + b.bytes, start + static_cast<std::size_t>(bound - reinterpret_cast<std::uintptr_t>(b.data)));
    }
    start += b.bytes;
  }
  return start;
}

}  // namespace

void fault_in(std::span<const MemoryBlock> blocks) {
  std::size_t total = 0;
  for (const MemoryBlock& b : blocks) total += b.bytes;
  const std::size_t threads = std::clamp<std::size_t>(total / kLeastPerThread, 1, thread_count());
  if (threads == 1) return touch_range(blocks, 0, total);
  // Part k begins at the first bound after k / threads of the whole.
  std::vector<std::size_t> cuts(threads + 1, total);
  cuts[0] = 0;
  for (std::size_t k = 1; k < threads; ++k) {
    cuts[k] = std::max(cuts[k - 1], next_bound(blocks, total / threads * k));
  }
  run_together(threads, [&](std::size_t k) { touch_range(blocks, cuts[k], cuts[k + 1]); });
}

}  // namespace kelvaron
