#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace kelvaron {

std::size_t thread_count() {
  if (const char* asked = std::getenv("KELVARON_THREADS")) {
    const std::string_view text(asked);
    std::size_t n = 0;
    bool number = !text.empty() && text.size() <= 6;
    for (const char c : text) {
      if (c < '0' || c > '9') number = false;
      else n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    if (number && n >= 1) return std::min(n, kMaxThreads);
  }
  // The cores this process may run on (a container or taskset may allow
  // fewer than the machine has); the machine's count only when that cannot
  // be asked, as it is read from a file each time.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const std::size_t cores = ::sched_getaffinity(0, sizeof allowed, &allowed) == 0
                                ? static_cast<std::size_t>(CPU_COUNT(&allowed))
                                : std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores, 1, kMaxThreads);
}

void make_in_parallel(std::size_t n, PieceBuffers& buffers, const std::function<void(std::size_t, std::string&)>& make,
                      const std::function<void(std::size_t, std::string&)>& consume, std::size_t threads) {
  make_in_parallel<std::string>(n, buffers, make, consume, threads);
}

void make_in_slots(std::size_t n, const std::function<void(std::size_t window)>& prepare,
                   const std::function<void(std::size_t i, std::size_t slot)>& make,
                   const std::function<void(std::size_t i, std::size_t slot)>& consume, std::size_t threads) {
  const auto one_by_one = [&] {
    prepare(1);
    for (std::size_t i = 0; i < n; ++i) {
      make(i, 0);
      consume(i, 0);
    }
  };
  threads = std::min({n, thread_count(), threads});
  if (threads < 2) return one_by_one();
  // Piece i is made in buffer i % window once piece i - window is consumed.
  // The calling thread makes pieces too whenever the next one to hand on is
  // not ready: on a machine whose cores are all busy the helpers may not
  // run for a while, and the work then goes on at the pace of one thread.
  const std::size_t window = 2 * threads;
  prepare(window);
  struct Slot {
    std::size_t made = static_cast<std::size_t>(-1);  // the piece it holds
    std::exception_ptr failure;
  };
  std::vector<Slot> slots(window);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t next = 0;      // the next piece to make
  std::size_t consumed = 0;  // pieces handed on
  bool stop = false;
  const auto may_claim = [&] { return !stop && next < n && next < consumed + window; };
  // Makes the piece just claimed; the lock is held on entry and on return.
  const auto make_claimed = [&](std::size_t i, std::unique_lock<std::mutex>& held) {
    held.unlock();
    std::exception_ptr failure;
    try {
      make(i, i % window);
    } catch (...) {
      failure = std::current_exception();
    }
    held.lock();
    Slot& slot = slots[i % window];
    slot.failure = failure;
    slot.made = i;
    if (failure) stop = true;
    changed.notify_all();
  };
  const auto work = [&] {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      changed.wait(held, [&] { return stop || next >= n || next < consumed + window; });
      if (!may_claim()) return;
      make_claimed(next++, held);
    }
  };
  std::exception_ptr failure;
  {
    std::vector<std::jthread> helpers;
    try {
      helpers.reserve(threads - 1);
      for (std::size_t t = 1; t < threads; ++t) helpers.emplace_back(work);
    } catch (const std::system_error&) {
      // No more threads to be had: this one and those started make the pieces.
    }
    try {
      for (std::size_t i = 0; i < n; ++i) {
        Slot& slot = slots[i % window];
        {
          std::unique_lock<std::mutex> held(lock);
          while (slot.made != i && !(stop && next <= i)) {
            if (may_claim()) {
              make_claimed(next++, held);
            } else {
              changed.wait(held);
            }
          }
          if (slot.made != i) break;  // stopped by an earlier piece's failure, in its slot
          if (slot.failure) std::rethrow_exception(slot.failure);
        }
        consume(i, i % window);
        {
          const std::lock_guard<std::mutex> held(lock);
          consumed = i + 1;
        }
        changed.notify_all();
      }
    } catch (...) {
      failure = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> held(lock);
      stop = true;
    }
    changed.notify_all();
  }  // the helpers are joined here
  if (failure) std::rethrow_exception(failure);
  // A piece that failed stopped the others: its failure is the one of the
  // lowest piece not handed on.
  for (std::size_t i = consumed; i < n && i < consumed + window; ++i) {
    const Slot& slot = slots[i % window];
    if (slot.made == i && slot.failure) std::rethrow_exception(slot.failure);
  }
}

Background::Background(std::function<void()> task) : task_(std::move(task)) {
  if (thread_count() < 2) return;
  try {
    thread_ = std::thread([this] {
      try {
        task_();
      } catch (...) {
        failure_ = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    // No thread to be had: wait() runs the task.
  }
}

Background::~Background() {
  if (thread_.joinable()) thread_.join();
}

void Background::wait() {
  if (waited_) return;
  waited_ = true;
  if (thread_.joinable()) {
    thread_.join();
    if (failure_) std::rethrow_exception(failure_);
  } else {
    task_();
  }
}

void run_together(std::size_t n, const std::function<void(std::size_t)>& work) {
  std::vector<std::unique_ptr<Background>> others;
  for (std::size_t i = 1; i < n; ++i) others.push_back(std::make_unique<Background>([&work, i] { work(i); }));
  if (n > 0) work(0);
  for (const auto& other : others) other->wait();
}

}  // namespace kelvaron
