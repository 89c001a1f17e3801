// The JAM reader on what the samples do not show: where each kludge goes,
// deleted messages, a locked base, and a table of damaged bases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "bases/jam.h"
#include "bases/sample_bases.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

// A copy of a sample JAM base in a temporary folder, to change.
struct JamCopy {
  // Members are initialised in the order they are declared, so the folder has to stand before the
  // path built from it. It is removed when the copy goes out of scope.
  TempDir dir;
  std::string path = dir.path() + "/area";
  // The three files are held as byte strings, so a test edits offsets in memory and nothing
  // reaches the disk until write() is called.
  std::string jhr = read_bytes(base_path("hpt-jam", 2, "fidotest") + ".jhr");
  std::string jdt = read_bytes(base_path("hpt-jam", 2, "fidotest") + ".jdt");
  std::string jdx = read_bytes(base_path("hpt-jam", 2, "fidotest") + ".jdx");
  // Rewrites all three files whole, so a test may write, read, change the strings and write again
  // on the same path.
  void write() const {
    write_bytes(path + ".jhr", jhr);
    write_bytes(path + ".jdt", jdt);
    write_bytes(path + ".jdx", jdx);
  }
};

// Overwrites the four bytes at `at` in little-endian order, so the string keeps its size as long
// as four bytes are there: put32(b, 20, 101) leaves 65 00 00 00 at 20 to 23.
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le32(le, v);
  b.replace(at, 4, le);
}

// The base header fills the first 1024 bytes, so message 1's header begins here in the sample. The
// tests add a field's offset to it, as in kFirstHeader + 60 for where the text starts.
constexpr std::size_t kFirstHeader = 1024;

// Both sets hold the same day-1 messages, so the texts must be equal while the kludges may differ:
// the second base yields no SEEN-BY line, and it has the origin address that the first lacks.
TEST(JamReader, KludgesFromTheSubfieldsOfEitherTosser) {
  const BaseBatch hpt = read_all(BaseKind::jam, base_path("hpt-jam", 1, "fidotest"));
  ASSERT_FALSE(hpt.messages.empty());
  const BaseMessage& h = hpt.messages[0];
  EXPECT_EQ(h.kludges, (std::vector<std::string>{"MSGID: 2:5020/100 676a1001", "PID: GoldED+/LNX 1.1.5-b20240309",
                                                 "TZUTC: 0100", "SEEN-BY: 250/1 2 17 5020/100 200",
                                                 "PATH: 5020/100 250/1 17"}));
  EXPECT_EQ(h.origin_address, "");  // hpt writes no OADDRESS
  EXPECT_EQ(h.text.substr(0, 12), "Hello All,\r\r");
  const std::string end = "--- GoldED+/LNX 1.1.5-b20240309\r * Origin: Moscow Central (2:5020/100)\r";
  // Compares the tail, so tearline and origin line must stay in the text, down to the last
  // carriage return.
  EXPECT_EQ(h.text.substr(h.text.size() - end.size()), end);
  const BaseBatch cm = read_all(BaseKind::jam, base_path("crashmail-jam", 1, "fidotest"));
  ASSERT_FALSE(cm.messages.empty());
  const BaseMessage& c = cm.messages[0];
  EXPECT_EQ(c.kludges, (std::vector<std::string>{"MSGID: 2:5020/100 676a1001", "PID: GoldED+/LNX 1.1.5-b20240309",
                                                 "TZUTC: 0100", "PATH: 5020/100 250/1 17"}));
  EXPECT_EQ(c.origin_address, "2:5020/100");
  EXPECT_EQ(c.text, h.text);
  // The reply's REPLYID, and the point's address.
  EXPECT_EQ(kludge(hpt.messages[1], "REPLY: "), "2:5020/100 676a1001");
  EXPECT_EQ(cm.messages[3].origin_address, "2:250/17.1");
  // The unknown area's AREA line is an FTSKLUDGE in hpt's BAD.
  const BaseBatch bad = read_all(BaseKind::jam, base_path("hpt-jam", 1, "bad"));
  ASSERT_EQ(bad.messages.size(), 1u);
  EXPECT_EQ(kludge(bad.messages[0], "AREA:"), "ALT.UNKNOWN");
  // The AREA line goes to the kludges, but the FROM line after it carries no kludge mark and stays
  // as the first 14 bytes of the text.
  EXPECT_EQ(bad.messages[0].text.substr(0, 14), "FROM: 2:250/1\r");
}

TEST(JamReader, KludgeLinesInTheTextAreTakenOutToo) {
  JamCopy jam;
  // Message 1's text, rewritten with a kludge and a SEEN-BY line of its own.
  const std::string text = "\x01" "CHRS: LATIN-1 2\rHi\r\rSEEN-BY: 250/1\r";
  // The new text goes at the end of the .jdt, so its offset is the old size; it must be taken
  // before the text is appended. Offset 60 of the header holds the text's start, offset 64 its
  // length.
  put32(jam.jhr, kFirstHeader + 60, static_cast<std::uint32_t>(jam.jdt.size()));
  put32(jam.jhr, kFirstHeader + 64, static_cast<std::uint32_t>(text.size()));
  jam.jdt += text;
  jam.write();
  const BaseMessage m = read_all(BaseKind::jam, jam.path).messages.at(0);
  // The blank line before SEEN-BY stays, because just the two control lines are cut out.
  EXPECT_EQ(m.text, "Hi\r\r");
  // Lines found in the text come after those from the subfields, in the order of the text: CHRS
  // second to last, SEEN-BY last.
  EXPECT_EQ(m.kludges.back(), "SEEN-BY: 250/1");
  EXPECT_EQ(m.kludges[m.kludges.size() - 2], "CHRS: LATIN-1 2");
}

TEST(JamReader, DeletedMessagesAreMarkedAndRemovedOnesSkipped) {
  JamCopy jam;
  // The top bit of the attribute word at offset 52 is JAM's deleted flag.
  put32(jam.jhr, kFirstHeader + 52, 0x81000000u);  // message 1 marked deleted
  // An index entry is 8 bytes, so message 2's starts at 8. Both of its words are set to all ones,
  // JAM's mark for an entry without a message; its header stays in the .jhr.
  put32(jam.jdx, 8, 0xffffffffu);                  // message 2 gone from the index
  put32(jam.jdx, 12, 0xffffffffu);
  jam.write();
  const BaseBatch got = read_all(BaseKind::jam, jam.path);
  // Of six messages the one gone from the index is skipped, and the one marked deleted is still
  // returned with its flag, which leaves five.
  ASSERT_EQ(got.messages.size(), 5u);
  EXPECT_TRUE(got.messages[0].deleted);
  EXPECT_EQ(got.messages[1].number, 3u);
  EXPECT_FALSE(got.messages[1].deleted);
}

TEST(JamReader, ARenumberedBaseIsReadFromItsStart) {
  JamCopy jam;
  jam.write();
  const BaseBatch first = read_all(BaseKind::jam, jam.path);
  // Numbers now start at 101: message 6 is no longer there.
  put32(jam.jhr, 20, 101);
  // The second word of each index entry gives the header's offset, and the message number stands
  // 48 bytes into the header. The six become 101 to 106, to agree with the base header's new first
  // number.
  for (std::uint32_t i = 0; i < 6; ++i) put32(jam.jhr, le32_at(jam.jdx, i * 8 + 4) + 48, 101 + i);
  jam.write();
  const BaseBatch again = read_all(BaseKind::jam, jam.path, first.position);
  EXPECT_TRUE(again.restarted);
  ASSERT_EQ(again.messages.size(), 6u);
  EXPECT_EQ(again.messages[0].number, 101u);
  // A pack that keeps the numbers but moves the headers: read on.
  JamCopy packed;
  packed.write();
  // Four of the six messages are read, so the saved position lies between 4 and 5 and the later
  // read has something left to continue with.
  ReadOptions four;
  four.batch_limit = 4;
  const BaseBatch before = read_base(BaseKind::jam, packed.path, std::nullopt, four);
  ASSERT_TRUE(before.more);
  packed.jhr.replace(kFirstHeader, 0, std::string(100, 'x'));  // every header 100 bytes further on
  // The index has to follow the moved headers, or it would point 100 bytes too early. The texts
  // lie in the .jdt and do not move.
  for (std::uint32_t i = 0; i < 6; ++i) put32(packed.jdx, i * 8 + 4, le32_at(packed.jdx, i * 8 + 4) + 100);
  packed.write();
  const BaseBatch after = read_all(BaseKind::jam, packed.path, before.position);
  EXPECT_FALSE(after.restarted);
  ASSERT_EQ(after.messages.size(), 2u);
  EXPECT_EQ(after.messages[0].number, 5u);
}

TEST(JamReader, FilesNamedInUpperCase) {
  JamCopy jam;
  // Written one by one instead of with write(), so no lower-case file exists that the reader could
  // find first.
  write_bytes(jam.path + ".JHR", jam.jhr);
  write_bytes(jam.path + ".JDT", jam.jdt);
  write_bytes(jam.path + ".JDX", jam.jdx);
  EXPECT_EQ(read_all(BaseKind::jam, jam.path).messages.size(), 6u);
}

TEST(JamReader, AMissingBaseHasNoMessages) {
  TempDir dir;
  // The folder exists but holds no such base. That is reported by a flag and not by a Failure,
  // unlike a base that lacks just one of its parts.
  const BaseBatch got = read_all(BaseKind::jam, dir.path() + "/none");
  EXPECT_TRUE(got.missing);
  EXPECT_TRUE(got.messages.empty());
  EXPECT_EQ(got.position.next_number, 0u);
}

// An open-file-description lock conflicts with the reader's lock even
// inside this process, as a tosser's lock would.
int lock_first_byte(const std::string& path) {
  // The lock belongs to this open file description, so it lasts until the returned descriptor is
  // closed; the caller has to keep it and close it.
  const int fd = ::open(path.c_str(), O_RDWR);
  // The braces zero the whole struct; the OFD commands require l_pid to be 0.
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  EXPECT_EQ(::fcntl(fd, F_OFD_SETLK, &lock), 0);
  return fd;
}

TEST(JamReader, ALockedBaseIsWaitedForThenRefused) {
  JamCopy jam;
  jam.write();
  const int fd = lock_first_byte(jam.path + ".jhr");
  ReadOptions quick;
  quick.lock_wait = std::chrono::milliseconds(60);
  try {
    read_base(BaseKind::jam, jam.path, std::nullopt, quick);
    ADD_FAILURE() << "read a locked base";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()),
              "JAM base is locked: " + jam.path + ".jhr: another program held its lock for 60 ms");
  }
  // Released while the reader waits: read.
  std::thread release([fd] {
    // The first read has already given up, so the lock is still held when the second begins.
    // Closing the descriptor after 100 ms frees it, well within the 5000 ms the reader may wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(fd);
  });
  ReadOptions patient;
  patient.lock_wait = std::chrono::milliseconds(5000);
  EXPECT_EQ(read_base(BaseKind::jam, jam.path, std::nullopt, patient).messages.size(), 6u);
  release.join();
}

// One way to damage a base: `change` edits the strings before they are written, and `file` is the
// extension added to the path in the expected message.
struct Damage {
  const char* name;
  std::function<void(JamCopy&)> change;
  const char* file;    // the file the message names
  const char* reason;  // what it says
};

// Each row breaks one rule of an otherwise whole base. Offset 1030 lies 6 bytes inside the first
// header, 13 bytes of index are one entry and 5 bytes over, and 4000000000 active messages cannot
// fit an index of 6.
TEST(JamReader, DamagedBasesAreOneLineNamingTheFile) {
  const std::vector<Damage> table = {
      {"cut in its base header", [](JamCopy& j) { j.jhr.resize(1000); }, ".jhr",
       "it is shorter than its 1024-byte base header"},
      {"wrong signature", [](JamCopy& j) { j.jhr[2] = 'X'; }, ".jhr", "it does not begin with the JAM signature"},
      {"cut in a header", [](JamCopy& j) { j.jhr.resize(kFirstHeader + 40); }, ".jhr",
       "the header of message 1 runs past the end of the file"},
      {"index past the end", [](JamCopy& j) { put32(j.jdx, 4, 99999); }, ".jhr",
       "the header of message 1 runs past the end of the file"},
      {"index to no header", [](JamCopy& j) { put32(j.jdx, 4, 1030); }, ".jhr",
       "the index points to offset 1030 for message 1, where no message header begins"},
      {"index to another header", [](JamCopy& j) { put32(j.jdx, 4, le32_at(j.jdx, 12)); }, ".jhr",
       "the index points to the header of message 2 for message 1"},
      {"subfields past the end", [](JamCopy& j) { put32(j.jhr, kFirstHeader + 8, 0x10000); }, ".jhr",
       "the subfields of message 1 runs past the end of the file"},
      {"absurd subfield length", [](JamCopy& j) { put32(j.jhr, kFirstHeader + 8, 0xfffffff0u); }, ".jhr",
       "the subfields of message 1 are too long"},
      {"a subfield past its subfields", [](JamCopy& j) { put32(j.jhr, kFirstHeader + 76 + 4, 5000); }, ".jhr",
       "a subfield of message 1 runs past its subfields"},
      {"text past the end", [](JamCopy& j) { put32(j.jhr, kFirstHeader + 60, 900); }, ".jdt",
       "the text of message 1 runs past the end of the file"},
      {"text file cut short", [](JamCopy& j) { j.jdt.resize(100); }, ".jdt",
       "the text of message 1 runs past the end of the file"},
      {"absurd text length", [](JamCopy& j) { put32(j.jhr, kFirstHeader + 64, 0x7fffffffu); }, ".jdt",
       "the text of message 1 is too long"},
      {"index cut in an entry", [](JamCopy& j) { j.jdx.resize(13); }, ".jdx",
       "its size is not a whole number of 8-byte entries"},
      {"absurd active count", [](JamCopy& j) { put32(j.jhr, 12, 4000000000u); }, ".jhr",
       "it counts 4000000000 active messages, its index 6"},
  };
  for (const Damage& d : table) {
    SCOPED_TRACE(d.name);
    // A new copy for each row, so that one damage does not carry over into the next.
    JamCopy jam;
    d.change(jam);
    jam.write();
    try {
      read_all(BaseKind::jam, jam.path);
      ADD_FAILURE() << "read a damaged base";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "damaged JAM base: " + jam.path + d.file + ": " + d.reason);
    }
  }
}

TEST(JamReader, APartOfTheBaseThatIsNoFileIsRefused) {
  JamCopy jam;
  jam.write();
  ::unlink((jam.path + ".jdx").c_str());
  // The .jhr is still there, so the base does not count as missing: a lost index must throw.
  EXPECT_THROW(read_all(BaseKind::jam, jam.path), Failure);
  std::filesystem::create_directory(jam.path + ".jdx");
  try {
    read_all(BaseKind::jam, jam.path);
    ADD_FAILURE() << "read a folder as the index";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()), "cannot open JAM base: " + jam.path + ".jdx: not a regular file");
  }
}

}  // namespace
}  // namespace kelvaron
