// The readers on the real bases of the samples: every message of every
// base decoded as the README's tables say, day 2 read on from where day 1
// stopped, and a base that no longer fits a position read from its start.
#include <gtest/gtest.h>

#include "bases/base_reader.h"
#include "bases/sample_bases.h"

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

std::string test_name(const ::testing::TestParamInfo<BaseKind>& info) {
  return info.param == BaseKind::msg ? "Msg" : kind_name(info.param);
}

INSTANTIATE_TEST_SUITE_P(Kinds, SampleBases, ::testing::Values(BaseKind::jam, BaseKind::squish, BaseKind::msg),
                         test_name);

}  // namespace
}  // namespace kelvaron
