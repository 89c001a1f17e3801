// A base whose main file the file system shows unchanged is not opened
// again; any change to it, even one that keeps its size, is read.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "bases/sample_bases.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

TEST(FileStamps, AnUnchangedBaseIsNotOpenedAChangedOneIsRead) {
  TempDir dir;
  const std::string jam = dir.path() + "/jam";
  const std::string squish = dir.path() + "/squish";
  const std::string msg = dir.path() + "/msg";
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) {
    std::filesystem::copy_file(base_path("hpt-jam", 2, "fidotest") + ext, jam + ext);
  }
  std::filesystem::copy_file(base_path("hpt-squish", 2, "fidotest") + ".sqd", squish + ".sqd");
  std::filesystem::copy(base_path("hpt-msg", 2, "fidotest"), msg);
  // Files changed in the last two seconds give no stamp.
  const BaseBatch fresh = read_all(BaseKind::jam, jam);
  EXPECT_EQ(fresh.position.file_stamp, 0u);
  std::this_thread::sleep_for(std::chrono::milliseconds(3100));

  const BaseBatch j = read_all(BaseKind::jam, jam);
  const BaseBatch s = read_all(BaseKind::squish, squish);
  const BaseBatch m = read_all(BaseKind::msg, msg);
  for (const BaseBatch* b : {&j, &s, &m}) EXPECT_NE(b->position.file_stamp, 0u);
  // Unchanged: nothing opened (a part that is gone does not show).
  std::filesystem::remove(jam + ".jdx");
  EXPECT_TRUE(read_all(BaseKind::jam, jam, j.position).messages.empty());
  std::filesystem::copy_file(base_path("hpt-jam", 2, "fidotest") + ".jdx", jam + ".jdx");
  EXPECT_EQ(read_all(BaseKind::squish, squish, s.position).position, s.position);
  EXPECT_EQ(read_all(BaseKind::msg, msg, m.position).position, m.position);

  // Renumbered in place, the size kept: read from the start.
  std::string jhr = read_bytes(jam + ".jhr");
  std::string first;
  append_le32(first, 101);
  jhr.replace(20, 4, first);
  for (std::uint32_t i = 0; i < 6; ++i) {
    std::string number;
    append_le32(number, 101 + i);
    jhr.replace(le32_at(read_bytes(jam + ".jdx"), i * 8 + 4) + 48, 4, number);
  }
  write_bytes(jam + ".jhr", jhr);
  const BaseBatch renumbered = read_all(BaseKind::jam, jam, j.position);
  EXPECT_TRUE(renumbered.restarted);
  EXPECT_EQ(renumbered.messages.size(), 6u);
  // The last Squish message deleted, its frame freed, the size kept.
  std::string sqd = read_bytes(squish + ".sqd");
  const auto put32 = [&sqd](std::size_t at, std::uint32_t v) {
    std::string le;
    append_le32(le, v);
    sqd.replace(at, 4, le);
  };
  put32(4, 5);            // num_msg
  put32(108, 0x996);      // last_frame
  put32(0x996 + 4, 0);    // its next
  sqd[0xb84 + 24] = 1;    // a free frame
  write_bytes(squish + ".sqd", sqd);
  const BaseBatch deleted = read_all(BaseKind::squish, squish, s.position);
  EXPECT_TRUE(deleted.restarted);
  EXPECT_EQ(deleted.messages.size(), 5u);
  // A message file added to the folder.
  std::filesystem::copy_file(msg + "/7.msg", msg + "/9.msg");
  const BaseBatch added = read_all(BaseKind::msg, msg, m.position);
  ASSERT_EQ(added.messages.size(), 1u);
  EXPECT_EQ(added.messages[0].number, 9u);
}

}  // namespace
}  // namespace kelvaron
