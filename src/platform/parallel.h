// Work spread over the machine's cores. Every thread started here ends
// before the call that started it returns (or, for a Background, before it
// is destroyed), and an exception thrown in a thread is carried to the
// thread that waits for it and rethrown there, so a failure is the same
// one-line error whichever thread met it.
//
// KELVARON_THREADS=N (N >= 1) caps the number of threads; 1 does all the
// work on the calling thread, in the same order, with the same results.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace kelvaron {

// The threads a run may use, the calling one included: KELVARON_THREADS
// when it holds a number from 1 on, else the cores the process may run on;
// at most kMaxThreads.
inline constexpr std::size_t kMaxThreads = 8;
std::size_t thread_count();

// Makes pieces 0 ... n - 1 on up to `threads` threads (at most
// thread_count(), the calling one among them) and hands each, in order, to
// `consume` on the calling thread: a long output composed on several cores
// and written on one. At most two pieces per thread are held at once, each
// in one of `buffers` (grown to the number needed), which keep their memory
// for the next call: memory stays bounded whatever n is, and a run making
// several outputs touches it once. `make(i, out)` makes piece i in `out`,
// which holds what an earlier piece left there; it must not depend on which
// thread runs it. A failure of `make` or `consume` stops the rest; the
// first in piece order is rethrown.
using PieceBuffers = std::vector<std::string>;
void make_in_parallel(std::size_t n, PieceBuffers& buffers,
                      const std::function<void(std::size_t, std::string&)>& make,
                      const std::function<void(std::size_t, std::string&)>& consume,
                      std::size_t threads = kMaxThreads);

// The same for pieces of any type: each buffer is a Piece.
template <class Piece>
void make_in_parallel(std::size_t n, std::vector<Piece>& buffers,
                      const std::type_identity_t<std::function<void(std::size_t, Piece&)>>& make,
                      const std::type_identity_t<std::function<void(std::size_t, Piece&)>>& consume,
                      std::size_t threads = kMaxThreads);

// What both forms share: `prepare(window)` is called once, before any
// piece is made, with the number of buffers needed; piece i is then made
// and consumed in buffer `slot`.
void make_in_slots(std::size_t n, const std::function<void(std::size_t window)>& prepare,
                   const std::function<void(std::size_t i, std::size_t slot)>& make,
                   const std::function<void(std::size_t i, std::size_t slot)>& consume, std::size_t threads);

template <class Piece>
void make_in_parallel(std::size_t n, std::vector<Piece>& buffers,
                      const std::type_identity_t<std::function<void(std::size_t, Piece&)>>& make,
                      const std::type_identity_t<std::function<void(std::size_t, Piece&)>>& consume,
                      std::size_t threads) {
  make_in_slots(
      n,
      [&buffers](std::size_t window) {
        if (buffers.size() < window) buffers.resize(window);
      },
      [&](std::size_t i, std::size_t slot) { make(i, buffers[slot]); },
      [&](std::size_t i, std::size_t slot) { consume(i, buffers[slot]); }, threads);
}

// Runs work(0) ... work(n - 1) at once, work(0) on the calling thread, and
// returns when all have ended; with one thread allowed, one after the other
// in order. A failure is rethrown, the first in index order.
void run_together(std::size_t n, const std::function<void(std::size_t)>& work);

// One task run beside the caller's own work. With one thread allowed it
// runs in wait(), after the caller's work, as a plain sequence would have
// it. The destructor waits for a started task (dropping its failure) and
// does not start one: no thread outlives it.
class Background {
 public:
  explicit Background(std::function<void()> task);
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  ~Background();
  // Waits for the task's end; rethrows its failure.
  void wait();

 private:
  std::function<void()> task_;  // run by wait() when no thread was started
  std::exception_ptr failure_;
  std::thread thread_;
  bool waited_ = false;
};

}  // namespace kelvaron
