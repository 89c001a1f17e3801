// The *.MSG reader on what the samples do not show: which files are
// messages, the dates of either header layout, a renumbered folder, and a
// table of damaged ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "bases/msg.h"
#include "bases/sample_bases.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

// A copy of a sample *.MSG folder to change.
struct MsgCopy {
  TempDir dir;
  std::string path = dir.path() + "/area";
  explicit MsgCopy(const std::string& set = "hpt-msg") {
    std::filesystem::copy(base_path(set, 2, "fidotest"), path);
  }
  std::string file(int n) const { return path + "/" + std::to_string(n) + ".msg"; }
};

void put16(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le16(le, v);
  b.replace(at, 2, le);
}

TEST(MsgReader, KludgesAndAddressesOfEitherTosser) {
  const BaseBatch hpt = read_all(BaseKind::msg, base_path("hpt-msg", 1, "fidotest"));
  ASSERT_EQ(hpt.messages.size(), 4u);
  const BaseMessage& h = hpt.messages[0];
  EXPECT_EQ(h.kludges, (std::vector<std::string>{"MSGID: 2:5020/100 676a1001", "PID: GoldED+/LNX 1.1.5-b20240309",
                                                 "TZUTC: 0100", "SEEN-BY: 250/1 2 17 5020/100 200",
                                                 "PATH: 5020/100 250/1 17"}));
  EXPECT_EQ(h.origin_address, "250/17");  // no zone in the Opus layout
  EXPECT_EQ(h.text, read_all(BaseKind::jam, base_path("hpt-jam", 1, "fidotest")).messages[0].text);
  const BaseBatch cm = read_all(BaseKind::msg, base_path("crashmail-msg", 1, "fidotest"));
  ASSERT_EQ(cm.messages.size(), 4u);
  EXPECT_EQ(cm.messages[0].origin_address, "");  // CrashMail leaves the addresses 0
  EXPECT_EQ(cm.messages[0].from, "Anna Berg");   // not the bytes after its NUL
  EXPECT_EQ(cm.messages[0].text, h.text);
  // hpt's BAD keeps the AREA line as the text's plain first line.
  const BaseBatch bad = read_all(BaseKind::msg, base_path("hpt-msg", 1, "bad"));
  ASSERT_EQ(bad.messages.size(), 1u);
  EXPECT_EQ(bad.messages[0].text.substr(0, 31), "AREA:ALT.UNKNOWN\rFROM: 2:250/1\r");
}

TEST(MsgReader, OnlyFilesNamedByANumberAreMessages) {
  MsgCopy msg;
  for (const char* other : {"0.msg", "01.msg", "x.msg", "7.msg.bak", "lastread", "99999999999.msg"}) {
    std::filesystem::copy_file(msg.file(7), msg.path + "/" + other);
  }
  std::filesystem::rename(msg.file(7), msg.path + "/8.MSG");
  const BaseBatch got = read_all(BaseKind::msg, msg.path);
  std::vector<std::uint64_t> numbers;
  for (const BaseMessage& m : got.messages) numbers.push_back(m.number);
  EXPECT_EQ(numbers, (std::vector<std::uint64_t>{1, 3, 4, 5, 6, 8}));
}

TEST(MsgReader, DatesOfTheHeader) {
  MsgCopy msg;
  std::string b = read_bytes(msg.file(1));
  // The older date text, without seconds: the text still rules.
  b.replace(144, 20, std::string("Wed 23 Dec 26 18:02\0", 20));
  // FTS-0001's zones and points where the Opus layout keeps its stamps.
  put16(b, 176, 2);
  put16(b, 178, 2);
  put16(b, 180, 0);
  put16(b, 182, 1);
  write_bytes(msg.file(1), b);
  // No date text: the written stamp.
  std::string c = read_bytes(msg.file(3));
  c.replace(144, 20, std::string(20, '\0'));
  write_bytes(msg.file(3), c);
  const BaseBatch got = read_all(BaseKind::msg, msg.path);
  EXPECT_EQ(time_text(got.messages[0].written), "2026-12-23 18:02:00");
  EXPECT_EQ(time_text(got.messages[0].arrived), "");
  EXPECT_EQ(time_text(got.messages[1].written), "2026-12-23 20:41:36");
  EXPECT_EQ(time_text(got.messages[1].arrived), "2026-12-24 05:00:00");
}

TEST(MsgReader, ARenumberedOrPurgedFolderIsReadFromItsStart) {
  MsgCopy msg;
  ReadOptions three;
  three.batch_limit = 3;
  const BaseBatch before = read_base(BaseKind::msg, msg.path, std::nullopt, three);
  ASSERT_EQ(before.position.next_number, 5u);
  // An earlier message deleted: read on.
  std::filesystem::remove(msg.file(3));
  BaseBatch on = read_all(BaseKind::msg, msg.path, before.position);
  EXPECT_FALSE(on.restarted);
  EXPECT_EQ(on.messages.size(), 3u);
  // Renumbered 1..5: 4.msg is now another message.
  for (int n : {4, 5, 6, 7}) std::filesystem::rename(msg.file(n), msg.file(n - 1));
  on = read_all(BaseKind::msg, msg.path, before.position);
  EXPECT_TRUE(on.restarted);
  EXPECT_EQ(on.messages.size(), 5u);
  // Purged down to fewer messages than were read.
  for (int n : {4, 5, 6}) std::filesystem::remove(msg.file(n));
  on = read_all(BaseKind::msg, msg.path, before.position);
  EXPECT_TRUE(on.restarted);
  EXPECT_EQ(on.messages.size(), 2u);
}

TEST(MsgReader, DamagedFoldersAreOneLineNamingTheFile) {
  struct Damage {
    const char* name;
    std::function<void(const MsgCopy&)> change;
    std::string file;  // relative to the folder
    const char* message;
  };
  const std::vector<Damage> table = {
      {"a message cut in its header", [](const MsgCopy& m) { std::filesystem::resize_file(m.file(4), 100); },
       "/4.msg", "damaged *.MSG base: $: it is shorter than its 190-byte header"},
      {"a folder named as a message", [](const MsgCopy& m) { std::filesystem::create_directory(m.path + "/9.msg"); },
       "/9.msg", "cannot open *.MSG base: $: not a regular file"},
      {"a file where the folder should be",
       [](const MsgCopy& m) {
         std::filesystem::remove_all(m.path);
         write_bytes(m.path, "x");
       },
       "", "cannot read *.MSG base: $: not a folder"},
      {"two files for one message", [](const MsgCopy& m) { std::filesystem::copy_file(m.file(4), m.path + "/4.MSG"); },
       "", "damaged *.MSG base: $: message 4 has two files, 4.MSG and 4.msg"},
  };
  for (const Damage& d : table) {
    SCOPED_TRACE(d.name);
    MsgCopy msg;
    d.change(msg);
    std::string want = d.message;
    want.replace(want.find('$'), 1, msg.path + d.file);
    try {
      read_all(BaseKind::msg, msg.path);
      ADD_FAILURE() << "read a damaged base";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), want);
    }
  }
}

}  // namespace
}  // namespace kelvaron
