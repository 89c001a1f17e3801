// The tossers' statistics files as the import reads them: the real files of
// a small node (two days), and crafted files for what those do not show.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "import/crashmail.h"
#include "import/hpt.h"
#include "import/sbbsecho.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {
namespace {

std::string sample(const std::string& relative) {
  std::ifstream in(std::string(KELVARON_SAMPLES) + "/" + relative, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool have_samples() { return std::ifstream(std::string(KELVARON_SAMPLES) + "/hpt/hpt.sta.day1").good(); }

std::string row_text(const CounterRow& r) {
  return std::string(r.area) + " " + r.node + " " + std::to_string(r.msgs) + "/" + std::to_string(r.dupes) + "/" +
         std::to_string(r.sent);
}

std::vector<std::string> rows_of(const Reading& r) {
  std::vector<std::string> out;
  for (const CounterRow& row : r.rows) out.push_back(row_text(row));
  return out;
}

// hpt's file, crafted: the header (24 bytes, or 16 in the 32-bit layout),
// then per area its links.
struct HptLink {
  std::uint16_t zone, net, node, point;
  std::uint32_t in, out, dupe;
};
struct HptArea {
  std::string tag;
  std::vector<HptLink> links;
};

// `start` is the time its counting began.
std::string hpt_file(const std::vector<HptArea>& areas, std::size_t header = 24, std::uint64_t start = 0) {
  std::string b = "vk";
  append_le16(b, 1);
  b.append(header - 4, '\0');
  // A 64-bit time_t at byte 8, a 32-bit one at byte 4.
  for (std::size_t i = 0, at = header == 24 ? 8 : 4; i < (header == 24 ? 8u : 4u); ++i) {
    b[at + i] = static_cast<char>(start >> (8 * i) & 0xff);
  }
  for (const HptArea& a : areas) {
    append_le16(b, static_cast<std::uint32_t>(a.links.size()));
    append_le16(b, static_cast<std::uint32_t>(a.tag.size()));
    b += a.tag;
    for (const HptLink& l : a.links) {
      for (const std::uint32_t v : {l.zone, l.net, l.node, l.point}) append_le16(b, v);
      for (const std::uint32_t v : {l.in, l.out, l.dupe, 0u, 100u, 200u}) append_le32(b, v);
    }
  }
  return b;
}

TEST(HptStatistics, TheRealFilesOfTwoDays) {
  if (!have_samples()) GTEST_SKIP() << "no sample files";
  const std::vector<std::string> day1 = {"FIDO.TEST 2:250/1 2/1/0", "FIDO.TEST 2:250/2 0/0/2",
                                         "LOCAL.CHAT 2:250/2 1/0/0", "NET.NEWS 2:250/1 1/0/0",
                                         "NET.NEWS 2:250/2 0/0/1"};
  const std::vector<std::string> day2 = {"FIDO.TEST 2:250/1 2/2/1", "FIDO.TEST 2:250/2 1/0/2",
                                         "LOCAL.CHAT 2:250/2 1/0/0", "NET.NEWS 2:250/1 2/0/0",
                                         "NET.NEWS 2:250/2 0/0/2"};
  EXPECT_EQ(rows_of(read_hpt_statistics(sample("hpt/hpt.sta.day1"), "day1")), day1);
  EXPECT_EQ(rows_of(read_hpt_statistics(sample("hpt/hpt.sta.day2"), "day2")), day2);
  // Both days counted from the same start: the header's.
  for (const char* day : {"hpt/hpt.sta.day1", "hpt/hpt.sta.day2"}) {
    const CountingStart start = read_hpt_statistics(sample(day), day).start;
    EXPECT_EQ(start.earliest, 0x6b2d0792u) << day;
    EXPECT_EQ(start.latest, 0x6b2d0792u) << day;
  }
}

TEST(HptStatistics, CraftedFiles) {
  const std::vector<HptArea> areas = {{"A.ONE", {{2, 250, 1, 0, 5, 1, 2}, {2, 250, 17, 3, 0, 4, 0}}}, {"B", {}}};
  const std::vector<std::string> rows = {"A.ONE 2:250/1 5/2/1", "A.ONE 2:250/17.3 0/0/4"};
  // The same whatever pieces the bytes come in.
  for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{33}, SIZE_MAX}) {
    EXPECT_EQ(rows_of(read_hpt_statistics(hpt_file(areas), "64", piece)), rows) << piece;
    EXPECT_EQ(rows_of(read_hpt_statistics(hpt_file(areas, 16), "32", piece)), rows) << piece;
  }
  EXPECT_TRUE(read_hpt_statistics(hpt_file({}), "empty").rows.empty());
  // The start in either layout, told before the first row; an empty tag is
  // an area like another (the import leaves it out).
  const std::uint64_t start = 0x12345678;
  for (const std::size_t header : {std::size_t{24}, std::size_t{16}}) {
    const std::vector<HptArea> with_empty = {{"", {{2, 250, 1, 0, 1, 0, 0}}}, {"B", {{2, 250, 1, 0, 2, 0, 0}}}};
    const Reading r = read_hpt_statistics(hpt_file(with_empty, header, start), "f");
    EXPECT_EQ(r.start.earliest, start) << header;
    EXPECT_EQ(rows_of(r), (std::vector<std::string>{" 2:250/1 1/0/0", "B 2:250/1 2/0/0"})) << header;
  }
  std::string path = (std::filesystem::temp_directory_path() / "kelvaron-hpt-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << hpt_file(areas, 24, start);
  std::vector<std::string> order;
  read_hpt_file(
      path, false, [&order](std::span<const RowView> rows) { order.push_back("rows " + std::to_string(rows.size())); },
      [&order](const CountingStart& s) { order.push_back("start " + std::to_string(s.earliest)); });
  std::filesystem::remove(path);
  EXPECT_EQ(order, (std::vector<std::string>{"start " + std::to_string(start), "rows 2"}));

  // Bytes that parse whole in both layouts are taken in the 64-bit one. In
  // the 32-bit layout, bytes 16 on are the area "XY" with a link that reads
  // from 22 to 54; in the 64-bit one they are the rest of the header, then
  // an area with no link whose tag is bytes 28 to 54.
  std::string both = "vk";
  append_le16(both, 1);
  both.append(12, '\0');
  append_le16(both, 1);  // 16: one link
  append_le16(both, 2);  // 18: a tag of two bytes
  both += "XY";
  for (const std::uint32_t v : {2u, 0u, 26u, 0x4141u}) append_le16(both, v);  // 22: zone, net, node, point
  for (int i = 0; i < 6; ++i) append_le32(both, 0x42424242u);                 // 30: the counters, "BBBB"
  ASSERT_EQ(both.size(), 54u);
  const Reading taken = read_hpt_statistics(both, "both");
  EXPECT_TRUE(taken.rows.empty()) << rows_of(taken).front();
  ASSERT_EQ(taken.areas.size(), 1u);
  EXPECT_EQ(taken.areas[0].tag, "AA" + std::string(24, 'B'));

  struct Bad {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::string whole = hpt_file(areas);
  std::string wrong_revision = whole;
  wrong_revision[2] = 2;
  const std::vector<Bad> bad = {
      {"wrong magic", "xx" + whole.substr(2), "not an hpt statistics file: f: it does not begin with \"vk\""},
      {"too short for a magic", "v", "not an hpt statistics file"},
      {"another revision", wrong_revision, "unknown hpt statistics file: f: revision 2"},
      {"truncated in a link record", whole.substr(0, whole.size() - 4 - 5 - 10), "damaged hpt statistics file"},
      {"truncated in a tag", whole.substr(0, 24 + 4 + 3), "damaged hpt statistics file"},
      {"a byte too many", whole + "x", "damaged hpt statistics file"},
  };
  for (const Bad& b : bad) {
    for (const std::size_t piece : {std::size_t{3}, SIZE_MAX}) {
      try {
        read_hpt_statistics(b.bytes, "f", piece);
        ADD_FAILURE() << b.what << ": read";
      } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()).rfind(b.message, 0), 0u) << b.what << ": " << f.what();
      }
    }
  }
}

// A hub's file is read in pieces: records that span pieces, one larger
// than a piece, and both layouts read from a file as from memory.
TEST(HptStatistics, AFileReadInPieces) {
  std::vector<HptArea> areas;
  for (std::uint16_t a = 0; a < 3000; ++a) {
    HptArea area{"AREA." + std::string(a % 37, 'X') + std::to_string(a), {}};
    const int links = a == 1500 ? 12000 : a % 5;
    for (int l = 0; l < links; ++l) {
      const auto n = static_cast<std::uint16_t>((a * 7 + l) % 900);
      area.links.push_back({2, static_cast<std::uint16_t>(250 + n / 100), n, static_cast<std::uint16_t>(l % 3),
                            static_cast<std::uint32_t>(a + l), static_cast<std::uint32_t>(l), 1u});
    }
    areas.push_back(area);
  }
  std::string path = (std::filesystem::temp_directory_path() / "kelvaron-hpt-XXXXXX").string();
  const int fd = ::mkstemp(path.data());
  ASSERT_GE(fd, 0);
  ::close(fd);
  for (const std::size_t header : {std::size_t{24}, std::size_t{16}}) {
    const std::string bytes = hpt_file(areas, header);
    ASSERT_GT(bytes.size(), std::size_t{512} << 10);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    const Reading whole = read_hpt_statistics(bytes, "memory");
    std::vector<std::string> rows;
    std::string last_area;
    const Reading pieces = read_hpt_file(path, true, [&](std::span<const RowView> some) {
      for (const RowView& v : some) {
        // A row said to continue its area has the area of the row before.
        if (!v.new_area) {
          EXPECT_EQ(v.area, last_area);
        }
        last_area.assign(v.area);
        rows.push_back(row_text(CounterRow{v.area, std::string(v.node), v.msgs, v.dupes, v.sent}));
      }
    });
    EXPECT_EQ(rows, rows_of(whole)) << header;
    EXPECT_EQ(pieces.areas, whole.areas) << header;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes.substr(0, bytes.size() - 1);
    EXPECT_THROW(read_hpt_file(path, false, [](std::span<const RowView>) {}), Failure) << header;
  }
  std::filesystem::remove(path);
}

TEST(CrashmailStatistics, TheRealFilesOfTwoDays) {
  if (!have_samples()) GTEST_SKIP() << "no sample files";
  // BAD and NETMAIL are the tosser's own areas; received echomail is
  // counted without its duplicates.
  const std::vector<std::string> day1 = {"FIDO.TEST  2/1/0", "NET.NEWS  1/0/0", "LOCAL.CHAT  1/0/0",
                                         " 2:250/1 3/1/0", " 2:250/2 1/0/3"};
  const std::vector<std::string> day2 = {"FIDO.TEST  3/2/0", "NET.NEWS  2/0/0", "LOCAL.CHAT  1/0/0",
                                         " 2:250/1 4/2/1", " 2:250/2 2/0/4"};
  const Reading r1 = read_crashmail_statistics(sample("crashmail/crashmail.stats.day1"), "day1", {});
  EXPECT_EQ(rows_of(r1), day1);
  EXPECT_EQ(rows_of(read_crashmail_statistics(sample("crashmail/crashmail.stats.day2"), "day2", {})), day2);
  EXPECT_EQ(r1.areas, (std::vector<TosserArea>{{"FIDO.TEST", "A"}, {"NET.NEWS", "A"}, {"LOCAL.CHAT", "L"}}));
  // The start: the areas' first messages and the nodes' "statistics
  // since", all of the first day; NETMAIL had none.
  EXPECT_EQ(r1.start.earliest, 0x6b2d06edu);
  EXPECT_EQ(r1.start.latest, 0x6b2d06edu);
  EXPECT_EQ(r1.start.begun, 0u);
  for (const CounterRow& row : r1.rows) EXPECT_EQ(row.start, 0x6b2d06edu) << row_text(row);
  // A file with no first date yet: begun by the day it was written.
  std::string none_yet = sample("crashmail/crashmail.stats.day1");
  for (std::size_t at = 12, i = 0; i < 5; ++i, at += 136) {
    std::fill_n(none_yet.begin() + static_cast<long>(at + 120), 8, '\0');
  }
  for (std::size_t at = 12 + 5 * 136 + 4, i = 0; i < 2; ++i, at += 56) {
    std::fill_n(none_yet.begin() + static_cast<long>(at + 48), 8, '\0');
  }
  const CountingStart fresh = read_crashmail_statistics(none_yet, "fresh", {}).start;
  EXPECT_EQ(fresh.earliest, 0u);
  EXPECT_EQ(fresh.begun, 20811u * 86400 + 43200);
  const std::string prefs = std::string(KELVARON_SAMPLES) + "/crashmail/crashmail.prefs";
  EXPECT_EQ(read_crashmail_netmail_areas(prefs), std::set<std::string>{"NETMAIL"});
}

TEST(CrashmailStatistics, DamagedFiles) {
  if (!have_samples()) GTEST_SKIP() << "no sample files";
  const std::string whole = sample("crashmail/crashmail.stats.day1");
  struct Bad {
    const char* what;
    std::string bytes;
    const char* message;
  };
  const std::vector<Bad> bad = {
      {"wrong magic", "CST2" + whole.substr(4), "not a CrashMail statistics file"},
      {"empty", "", "not a CrashMail statistics file"},
      {"cut in its header", whole.substr(0, 10), "damaged CrashMail statistics file: f: it ends in its header"},
      {"cut in an area record", whole.substr(0, 200), "damaged CrashMail statistics file: f: it ends in its area"},
      {"cut in a node record", whole.substr(0, whole.size() - 1), "damaged CrashMail statistics file: f: its node"},
      {"a byte too many", whole + "x", "damaged CrashMail statistics file: f: its node records"},
  };
  for (const Bad& b : bad) {
    try {
      read_crashmail_statistics(b.bytes, "f", {});
      ADD_FAILURE() << b.what << ": read";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(b.message, 0), 0u) << b.what << ": " << f.what();
    }
  }
}

TEST(SbbsechoStatistics, AreasAndTheirTotals) {
  const std::string ini =
      "; written by sbbsecho\n"
      "[FIDO.TEST]\n"
      "Known = true\n"
      "FirstImported.localtime = Thu Dec 24 2026 10:00:00\n"
      "TotalReceived = 9\n"
      "TotalImported = 7\n"
      "TotalDuplicate = 2\n"
      "TotalExported = 4\n"
      "\n"
      "[NET.NEWS]\r\n"
      "totalimported=3\r\n"
      "[LOCAL.EMPTY]\n";
  const Reading r = read_sbbsecho_statistics(ini, "echostats.ini");
  EXPECT_EQ(rows_of(r), (std::vector<std::string>{"FIDO.TEST  7/2/0", "NET.NEWS  3/0/0", "LOCAL.EMPTY  0/0/0"}));
  EXPECT_EQ(r.areas.size(), 3u);
  EXPECT_EQ(r.start.earliest, 0u);  // a time for people only

  // The start: the earliest and latest of the areas' First... times.
  const Reading timed = read_sbbsecho_statistics(
      "[A]\nFirstImported = 1798113170\nFirstImported.localtime = Thu Dec 24 2026\n[B]\nFirstDuplicate = "
      "0x6b2d1000\nFirstImported = 0\nTotalImported = 1\n",
      "f");
  EXPECT_EQ(timed.start.earliest, 1798113170u);
  EXPECT_EQ(timed.start.latest, 0x6b2d1000u);
  EXPECT_EQ(timed.rows[0].start, 1798113170u);  // each area its own
  EXPECT_EQ(timed.rows[1].start, 0x6b2d1000u);

  for (const auto& [what, text] : std::vector<std::pair<std::string, std::string>>{
           {"a line that is no INI line", "[A]\nthis is not ini\n"},
           {"an unclosed section", "[A\nTotalImported = 1\n"},
           {"a count that is no number", "[A]\nTotalImported = many\n"},
           {"binary bytes", std::string("\x7f" "ELF\x02\x01\x01", 7)},
           {"cut inside a line", "[A]\nTotalImported = 1"}}) {
    EXPECT_THROW(read_sbbsecho_statistics(text, "f"), Failure) << what;
  }
}

}  // namespace
}  // namespace kelvaron
