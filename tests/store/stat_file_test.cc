#include "store/stat_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

CONF_REC area(const std::string& name, std::int32_t msgs) {
  CONF_REC r;
  r.NAME.set(name);
  r.MSGJOUR = msgs;
  return r;
}

std::string image(const std::vector<CONF_REC>& recs) {
  std::string out;
  for (const CONF_REC& r : recs) {
    std::string one(CONF_REC::kSize, '\0');
    encode_conf(r, reinterpret_cast<unsigned char*>(one.data()));
    out += one;
  }
  return out;
}

TEST(StatFile, SearchFindsTheFirstRecordWithTheKeyExactly) {
  // Duplicate keys only come from outside damage; the first one still wins.
  const ConfFile f = ConfFile::decode(image({area("B", 1), area("A", 2), area("B", 3), area("a", 4), area("", 5)}));
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(f.find("B"), 0u);
  EXPECT_EQ(f.find("A"), 1u);
  EXPECT_EQ(f.find("a"), 3u);
  EXPECT_EQ(f.find(""), 4u);
  EXPECT_EQ(f.find(" A"), std::nullopt);
  EXPECT_EQ(f.find("A "), std::nullopt);
  EXPECT_EQ(f.encode(), image({area("B", 1), area("A", 2), area("B", 3), area("a", 4), area("", 5)}));
}

TEST(StatFile, AnEmptyFileNeverMatchesAndAppendedRecordsAreFound) {
  ConfFile f = ConfFile::decode("");
  EXPECT_TRUE(f.empty());
  EXPECT_EQ(f.find(""), std::nullopt);
  EXPECT_EQ(f.append(area("", 0)), 0u);
  EXPECT_EQ(f.append(area("X", 0)), 1u);
  EXPECT_EQ(f.find(""), 0u);
  EXPECT_EQ(f.find("X"), 1u);
  f.at(1).MSGJOUR = 9;
  EXPECT_EQ(f[1].MSGJOUR, 9);
  EXPECT_EQ(f.size(), 2u);
}

TEST(StatFile, TheKeyIsTheStoredLengthOfTheName) {
  // A length byte above 50 reads as 50 characters.
  std::string raw = image({area("N", 0)});
  raw[0] = static_cast<char>(200);
  for (std::size_t i = 1; i <= 50; ++i) raw[i] = 'q';
  const ConfFile f = ConfFile::decode(raw);
  EXPECT_EQ(f.find(std::string(50, 'q')), 0u);
  EXPECT_EQ(f.encode(), raw);
}

}  // namespace
}  // namespace kelvaron
