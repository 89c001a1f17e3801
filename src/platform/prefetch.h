// A hint to the processor that the memory at `p` is about to be read.
#pragma once

namespace kelvaron {

// An asm statement rather than __builtin_prefetch alone: g++ takes a small
// function whose only effect is the built-in for a pure function and drops
// every call to it, so a hint wrapped in a helper would never be issued.
inline void prefetch(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
  __asm__ volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__) && defined(__aarch64__)
  __asm__ volatile("prfm pldl1keep, %0" : : "Q"(*static_cast<const char*>(p)));
#else
  __builtin_prefetch(p);
#endif
}

}  // namespace kelvaron
