/*
 * Checks how an area file image becomes a table of group letters, and how those letters then
 * decide what is left out. Images are built in memory by area_file, go through load_group_table
 * into a GroupTable, and are queried with group_letter, entries or find_all. The fixture-based
 * tests write the same images to disk for load_area_groups, or fill s.groups directly and test
 * Exclusions against it. In those tests s carries state from one step to the next, so a reload or
 * a new rule must replace what was there before.
 */
#include "reports/groups.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "reports/report_fixture.h"

namespace kelvaron {
namespace {

using testing_support::ReportTest;

// One record to be written by area_file. No terminator is added to the name, so a test that wants
// one passes the name through z.
struct AreaRecord {
  std::string name_bytes;  // written at the start of the record (at most 51 bytes)
  std::uint32_t mask;
};

// An area file image: a header of 0xEE bytes, then 1024-byte records whose
// unread bytes are 0xEE too, so nothing but name and mask can be picked up.
std::string area_file(const std::vector<AreaRecord>& records) {
  // Records start at offset 54, so the mask of record k (from 0) ends just before byte 54 + 1024 *
  // k + 235.
  std::string bytes(54, '\xee');
  for (const AreaRecord& r : records) {
    std::string rec(1024, '\xee');
    // Replaces as many bytes as it writes, so the record keeps its 1024 bytes and the mask its
    // offset.
    rec.replace(0, r.name_bytes.size(), r.name_bytes);
    // The mask is stored low byte first: 0x80000001 becomes 01 00 00 80 at offsets 231 to 234.
    for (int i = 0; i < 4; ++i) rec[231 + static_cast<std::size_t>(i)] = static_cast<char>((r.mask >> (8 * i)) & 0xff);
    bytes += rec;
  }
  return bytes;
}

// Ends a name with a byte 0. The count-and-character constructor is needed because a "\0" literal
// would be taken as an empty C string and add nothing.
std::string z(const std::string& name) { return name + std::string(1, '\0'); }

TEST(GroupLetter, HighestSetBitOfTheMask) {
  // The letter is 'A' plus the number of the highest set bit: 5 is binary 101, highest bit 2,
  // hence 'C'. Bits 26 to 31 run on past 'Z' in ASCII, from '[' to '`', and a mask without bits
  // gives '?'.
  const std::vector<std::pair<std::uint32_t, char>> cases = {
      {1, 'A'}, {2, 'B'}, {3, 'B'}, {5, 'C'}, {1u << 25, 'Z'}, {(1u << 25) | 7, 'Z'},
      {1u << 26, '['}, {1u << 30, '_'}, {1u << 31, '`'}, {0xffffffffu, '`'}, {0, '?'},
  };
  for (const auto& [mask, letter] : cases) EXPECT_EQ(letter_of_mask(mask), letter) << mask;
}

TEST(GroupTableLoad, NamesMasksAndFirstEntryWins) {
  GroupTable tab;
  load_group_table(tab, area_file({
                            {z("MYNET.CHAT"), 1},
                            {z("TRAILING   "), 2},         // spaces before the byte 0 go
                            {z(""), 5},                     // first byte 0: an empty name
                            {std::string(60, 'L'), 1u << 25},  // no byte 0 in 50: cut to 50
                            {z("MYNET.CHAT"), 4},           // a later duplicate
                            {z("fido.test"), 8},
                            {z("  LEADING"), 0},
                            {z("NEG"), 0x80000001u},
                        }));
  ASSERT_EQ(tab.size(), 8u);
  const std::vector<AreaFileRecord> entries = tab.entries();
  // Stops here on a wrong count, since the indexes below would otherwise read past the end.
  ASSERT_EQ(entries.size(), 8u);
  EXPECT_EQ(entries[1].name, "TRAILING");
  EXPECT_EQ(entries[2].name, "");
  EXPECT_EQ(entries[3].name, std::string(50, 'L'));
  EXPECT_EQ(entries[4].name, "MYNET.CHAT");  // the duplicate keeps its own entry
  EXPECT_EQ(entries[4].letter, 'C');

  // Trailing spaces are ignored in the name asked for as well, so "   " finds the entry with the
  // empty name, whose mask 5 gives 'C'.
  const std::vector<std::pair<std::string, char>> lookups = {
      {"MYNET.CHAT", 'A'},                   // the earlier of two records
      {"MYNET.CHAT" + std::string(40, ' '), 'A'},  // padded for printing
      {"TRAILING", 'B'},
      {"", 'C'},
      {"   ", 'C'},
      {std::string(50, 'L'), 'Z'},
      {"FIDO.TEST", '?'},                    // case counts
      {"fido.test", 'D'},
      {"LEADING", '?'},                      // leading spaces count
      {"  LEADING", '?'},                    // mask 0 gives '?' too
      {"NEG", '`'},
      {"UNKNOWN", '?'},
  };
  for (const auto& [name, letter] : lookups) EXPECT_EQ(group_letter(tab, name), letter) << name;
}

// A record counts once its first 235 bytes are there, whatever is cut after them. With two whole
// records before it, the third needs 54 + 2048 + 235 = 2337 bytes; at 2336 only two are loaded.
TEST(GroupTableLoad, RecordCountFromTheFileLength) {
  const std::string three = area_file({{z("A1"), 1}, {z("A2"), 2}, {z("A3"), 4}});
  struct Case {
    std::size_t length;
    std::size_t entries;
  };
  const std::vector<Case> cases = {
      {three.size(), 3},                // 54 + 3 x 1024 exactly
      {54 + 2 * 1024 + 235, 3},         // the third record's mask is the last byte
      {54 + 2 * 1024 + 234, 2},         // its mask is cut: ignored
      {54 + 2 * 1024 + 10, 2},
      {54 + 235, 1},
      {54 + 234, 0},
      {54, 0},
      {0, 0},
  };
  for (const Case& c : cases) {
    GroupTable tab;
    load_group_table(tab, std::string_view(three).substr(0, c.length));
    EXPECT_EQ(tab.size(), c.entries) << c.length;
  }
}

TEST(GroupTableLoad, NoCapOnTheNumberOfRecords) {
  std::vector<AreaRecord> records;
  // The remainder keeps the shift within the letters 'A' to 'Z'.
  for (int i = 0; i < 10005; ++i) records.push_back({z("AREA" + std::to_string(i)), 1u << (i % 26)});
  GroupTable tab;
  load_group_table(tab, area_file(records));
  EXPECT_EQ(tab.size(), 10005u);
  // Looks up the very last record: 10004 % 26 is 20, so 'U'.
  EXPECT_EQ(group_letter(tab, "AREA10004"), static_cast<char>('A' + 10004 % 26));
}

TEST(GroupTableLoad, EntriesAddedAfterALookupAreFound) {
  GroupTable tab;
  tab.add("ONE", 'A');
  // This miss must come before TWO is added: it shows that a lookup neither freezes the table nor
  // remembers that a name was absent.
  EXPECT_EQ(group_letter(tab, "TWO"), '?');
  tab.add("TWO", 'B');
  tab.add("ONE", 'C');  // a later duplicate: the first letter stays
  EXPECT_EQ(group_letter(tab, "TWO"), 'B');
  EXPECT_EQ(group_letter(tab, "ONE"), 'A');
  // Letters come back in the order of the names asked, with '?' for an absent one.
  EXPECT_EQ(tab.find_all({"ONE", "TWO", "THREE"}), (std::vector<char>{'A', 'B', '?'}));
}

class LoadAreaGroups : public ReportTest {};

TEST_F(LoadAreaGroups, ReloadsFromTheAreaFile) {
  s.area_file = dir.path() + "/areas.dat";
  testing_support::spit(s.area_file, area_file({{z("ONE"), 1}, {z("TWO"), 2}}));
  load_area_groups(s.groups, s.area_file);
  EXPECT_EQ(group_letter(s.groups, "TWO"), 'B');
  testing_support::spit(s.area_file, area_file({{z("THREE"), 4}}));
  load_area_groups(s.groups, s.area_file);
  // A second load replaces the table instead of adding to it; otherwise the size would be 3 and
  // TWO would still be found.
  EXPECT_EQ(s.groups.size(), 1u);
  EXPECT_EQ(group_letter(s.groups, "TWO"), '?');
  EXPECT_EQ(group_letter(s.groups, "THREE"), 'C');
}

TEST_F(LoadAreaGroups, MissingOrUnreadableAreaFileIsAFailure) {
  s.area_file = dir.path() + "/none.dat";
  EXPECT_THROW(load_area_groups(s.groups, s.area_file), Failure);
  s.area_file = dir.path();  // a directory cannot be read as the area file
  EXPECT_THROW(load_area_groups(s.groups, s.area_file), Failure);
}

class ExclusionRules : public ReportTest {};

TEST_F(ExclusionRules, GroupAndZoneRules) {
  group("GA", 'A');
  group("GB", 'B');
  group("GC", 'C');
  struct Case {
    const char* exclusions;
    const char* name;
    bool excluded;
  };
  // An area is left out when its letter occurs in the exclusion text, and case counts, so "ab"
  // spares group A. An area missing from the table has the letter '?', which can be excluded like
  // the others.
  const std::vector<Case> areas = {
      {"", "GA", false},   {"", "NOWHERE", false}, {"AB2:", "GA", true},  {"AB2:", "GB", true},
      {"AB2:", "GC", false}, {"A,B", "GB", true},   {"ab", "GA", false},  {"?", "NOWHERE", true},
      {"?", "GA", false},  {"C", "GC      ", true},
  };
  for (const Case& c : areas) {
    s.excluded = Exclusions(c.exclusions);
    EXPECT_EQ(s.excluded.group_left_out(group_letter(s.groups, c.name)), c.excluded) << c.exclusions << " / " << c.name;
  }
  // The results are those of searching the exclusion text for the node's name up to and including
  // its colon. "12:" thus also leaves out 2:1/1, because "2:" occurs in it, but not 1:1/1. A name
  // without a colon is kept, even when the text is ":".
  const std::vector<Case> nodes = {
      {"AB2:", "2:250/17", true}, {"AB2:", "1:2/3", false},  {"12:", "12:1/1", true},
      {"12:", "2:1/1", true},     {"12:", "1:1/1", false},   {"2:", "12:1/1", false},
      {"2:", "250/17", false},    {":", "250/17", false},    {"ABC", ":1/1", false},
      {":", ":1/1", true},        {"", "2:250/17", false},   {"2", "2:1/1", false},
  };
  for (const Case& c : nodes) {
    s.excluded = Exclusions(c.exclusions);
    EXPECT_EQ(s.excluded.node_left_out(c.name), c.excluded) << c.exclusions << " / " << c.name;
  }
}

}  // namespace
}  // namespace kelvaron
