// The first touch of fresh memory spread over the run's threads. A page of
// fresh memory is cleared by the kernel on the thread that first touches
// it; megabytes about to be read into (a statistics file) or filled (an
// index) are faulted in ahead, each of several threads touching its own
// part, so that the thread that then writes them finds them in place.
#pragma once

#include <cstddef>
#include <span>

namespace kelvaron {

struct MemoryBlock {
  void* data = nullptr;
  std::size_t bytes = 0;
  bool clear = false;  // its bytes set to zero, not kept
};

// Faults in every page of the blocks for writing; their bytes stay as they
// are, or become zero where the block says so. The blocks are cut into
// parts of about the same size, on 2 MiB bounds (a huge page is then faulted
// by one thread only), and each part is touched by one of up to
// thread_count() threads, the calling one among them; with one thread
// allowed, or little to touch, all on the calling thread.
void fault_in(std::span<const MemoryBlock> blocks);

}  // namespace kelvaron
