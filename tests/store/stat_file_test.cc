/*
 * Runs key search, appending, in-place changes and encoding on small files built in memory. The
 * helpers make records and join them into a file image, which the tests decode; comparing the
 * encoded result with that image shows that no stored byte was altered.
 */
#include "store/stat_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

AreaRecord area(const std::string& name, std::int32_t msgs) {
  AreaRecord r;
  r.name.set(name);
  r.day.msgs = msgs;
  return r;
}

std::string image(const std::vector<AreaRecord>& recs) {
  std::string out;
  for (const AreaRecord& r : recs) {
    std::string one(AreaRecord::kSize, '\0');
    encode_area(r, reinterpret_cast<unsigned char*>(one.data()));
    out += one;
  }
  return out;
}

TEST(StatFile, SearchFindsTheFirstRecordWithTheKeyExactly) {
  // Duplicate keys only come from outside damage; the first one still wins.
  const AreaStatsFile f = AreaStatsFile::decode(image({area("B", 1), area("A", 2), area("B", 3), area("a", 4), area("", 5)}));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f.find("B"), 0u);
  EXPECT_EQ(f.find("A"), 1u);
  EXPECT_EQ(f.find("a"), 3u);
  EXPECT_EQ(f.find(""), 4u);
  // A space is part of the key, so neither " A" nor "A " may find "A".
  EXPECT_EQ(f.find(" A"), std::nullopt);
  EXPECT_EQ(f.find("A "), std::nullopt);
  EXPECT_EQ(f.encode(), image({area("B", 1), area("A", 2), area("B", 3), area("a", 4), area("", 5)}));
}

TEST(StatFile, AnEmptyFileNeverMatchesAndAppendedRecordsAreFound) {
  AreaStatsFile f = AreaStatsFile::decode("");
  EXPECT_TRUE(f.empty());
  // This search comes before the appends, so the later ones also show that an earlier failed
  // search does not hide new records.
  EXPECT_EQ(f.find(""), std::nullopt);
  EXPECT_EQ(f.append(area("", 0)), 0u);
  EXPECT_EQ(f.append(area("X", 0)), 1u);
  EXPECT_EQ(f.find(""), 0u);
  EXPECT_EQ(f.find("X"), 1u);
  f.at(1).set_counts(Period::day, AreaCounts{9, 0});
  EXPECT_EQ(f[1].day.msgs, 9);
  EXPECT_EQ(f.size(), 2u);
}

TEST(StatFile, TheKeyIsTheStoredLengthOfTheName) {
  // A length byte above 50 reads as 50 characters.
  std::string raw = image({area("N", 0)});
  // Byte 0 of the record is the length byte of the name. Encoding must give back 200, not the 50
  // used for reading.
  raw[0] = static_cast<char>(200);
  for (std::size_t i = 1; i <= 50; ++i) raw[i] = 'q';
  const AreaStatsFile f = AreaStatsFile::decode(raw);
  EXPECT_EQ(f.find(std::string(50, 'q')), 0u);
  EXPECT_EQ(f.encode(), raw);
}

}  // namespace
}  // namespace kelvaron
