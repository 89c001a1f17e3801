/*
 * Runs thread_count, make_in_parallel and Background under several values of KELVARON_THREADS,
 * which a ThreadsSetting holds for one scope at a time. Results and failures must reach the caller
 * alike on one thread or many; what may differ is when the work runs. The setting is made before
 * the code under test is called, so that its thread count is in force.
 */
#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/threads_setting.h"

namespace kelvaron {
namespace {

TEST(ThreadCount, ComesFromTheSettingWithinItsBounds) {
  // The lambda limits the unset variable to this one call; its result is the fallback that the bad
  // values below must give.
  const std::size_t machine = [] {
    const ThreadsSetting none(nullptr);
    return thread_count();
  }();
  EXPECT_GE(machine, 1u);
  EXPECT_LE(machine, kMaxThreads);
  struct Case {
    const char* value;
    std::size_t want;
  };
  // A number that is too large but readable is cut to kMaxThreads, as 999 is. Zero, a sign,
  // trailing letters and a number too long to hold give the machine's count instead.
  const Case cases[] = {{"1", 1}, {"3", 3}, {"999", kMaxThreads}, {"0", machine}, {"", machine},
                        {"two", machine}, {"2x", machine}, {"-1", machine}, {"99999999999999999999", machine}};
  for (const Case& c : cases) {
    const ThreadsSetting setting(c.value);
    EXPECT_EQ(thread_count(), c.want) << "KELVARON_THREADS=" << c.value;
  }
}

// Piece i is i copies of the letter 'a' + i % 26, made slowly enough for
// the pieces to finish out of order.
void make_piece(std::size_t i, std::string& out) {
  // The work varies with i % 7: piece 6 appends 6000 bytes first and piece 7 none, so 7 can be
  // ready before 6. The assign below then replaces all of it.
  for (std::size_t k = 0; k < i % 7 * 1000; ++k) out.push_back(static_cast<char>(out.size() % 2));
  out.assign(i, static_cast<char>('a' + i % 26));
}

TEST(MakeInParallel, HandsEveryPieceOnInOrderWhateverTheThreads) {
  for (const char* threads : {"1", "2", "8"}) {
    const ThreadsSetting setting(threads);
    for (const std::size_t n : {0u, 1u, 2u, 5u, 200u}) {
      PieceBuffers buffers;
      std::vector<std::string> got;
      make_in_parallel(n, buffers, make_piece, [&](std::size_t i, std::string& piece) {
        // The number of pieces received so far is the index that must come next, so a skipped,
        // repeated or early piece shows up here.
        EXPECT_EQ(i, got.size());
        got.push_back(piece);
      });
      ASSERT_EQ(got.size(), n) << threads << " threads";
      for (std::size_t i = 0; i < n; ++i) {
        std::string want;
        make_piece(i, want);
        EXPECT_EQ(got[i], want) << "piece " << i << ", " << threads << " threads";
      }
      // The buffers stay for the next call, bounded by the threads.
      EXPECT_LE(buffers.size(), 2 * kMaxThreads);
    }
  }
}

TEST(MakeInParallel, CarriesTheFirstFailureInPieceOrderToTheCaller) {
  struct Case {
    const char* name;
    std::vector<std::size_t> failing_pieces;  // make() fails on these
    // An empty optional equals no index, so without a value the consumer does not fail.
    std::optional<std::size_t> failing_consume;
    std::string want;
    std::size_t consumed;  // pieces handed on before the failure
  };
  // With 90, 12 and 13 failing, pieces 0 to 11 are still handed on and piece 12 is the one
  // reported, even if another thread reaches 90 or 13 sooner.
  const Case cases[] = {
      {"one piece fails", {37}, std::nullopt, "cannot make: piece 37: broken", 37},
      {"the lowest of several", {90, 12, 13}, std::nullopt, "cannot make: piece 12: broken", 12},
      {"the first piece", {0}, std::nullopt, "cannot make: piece 0: broken", 0},
      {"the consumer", {}, 20, "cannot write: piece 20: full", 20},
      {"the consumer before a later piece", {60}, 20, "cannot write: piece 20: full", 20},
  };
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    for (const Case& c : cases) {
      PieceBuffers buffers;
      std::size_t consumed = 0;
      const auto make = [&c](std::size_t i, std::string& out) {
        for (const std::size_t bad : c.failing_pieces) {
          if (i == bad) throw Failure("cannot make", "piece " + std::to_string(i), "broken");
        }
        out = std::to_string(i);
      };
      const auto consume = [&](std::size_t i, std::string& piece) {
        // Thrown before the count goes up, so a consumer failing on piece 20 leaves consumed at
        // 20, for pieces 0 to 19.
        if (c.failing_consume == i) throw Failure("cannot write", "piece " + std::to_string(i), "full");
        EXPECT_EQ(piece, std::to_string(i));
        ++consumed;
      };
      try {
        make_in_parallel(100, buffers, make, consume);
        ADD_FAILURE() << c.name << ": no failure";
      } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), c.want) << c.name << ", " << threads << " threads";
      }
      EXPECT_EQ(consumed, c.consumed) << c.name << ", " << threads << " threads";
    }
  }
}

TEST(Background, RethrowsItsFailureInWaitAndRunsLastWithOneThread) {
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    std::vector<std::string> order;
    // Atomic because the task may set it on another thread.
    std::atomic<bool> ran{false};
    {
      Background task([&] {
        ran = true;
        // Recorded only with one thread: otherwise the task could push into the vector while the
        // caller does, and the order would not be fixed.
        if (std::string(threads) == "1") order.push_back("task");
        throw Failure("cannot read", "nodes.dat", "gone");
      });
      order.push_back("caller");
      try {
        task.wait();
        ADD_FAILURE() << "no failure";
      } catch (const Failure& f) {
        EXPECT_STREQ(f.what(), "cannot read: nodes.dat: gone");
      }
      EXPECT_NO_THROW(task.wait());  // told once
    }
    EXPECT_TRUE(ran);
    if (std::string(threads) == "1") {
      // With one thread the task waits for wait() to run it, so the caller's entry comes first.
      EXPECT_EQ(order, (std::vector<std::string>{"caller", "task"}));
    }
  }
}

TEST(Background, DroppedUnwaitedWhenTheCallerFailsFirst) {
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    // Declared outside the try block so that it outlives the task, which is destroyed while the
    // exception unwinds.
    std::atomic<int> runs{0};
    try {
      Background task([&] {
        ++runs;
        throw Failure("never told");
      });
      // Leaving the block destroys the task without a wait(); the caller's failure must arrive and
      // the task's own must stay untold.
      throw Failure("cannot open statistics file: confs.dat: gone");
    } catch (const Failure& f) {
      EXPECT_STREQ(f.what(), "cannot open statistics file: confs.dat: gone");
    }
    // With one thread the task never started; with a thread of its own it
    // ended before the destructor returned.
    EXPECT_EQ(runs.load(), std::string(threads) == "1" ? 0 : 1);
  }
}

}  // namespace
}  // namespace kelvaron
