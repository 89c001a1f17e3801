// The Squish reader on what the samples do not show: the control
// information's kludges, a frame chain read on after a deletion, a locked
// base, and a table of damaged bases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "bases/sample_bases.h"
#include "bases/squish.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

// A copy of hpt's Squish FIDO.TEST of day 2 (six frames) to change.
struct SquishCopy {
  // Declared before path because members are initialized in the order of their declaration and
  // path is built from dir. The tests change sqd in memory, so a change reaches the reader after
  // the next write() and not before.
  TempDir dir;
  std::string path = dir.path() + "/area";
  std::string sqd = read_bytes(base_path("hpt-squish", 2, "fidotest") + ".sqd");
  void write() const { write_bytes(path + ".sqd", sqd); }
};

// The six frames' offsets, in chain order.
constexpr std::uint32_t kFrames[] = {0x100, 0x326, 0x58c, 0x7a2, 0x996, 0xb84};

// Overwrites two bytes in place, low byte first, so that everything behind them keeps its offset.
// The frame links are absolute offsets in the file and would point to the wrong places if the
// string grew or shrank here.
void put16(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le16(le, v);
  b.replace(at, 2, le);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le32(le, v);
  b.replace(at, 4, le);
}

TEST(SquishReader, KludgesFromTheControlInformationAndTheText) {
  const BaseBatch got = read_all(BaseKind::squish, base_path("hpt-squish", 1, "fidotest"));
  ASSERT_EQ(got.messages.size(), 4u);
  const BaseMessage& m = got.messages[0];
  // Compared as a whole vector, so the order and the number of the kludges count too: those of the
  // control information come first, then the SEEN-BY and PATH lines.
  EXPECT_EQ(m.kludges, (std::vector<std::string>{"MSGID: 2:5020/100 676a1001", "PID: GoldED+/LNX 1.1.5-b20240309",
                                                 "TZUTC: 0100", "SEEN-BY: 250/1 2 17 5020/100 200",
                                                 "PATH: 5020/100 250/1 17"}));
  EXPECT_EQ(m.origin_address, "2:250/17");  // hpt writes itself for what it forwards
  EXPECT_EQ(m.destination_address, "2:250/17");
  // The same text as hpt's JAM base holds.
  EXPECT_EQ(m.text, read_all(BaseKind::jam, base_path("hpt-jam", 1, "fidotest")).messages[0].text);
  // Søren's CHRS kludge.
  EXPECT_EQ(kludge(got.messages[2], "CHRS: "), "LATIN-1 2");
  const BaseBatch bad = read_all(BaseKind::squish, base_path("hpt-squish", 1, "bad"));
  ASSERT_EQ(bad.messages.size(), 1u);
  EXPECT_EQ(kludge(bad.messages[0], "AREA:"), "ALT.UNKNOWN");
  EXPECT_EQ(bad.messages[0].origin_address, "2:5020/100");
}

// Frame offsets used here: +4 is the link to the next frame, +8 the link back, +24 the frame's
// type. A limit of 4 stops the first read at message 4, in frame 0x7a2, and both later reads start
// from that same position.
TEST(SquishReader, ReadsOnAfterAnEarlierMessageWasDeleted) {
  SquishCopy sq;
  sq.write();
  ReadOptions four;
  four.batch_limit = 4;
  const BaseBatch before = read_base(BaseKind::squish, sq.path, std::nullopt, four);
  ASSERT_TRUE(before.more);
  // Message 2 unlinked and freed: 1 -> 3, as a deletion leaves the chain.
  put32(sq.sqd, kFrames[0] + 4, kFrames[2]);
  // A deletion has to change both links, the type of the freed frame and the message count at
  // offset 4 of the base header. With one of them left as it was, the reader would report damage,
  // as the table of damaged bases below shows.
  put32(sq.sqd, kFrames[2] + 8, kFrames[0]);
  put16(sq.sqd, kFrames[1] + 24, 1);
  put32(sq.sqd, 4, 5);
  sq.write();
  const BaseBatch after = read_all(BaseKind::squish, sq.path, before.position);
  EXPECT_FALSE(after.restarted);
  ASSERT_EQ(after.messages.size(), 2u);
  // Message 5 is now the fourth in the chain but keeps its number, so the number does not come
  // from its place.
  EXPECT_EQ(after.messages[0].number, 5u);
  // The last message read deleted: its frame is free now, so from the start.
  put32(sq.sqd, kFrames[2] + 4, kFrames[4]);
  // Message 4 goes the same way: the chain is now 1, 3, 5, 6, hence the count of 4. The stored
  // position still names the freed frame, so there is nothing to read on from.
  put32(sq.sqd, kFrames[4] + 8, kFrames[2]);
  put16(sq.sqd, kFrames[3] + 24, 1);
  put32(sq.sqd, 4, 4);
  sq.write();
  const BaseBatch again = read_all(BaseKind::squish, sq.path, before.position);
  EXPECT_TRUE(again.restarted);
  ASSERT_EQ(again.messages.size(), 4u);
  // All four remaining messages come again, and the second of them is number 3, since 2 stays
  // deleted.
  EXPECT_EQ(again.messages[1].number, 3u);
}

TEST(SquishReader, FramesWithoutUmsgidAreNumberedByTheirPlace) {
  SquishCopy sq;
  // The message begins after the 28-byte frame header, and its first field is the attributes.
  for (std::uint32_t at : kFrames) put32(sq.sqd, at + 28, 0);  // no attributes: no umsgid
  // A value left in the umsgid field must not count while the attributes do not announce it:
  // message 2 is still numbered 2, not 77.
  put32(sq.sqd, kFrames[1] + 28 + 214, 77);
  sq.write();
  const BaseBatch got = read_all(BaseKind::squish, sq.path);
  ASSERT_EQ(got.messages.size(), 6u);
  EXPECT_EQ(got.messages[1].number, 2u);
  EXPECT_EQ(got.messages[5].number, 6u);
}

// Only the upper-case name exists on disk here, so the reader has to try it after the lower-case
// one or find it by itself. A name that matches no file is reported as missing and is not a
// failure.
TEST(SquishReader, AFileNamedInUpperCase) {
  SquishCopy sq;
  write_bytes(sq.path + ".SQD", sq.sqd);
  EXPECT_EQ(read_all(BaseKind::squish, sq.path).messages.size(), 6u);
  EXPECT_TRUE(read_all(BaseKind::squish, sq.path + "x").missing);
}

TEST(SquishReader, ALockedBaseIsWaitedForThenRefused) {
  SquishCopy sq;
  sq.write();
  const int fd = ::open((sq.path + ".sqd").c_str(), O_RDWR);
  // An open file description lock conflicts with a lock taken through another open of the same
  // file, even within one process. An ordinary POSIX record lock would not hold off a reader in
  // this same process. The zeroed structure starts the range at byte 0, and the kernel wants l_pid
  // to be 0 for this kind of lock.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_len = 1;
  ASSERT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  ReadOptions quick;
  // Short, to keep the test quick; the same 40 ms must appear in the message below.
  quick.lock_wait = std::chrono::milliseconds(40);
  try {
    read_base(BaseKind::squish, sq.path, std::nullopt, quick);
    ADD_FAILURE() << "read a locked base";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "Squish base is locked: " + sq.path + ".sqd: another program held its lock for 40 ms");
  }
  ::close(fd);
  // Closing the only descriptor released the lock, so the same read with the same short wait now
  // succeeds.
  EXPECT_EQ(read_base(BaseKind::squish, sq.path, std::nullopt, quick).messages.size(), 6u);
}

// One way to damage a base: change edits the bytes of a good copy, and reason is the end of the
// failure's message, after the file's path.
struct Damage {
  const char* name;
  std::function<void(std::string&)> change;
  const char* reason;
};

TEST(SquishReader, DamagedBasesAreOneLineNamingTheFile) {
  const std::vector<Damage> table = {
      {"cut in its header", [](std::string& b) { b.resize(200); }, "it is shorter than its 256-byte base header"},
      {"wrong header length", [](std::string& b) { put16(b, 0, 255); },
       "its header gives its length as 255, not 256"},
      {"wrong frame header size", [](std::string& b) { put16(b, 130, 30); },
       "its header gives frame headers of 30 bytes, not 28"},
      {"cut short", [](std::string& b) { b.resize(3000); }, "its end of frames (3414) lies past the end of the file"},
      {"absurd count", [](std::string& b) { put32(b, 4, 4000000); },
       "it counts 4000000 messages, more than its frames can hold"},
      {"link into the header", [](std::string& b) { put32(b, 104, 100); },
       "a frame link points to offset 100, inside the base header"},
      {"link past the frames", [](std::string& b) { put32(b, kFrames[0] + 4, 3410); },
       "the frame at offset 3410 lies past the end of the frames"},
      {"no frame there", [](std::string& b) { put32(b, kFrames[0], 0x12345678); }, "no frame begins at offset 256"},
      {"free frame in the chain", [](std::string& b) { put16(b, kFrames[1] + 24, 1); },
       "the frame at offset 806 is in the message chain but holds no message"},
      {"frame past the end", [](std::string& b) { put32(b, kFrames[5] + 12, 5000); },
       "the frame at offset 2948 runs past the end of the frames"},
      {"message longer than its frame", [](std::string& b) { put32(b, kFrames[0] + 16, 600); },
       "the frame at offset 256 holds a message longer than itself"},
      {"message shorter than its header", [](std::string& b) { put32(b, kFrames[0] + 16, 100); },
       "the frame at offset 256 holds a message shorter than its 238-byte header"},
      {"control past the message", [](std::string& b) { put32(b, kFrames[0] + 20, 400); },
       "the frame at offset 256 has control information longer than its message"},
      {"a loop back to the first", [](std::string& b) { put32(b, kFrames[2] + 4, kFrames[0]); },
       "the frame at offset 256 links back to 0, not to 1420"},
      {"a loop with its back links", [](std::string& b) {
         // Frame 2 links to itself in both directions, so its own links agree with each other. It
         // is caught on first arrival, because the reader came from 256 and the link back says
         // 806.
         put32(b, kFrames[1] + 4, kFrames[1]);
         put32(b, kFrames[1] + 8, kFrames[1]);
       }, "the frame at offset 806 links back to 806, not to 256"},
      {"more frames than messages", [](std::string& b) { put32(b, 4, 5); },
       "its frame chain holds more frames than its 5 messages"},
      {"fewer frames than messages", [](std::string& b) { put32(b, 4, 7); },
       "its frame chain holds 6 messages, its header 7"},
      {"chain ends early", [](std::string& b) { put32(b, kFrames[3] + 4, 0); },
       "its frame chain ends at offset 1954, its header at 2948"},
  };
  for (const Damage& d : table) {
    SCOPED_TRACE(d.name);
    // A fresh copy for each row, so that one row's damage cannot hide or cause another's.
    SquishCopy sq;
    d.change(sq.sqd);
    sq.write();
    try {
      read_all(BaseKind::squish, sq.path);
      ADD_FAILURE() << "read a damaged base";
    } catch (const Failure& f) {
      // The whole text is compared, so the order of the reader's checks matters as well: a row may
      // break several rules, and the first one found is reported.
      EXPECT_EQ(std::string(f.what()), "damaged Squish base: " + sq.path + ".sqd: " + d.reason);
    }
  }
}

}  // namespace
}  // namespace kelvaron
