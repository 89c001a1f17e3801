// The key index of StatFile must answer exactly as a scan from record 0.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "store/stat_file.h"

namespace kelvaron {
namespace {

AreaRecord area(const std::string& name, std::int32_t msgs = 0) {
  AreaRecord r;
  r.name.set(name);
  r.day.msgs = msgs;
  return r;
}

std::optional<std::size_t> scan(const AreaStatsFile& f, const std::string& key) {
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i].name.get() == key) return i;
  }
  return std::nullopt;
}

std::string image(const std::vector<AreaRecord>& recs) {
  std::string out(recs.size() * AreaRecord::kSize, '\0');
  for (std::size_t i = 0; i < recs.size(); ++i) {
    encode_area(recs[i], reinterpret_cast<unsigned char*>(out.data() + i * AreaRecord::kSize));
  }
  return out;
}

TEST(StatFileIndex, FindsWhatAScanFinds) {
  // Duplicate keys (a damaged file), names differing only in case or a
  // leading space, the empty name, and enough records to grow the table.
  std::vector<AreaRecord> recs = {area("B", 1), area("A"), area("B", 2), area(""), area("b"), area(" B"), area("", 9)};
  for (int i = 0; i < 300; ++i) recs.push_back(area("AREA." + std::to_string(i % 150), i));
  AreaStatsFile f = AreaStatsFile::decode(image(recs));
  for (const std::string key : {"A", "B", "b", " B", "", "AREA.0", "AREA.149", "AREA.150", "C", "B "}) {
    EXPECT_EQ(f.find(key), scan(f, key)) << "key \"" << key << "\"";
  }
  EXPECT_EQ(f[*f.find("B")].day.msgs, 1);
  EXPECT_EQ(f[*f.find("AREA.7")].day.msgs, 7);
}

TEST(StatFileIndex, AppendedRecordsAreFoundAndNeverShadowAnEarlierOne) {
  AreaStatsFile f;
  EXPECT_EQ(f.find(""), std::nullopt);  // an empty file never matches
  for (int i = 0; i < 1000; ++i) f.append(area(std::string("N").append(std::to_string(i)), i));
  const std::size_t dup = f.append(area("N5", -1));
  EXPECT_EQ(dup, 1000U);
  EXPECT_EQ(f.find("N5"), std::optional<std::size_t>(5));
  EXPECT_EQ(f.find("N999"), std::optional<std::size_t>(999));
  EXPECT_EQ(f.find("N1000"), std::nullopt);
}

TEST(StatFileIndex, ARoomMadeAheadGivesTheSameAnswers) {
  // The room is taken when the file has the records it was made for, and
  // dropped when the file changed since (a room of the wrong size); an
  // index built now answers as one built by the first search.
  std::vector<AreaRecord> recs = {area("B", 1), area("A"), area("B", 2)};
  for (int i = 0; i < 500; ++i) recs.push_back(area("AREA." + std::to_string(i % 300), i));
  struct Case {
    const char* name;
    std::size_t room_for;  // records the room was made for
    bool append_before;    // a record appended after the room was handed over
    bool index_now;
  };
  const Case cases[] = {{"a room of the right size", recs.size(), false, false},
                        {"a room of the right size, indexed now", recs.size(), false, true},
                        {"a room for fewer records", 3, false, false},
                        {"a room for far more records", 100000, false, false},
                        {"a record appended after the room", recs.size(), true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AreaStatsFile f = AreaStatsFile::decode(image(recs));
    AreaStatsFile::IndexRoom room(AreaStatsFile::index_slots(c.room_for), 0);
    f.keep_index_room(std::move(room));
    if (c.append_before) f.append(area("NEW", 5));
    if (c.index_now) f.index_now();
    for (const std::string key : {"A", "B", "AREA.0", "AREA.299", "AREA.300", "NEW", "C"}) {
      EXPECT_EQ(f.find(key), scan(f, key)) << "key \"" << key << "\"";
    }
    EXPECT_EQ(f[*f.find("B")].day.msgs, 1);
  }
}

TEST(StatFileIndex, ReplaceAllReindexesTheNewOrder) {
  AreaStatsFile f = AreaStatsFile::decode(image({area("X"), area("Y"), area("Z")}));
  f.replace_all({area("Z"), area("Y"), area("X"), area("Y", 4)});
  EXPECT_EQ(f.find("Z"), std::optional<std::size_t>(0));
  EXPECT_EQ(f.find("Y"), std::optional<std::size_t>(1));
  EXPECT_EQ(f.find("X"), std::optional<std::size_t>(2));
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

TEST(StatFileIndex, ReorderMovesRecordsAndTheIndexFollows) {
  AreaStatsFile f;
  for (const char* n : {"D", "B", "A", "C", "B"}) f.append(area(n));
  f.at(1).set_counts(Period::day, AreaCounts{1, 0});  // the first "B"
  f.at(4).set_counts(Period::day, AreaCounts{2, 0});  // the second "B"
  f.reorder({2, 4, 1, 3, 0});  // A, B(2), B(1), C, D
  std::string names;
  for (std::size_t i = 0; i < f.size(); ++i) names += f[i].name.get();
  EXPECT_EQ(names, "ABBCD");
  EXPECT_EQ(f.find("B"), std::optional<std::size_t>(1));
  EXPECT_EQ(f[1].day.msgs, 2);
  EXPECT_EQ(f.find("D"), std::optional<std::size_t>(4));
  f.reorder({4, 3, 2, 1, 0});
  EXPECT_EQ(f.append(area("E")), 5U);  // an append after a reorder indexes everything
  EXPECT_EQ(f.find("E"), std::optional<std::size_t>(5));
  EXPECT_EQ(f.find("B"), std::optional<std::size_t>(2));
  EXPECT_EQ(f[2].day.msgs, 1);
}

TEST(StatFileIndex, TwoReordersInARowComposeAsIfEachWereCarriedOut) {
  AreaStatsFile f;
  for (const char* n : {"D", "B", "A", "C"}) f.append(area(n));
  f.reorder({2, 1, 3, 0});  // A B C D
  f.reorder({3, 2, 1, 0});  // of those: D C B A; nothing read in between
  std::string names;
  for (std::size_t i = 0; i < f.size(); ++i) names += f[i].name.get();
  EXPECT_EQ(names, "DCBA");
  f.reorder({1, 0, 3, 2});  // C D A B, written before anything reads it
  AreaStatsFile expected;
  for (const char* n : {"C", "D", "A", "B"}) expected.append(area(n));
  EXPECT_EQ(f.encode(), expected.encode());
}

}  // namespace
}  // namespace kelvaron
