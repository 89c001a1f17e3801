// The readers on the real bases of the samples: every message of every
// base decoded as the README's tables say, day 2 read on from where day 1
// stopped, and a base that no longer fits a position read from its start.
#include <gtest/gtest.h>

#include "bases/base_reader.h"
#include "bases/sample_bases.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

class SampleBases : public ::testing::TestWithParam<BaseKind> {};

TEST_P(SampleBases, EveryMessageAsTheReadmeDecodesIt) {
  for (const SampleBase& s : bases_of(GetParam())) {
    for (int day : {1, 2}) {
      SCOPED_TRACE(std::string(s.set) + " day" + std::to_string(day) + " " + s.base);
      const std::vector<Row> want = rows_of(s.set, s.base, day);
      const BaseBatch got = read_all(GetParam(), base_path(s.set, day, s.base));
      EXPECT_EQ(got.missing, want.empty());
      EXPECT_FALSE(got.restarted);
      expect_rows(got.messages, want);
    }
  }
}

TEST_P(SampleBases, DayTwoReadsOnlyWhatCameAfterDayOne) {
  for (const SampleBase& s : bases_of(GetParam())) {
    SCOPED_TRACE(std::string(s.set) + " " + s.base);
    const BaseBatch day1 = read_all(GetParam(), base_path(s.set, 1, s.base));
    const BaseBatch day2 = read_all(GetParam(), base_path(s.set, 2, s.base), day1.position);
    EXPECT_FALSE(day2.restarted);
    std::vector<Row> want;
    for (const Row& r : rows_of(s.set, s.base, 2)) {
      if (r.day == 2) want.push_back(r);
    }
    expect_rows(day2.messages, want);
    // Read again from there: nothing new, and the position stays.
    const BaseBatch again = read_all(GetParam(), base_path(s.set, 2, s.base), day2.position);
    EXPECT_TRUE(again.messages.empty());
    EXPECT_FALSE(again.restarted);
    EXPECT_EQ(again.position, day2.position);
  }
}

TEST_P(SampleBases, InBatchesAsAtOnce) {
  for (const SampleBase& s : bases_of(GetParam())) {
    SCOPED_TRACE(std::string(s.set) + " " + s.base);
    const BaseBatch whole = read_all(GetParam(), base_path(s.set, 2, s.base));
    for (const std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{5}}) {
      const BaseBatch batches = read_all(GetParam(), base_path(s.set, 2, s.base), std::nullopt, limit);
      expect_rows(batches.messages, rows_of(s.set, s.base, 2));
      EXPECT_EQ(batches.position, whole.position);
    }
  }
}

// Day 1's copy given day 2's position: the base went back (as after a
// purge), so every message it holds is read again and the read says so.
TEST_P(SampleBases, ABaseThatWentBackIsReadFromItsStart) {
  for (const SampleBase& s : bases_of(GetParam())) {
    const std::vector<Row> day1_rows = rows_of(s.set, s.base, 1);
    if (day1_rows.empty()) continue;
    SCOPED_TRACE(std::string(s.set) + " " + s.base);
    const BaseBatch day2 = read_all(GetParam(), base_path(s.set, 2, s.base));
    const BaseBatch back = read_all(GetParam(), base_path(s.set, 1, s.base), day2.position);
    if (day1_rows.size() == rows_of(s.set, s.base, 2).size()) {
      // BAD got nothing on day 2 in some sets: the same base, nothing new.
      EXPECT_FALSE(back.restarted);
      EXPECT_TRUE(back.messages.empty());
    } else {
      EXPECT_TRUE(back.restarted);
      expect_rows(back.messages, day1_rows);
    }
  }
}

TEST_P(SampleBases, PositionsSurviveTheirBytes) {
  for (const SampleBase& s : bases_of(GetParam())) {
    const BaseBatch got = read_all(GetParam(), base_path(s.set, 2, s.base));
    const std::string bytes = encode_position(got.position);
    EXPECT_EQ(decode_position(bytes, "state"), got.position);
  }
}

std::string bytes_of_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// Positions stored by earlier versions (their digests of the earlier hash,
// the first without a file stamp), as the import of day 1 left them for
// FIDO.TEST: the base unchanged reads nothing and ends where a read of the
// current version ends; day 2 reads what came after day 1.
TEST(BasePositions, OfEarlierVersionsReadOn) {
  struct Case {
    const char* set;
    const char* version2;  // hexadecimal
  };
  for (const Case& c : {Case{"hpt-jam", "4b4250020005000000000000000000000000000000e238053f73a094daa40a0000000000000000000000000000"},
                        Case{"hpt-msg", "4b425002020600000000000000000000000000000013b30e160000000000000000000000000000000000000000"},
                        Case{"hpt-squish", "4b425002010500000000000000a2070000000000006c19751c327bab9c96090000000000000000000000000000"}}) {
    const BaseKind kind = kind_of(c.set);
    const std::string second = bytes_of_hex(c.version2);
    std::string first = second.substr(0, 37);
    first[3] = 1;
    const BaseBatch day1 = read_all(kind, base_path(c.set, 1, "fidotest"));
    const BaseBatch day2 = read_all(kind, base_path(c.set, 2, "fidotest"), day1.position);
    for (const std::string& old : {first, second}) {
      SCOPED_TRACE(std::string(c.set) + " version " + std::to_string(old[3]));
      const BasePosition decoded = decode_position(old, "state");
      EXPECT_EQ(decoded.file_stamp, 0u);
      EXPECT_EQ(decoded.digests, DigestHash::legacy);
      EXPECT_EQ(decoded.next_number, day1.position.next_number);
      const BaseBatch unchanged = read_all(kind, base_path(c.set, 1, "fidotest"), decoded);
      EXPECT_FALSE(unchanged.restarted);
      EXPECT_TRUE(unchanged.messages.empty());
      EXPECT_EQ(unchanged.position, day1.position);
      const BaseBatch next = read_all(kind, base_path(c.set, 2, "fidotest"), decoded);
      EXPECT_FALSE(next.restarted);
      EXPECT_EQ(next.messages.size(), day2.messages.size());
      EXPECT_EQ(next.position, day2.position);
    }
  }
}

TEST(BasePositions, DamagedBytesAreRefused) {
  const BaseBatch day1 = read_all(BaseKind::squish, base_path("hpt-squish", 1, "fidotest"));
  const std::string bytes = encode_position(day1.position);
  std::string wrong_kind = bytes;
  wrong_kind[4] = 7;
  std::string wrong_version = bytes;
  wrong_version[3] = 2;
  for (const std::string& bad : {std::string("KBP"), bytes.substr(0, 36), bytes + "x", "XBP" + bytes.substr(3),
                                 wrong_kind, wrong_version}) {
    try {
      decode_position(bad, "st");
      ADD_FAILURE() << "decoded " << bad.size() << " bytes";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind("damaged position of a message base: st: ", 0), 0u) << f.what();
    }
  }
}

std::string test_name(const ::testing::TestParamInfo<BaseKind>& info) {
  return info.param == BaseKind::msg ? "Msg" : kind_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SampleBases, ::testing::Values(BaseKind::jam, BaseKind::squish, BaseKind::msg),
                         test_name);

}  // namespace
}  // namespace kelvaron
