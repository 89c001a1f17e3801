/*
 * Checks the file helpers against real files in the system's temporary directory, apart from the
 * naming of temporaries, which needs no disk. Contents travel through callbacks: a producer hands
 * its pieces to a sink, to be compared or written, while a reader asks its caller for room and
 * then tells how much of it was filled. Where threads matter, a test runs under a setting of one
 * and of four, made before the work it governs. Paths carry the process id so that runs side by
 * side keep apart, and leftovers are cleared before use.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/failure.h"
#include "platform/threads_setting.h"

namespace kelvaron {
namespace {

// The temporary stays in its target's directory, because a rename replaces a file in one step only
// within one file system.
TEST(TemporaryName, BesideTheTargetAndWithinTheFileNameLimit) {
  EXPECT_EQ(temporary_name("confs.dat"), "confs.dat.kelvaron-tmp");
  EXPECT_EQ(temporary_name("rep/x-J.TXT"), "rep/x-J.TXT.kelvaron-tmp");
  const std::string dir = std::string(300, 'd') + "/";
  // The suffix has 13 characters, so a base of 242 just fits the limit of 255, while 243 would
  // make 256 and has to be shortened. The limit is for the last path component, which is why the
  // 300 characters of directory do not count.
  for (const std::size_t base : {242u, 243u, 255u}) {
    const std::string target = dir + std::string(base, 'p');
    const std::string tmp = temporary_name(target);
    EXPECT_EQ(tmp.substr(0, dir.size()), dir) << base;
    EXPECT_LE(tmp.size() - dir.size(), 255u) << base;
    EXPECT_TRUE(tmp.ends_with(".kelvaron-tmp")) << base;
    // Shortening must not make the temporaries of two different targets the same, or one would
    // overwrite the other.
    EXPECT_NE(tmp, temporary_name(dir + std::string(base, 'q'))) << base;
  }
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

TEST(FileHolds, TrueOnlyForTheSameBytesWhateverThePieces) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvaron-holds-" + std::to_string(::getpid()))).string();
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // none: no such file
    std::vector<std::string> pieces;
    bool holds;
  };
  // A missing file gives false, not an exception, and an empty file matches a producer that never
  // calls its sink. The row of high bytes gives its lengths because of the NUL inside.
  const std::vector<Case> cases = {
      {"same, one piece", "abcdef", {"abcdef"}, true},
      {"same, in pieces", "abcdef", {"ab", "", "cde", "f"}, true},
      {"both empty", "", {}, true},
      {"one byte differs", "abcdef", {"abc", "dEf"}, false},
      {"file longer", "abcdefg", {"abc", "def"}, false},
      {"file shorter", "abcde", {"abc", "def"}, false},
      {"high bytes", std::string("\xff\x00\x80", 3), {std::string("\xff\x00", 2), "\x80"}, true},
      {"no file", std::nullopt, {"abc"}, false},
  };
  for (const Case& c : cases) {
    // Without this the "no file" case would find the file of the case before it.
    std::filesystem::remove(path);
    // The stream is a temporary object, closed at the end of the statement, so the bytes are in
    // the file before file_holds reads it.
    if (c.on_disk) std::ofstream(path, std::ios::binary) << *c.on_disk;
    const bool holds = file_holds(path, [&c](const PieceSink& sink) {
      for (const std::string& p : c.pieces) sink(p);
    });
    EXPECT_EQ(holds, c.holds) << c.name;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

// The listing's own descriptor is counted too, but equally in each call, so two counts can be
// compared.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// Every file held is closed by the time the holder ends, whether it was
// let go on another thread, let go with one thread allowed (closed when the
// holder ends), or never let go; what is not a regular file is not held.
TEST(LastReferences, ClosesEveryFileItHeldWhateverTheThreads) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("kelvaron-last-refs-" + std::to_string(::getpid()));
  for (const char* threads : {"1", "4"}) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "a-directory");
    const auto file = [&dir](const char* name, const char* bytes) {
      std::ofstream((dir / name).string(), std::ios::binary) << bytes;
      return (dir / name).string();
    };
    const std::string replaced = file("replaced", "old");
    const std::string replacement = file("replacement", "new");
    const std::string deleted = file("deleted", "gone");
    const std::string kept = file("kept", "kept");
    const ThreadsSetting setting(threads);
    // Counted once the files above are written and their streams closed, so that a difference
    // later can come only from the block below.
    const std::size_t before = open_descriptors();
    {
      LastReferences refs;
      // The hold has to come before the rename: afterwards the same path names the new file, and
      // the old one could no longer be reached by it.
      refs.hold(replaced);
      rename_file(replacement, replaced);
      refs.let_go();
      refs.hold(deleted);
      remove_file(deleted);
      refs.let_go();
      // Neither a directory nor a missing path may throw or leave a descriptor open.
      refs.hold((dir / "a-directory").string());
      refs.hold((dir / "no-such-file").string());
      refs.let_go();  // nothing held: lets go of nothing
      // Held without a let_go, so it falls to the end of the block to close it.
      refs.hold(kept);
    }
    // Compared after the block, since with one thread the files are closed only when refs ends.
    EXPECT_EQ(open_descriptors(), before) << "KELVARON_THREADS=" << threads;
    EXPECT_EQ(read_file(replaced).bytes, "new");
    EXPECT_FALSE(path_exists(deleted));
    EXPECT_EQ(read_file(kept).bytes, "kept");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

// A file read into the caller's memory comes out whole, in pieces of the
// chunk's size with a shorter last one, each in the room given for it.
TEST(ReadFileInto, FillsTheRoomGivenPieceByPiece) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvaron-into-" + std::to_string(::getpid()))).string();
  struct Case {
    const char* name;
    std::string on_disk;
    std::size_t chunk;
    std::vector<std::size_t> pieces;  // the lengths `used` is told
  };
  // The end of the file shows as a piece shorter than the chunk. Eight bytes in chunks of four
  // therefore end with a piece of 0, and an empty file still reports one piece of 0.
  const std::vector<Case> cases = {
      {"empty", "", 4, {0}},
      {"shorter than a chunk", "abc", 4, {3}},
      {"exact chunks", "abcdefgh", 4, {4, 4, 0}},
      {"short last piece", std::string("ab\0cdefghi\xff", 11), 4, {4, 4, 3}},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary) << c.on_disk;
    std::string into;
    std::vector<std::size_t> pieces;
    const ReadResult r = read_file_into(
        path, c.chunk,
        [&into](std::size_t n) {
          // The pointer is taken after the resize, which may move the buffer, and points to the
          // start of the n new bytes.
          into.resize(into.size() + n, '?');
          return into.data() + into.size() - n;
        },
        [&](std::size_t got) {
          pieces.push_back(got);
          // Cuts off the unfilled end of the last room. For 11 bytes in chunks of 4 the string has
          // grown to 12, and the last piece of 3 brings it to 12 - 4 + 3 = 11. This counts on the
          // room asked for being one whole chunk.
          into.resize(into.size() - c.chunk + got);
        });
    EXPECT_EQ(r.status, ReadStatus::ok) << c.name;
    EXPECT_EQ(into, c.on_disk) << c.name;
    EXPECT_EQ(pieces, c.pieces) << c.name;
  }
  std::filesystem::remove(path);
  // The room callback throws if called, so this also shows that a missing file is noticed before
  // any room is asked for, and told by status.
  const ReadResult missing = read_file_into(
      path, 4, [](std::size_t) -> char* { throw std::logic_error("no room wanted for a missing file"); },
      [](std::size_t) {});
  EXPECT_EQ(missing.status, ReadStatus::missing);
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

// Contents written at once, each on its thread: a failure in one while
// another is still being written leaves no temporary, changes no target, and
// is the first failure in the contents' order, whatever the threads.
TEST(WriteTemporaries, AFailureWhileAnotherIsWrittenLeavesNothingBehind) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvaron-temporaries-" + std::to_string(::getpid()));
  struct Case {
    const char* name;
    std::vector<std::size_t> failing;  // the contents whose making fails
    std::size_t told;                  // the one whose failure is told
  };
  const std::vector<Case> cases = {
      {"the second fails while the first is written", {1}, 1},
      {"the first fails while the second is written", {0}, 0},
      {"the first and the third fail: the first is told", {0, 2}, 0},
      {"the third fails while both others are written", {2}, 2},
  };
  for (const char* threads : {"1", "4"}) {
    const ThreadsSetting setting(threads);
    // With one thread the contents cannot overlap, and a wait for another's failure would just run
    // out its time.
    const bool together = std::string(threads) != "1";
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", KELVARON_THREADS=" + threads);
      fs::remove_all(dir);
      fs::create_directories(dir);
      const std::vector<std::string> targets = {(dir / "a").string(), (dir / "b").string(), (dir / "c").string()};
      for (const std::string& t : targets) std::ofstream(t, std::ios::binary) << "old " << t;
      std::atomic<bool> failed{false};
      const std::string piece(1 << 16, 'x');
      std::vector<TemporaryContent> contents;
      for (std::size_t i = 0; i < targets.size(); ++i) {
        const bool fails = std::find(c.failing.begin(), c.failing.end(), i) != c.failing.end();
        // The index and the flag are copied because they end with each turn of the loop, before
        // the content is made. The rest is held by reference and outlives the write.
        contents.push_back(TemporaryContent{targets[i], [&, i, fails](const PieceSink& sink) {
                                              // One piece goes out before the failure, so that it
                                              // strikes in the middle of a content.
                                              sink(piece);
                                              if (fails) {
                                                failed = true;
                                                throw Failure("cannot write", targets[i], "No space left on device",
                                                              ENOSPC);
                                              }
                                              // Still being written when the other fails.
                                              for (int waited = 0; together && !failed && waited < 2000; ++waited) {
                                                // The waits are bounded at 2000, so the test cannot
                                                // hang if the failing content never gets its turn.
                                                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                              }
                                              // With the first piece this makes 17 of 64 KiB, more
                                              // than one write of 1 MiB, so there is still writing
                                              // to do after the other has failed.
                                              for (int k = 0; k < 16; ++k) sink(piece);
                                            }});
      }
      try {
        write_temporaries(contents);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& f) {
        // When "a" and "c" both fail, either may do so first in time; the one told must still be
        // "a".
        EXPECT_EQ(f.file(), targets[c.told]);
      }
      std::vector<std::string> left;
      for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename().string());
      std::sort(left.begin(), left.end());
      // Just the targets remain, so the temporaries of finished, failed and interrupted contents
      // are all gone.
      EXPECT_EQ(left, (std::vector<std::string>{"a", "b", "c"}));
      for (const std::string& t : targets) EXPECT_EQ(read_file(t).bytes, "old " + t);
    }
  }
  fs::remove_all(dir);
}

// Written together, the temporaries hold each its own content, in order,
// whatever the sizes of its pieces against those of the writes (1 MiB).
TEST(WriteTemporaries, EachTemporaryHoldsItsOwnContent) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("kelvaron-temporaries-ok-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::size_t mib = std::size_t{1} << 20;
  struct Case {
    std::size_t size;
    std::size_t piece;  // the size of the pieces it is handed over in
  };
  // Sizes lie on, just under and just over 1 MiB, with pieces smaller than, equal to and larger
  // than a write. 3 MiB + 17 in pieces of 700 KiB, for one, is four full pieces and a rest of
  // 278545 bytes, so the pieces straddle the write boundaries. Size 0 never calls the sink.
  const std::vector<Case> cases = {
      {0, 1},          {1, 1},           {4096 * 3 + 5, 4096},  {mib, 4096},        {mib + 1, 4096},
      {mib - 1, mib},  {7 * mib / 2, 7 * mib / 2}, {3 * mib + 17, 700 * 1024}, {2 * mib, mib}, {5 * mib / 2, 64512},
  };
  std::vector<TemporaryContent> contents;
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    std::string bytes(cases[i].size, '\0');
    // The pattern repeats every 251 bytes, which does not divide 1 MiB, so a block written twice
    // or out of place shows. The term i * 7 starts each content at another value, so swapped
    // contents show as well.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>((k * 131 + i * 7) % 251);
    expected.push_back(std::move(bytes));
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string target = (dir / std::string("t").append(std::to_string(i))).string();
    contents.push_back(TemporaryContent{target, [&expected, &cases, i](const PieceSink& sink) {
                                          const std::string_view all = expected[i];
                                          for (std::size_t at = 0; at < all.size(); at += cases[i].piece) {
                                            sink(all.substr(at, cases[i].piece));
                                          }
                                        }});
  }
  // The names come back in the order of the contents, and the temporaries are still on disk under
  // them.
  const std::vector<std::string> names = write_temporaries(contents);
  ASSERT_EQ(names.size(), contents.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i], temporary_name(contents[i].target));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of bytes; the
    // message gives the sizes instead.
    EXPECT_TRUE(read_file(names[i]).bytes == expected[i])
        << "size " << cases[i].size << " in pieces of " << cases[i].piece;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
