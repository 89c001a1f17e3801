/*
 * Checks that working directly on a record's bytes agrees with decoding the record, working on its
 * fields and encoding it again. Random records go through both routes: changes must give identical
 * bytes, and views must read identical fields. The saturating addition is first checked by itself,
 * against a sum taken in 64 bits.
 */
#include "store/record_view.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "store/encoded_records.h"
#include "store/periods.h"
#include "store/records.h"

namespace kelvaron {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// Counter values around the limits and zero, where saturation can go wrong.
const std::vector<std::int32_t> kEdges = {0, 1, -1, 7, -7, kMax, kMax - 1, kMax - 5, kMin, kMin + 1, kMin + 5,
                                          kMax / 2 + 1, kMin / 2 - 1};

// Records of random bytes: string fields whose length byte may lie above the
// capacity and whose bytes past the length hold anything, counters near the
// limits half the time.
template <class Rec>
std::vector<std::string> random_records(std::size_t n) {
  // The fixed seed gives the same records on every run, so a failure can be repeated.
  std::mt19937 gen(7);
  std::vector<std::string> out;
  for (std::size_t i = 0; i < n; ++i) {
    std::string b(Rec::kSize, '\0');
    for (char& c : b) c = static_cast<char>(gen() & 0xff);
    auto* p = reinterpret_cast<unsigned char*>(b.data());
    // The counters begin after the key's length byte and characters and run in steps of four up to
    // the dates. In an area record that is offset 51 to 91, ten counters; in a node record 25 to
    // 85, fifteen.
    for (std::size_t at = RecordLayout<Rec>::key_capacity + 1; at < RecordLayout<Rec>::dates; at += 4) {
      // About half the counters take an edge value; the others keep their random bytes.
      if (gen() % 2 == 0) record_bytes::put_i32(p + at, kEdges[gen() % kEdges.size()]);
    }
    out.push_back(b);
  }
  return out;
}

AreaRecord decoded_area(const std::string& b) { return decode_area(reinterpret_cast<const unsigned char*>(b.data())); }
NodeRecord decoded_node(const std::string& b) { return decode_node(reinterpret_cast<const unsigned char*>(b.data())); }

TEST(RecordView, AddingSaturatesAsTheWideSumClampedToTheInt32Range) {
  for (const std::int32_t a : kEdges) {
    for (const std::int32_t b : kEdges) {
      // One operand is widened before the addition, since the sum could overflow 32 bits. For
      // example, kMax / 2 + 1 is 1073741824; added to itself it gives 2147483648, one above kMax,
      // so the expected result is 2147483647.
      const std::int64_t wide = std::int64_t{a} + b;
      const std::int64_t want = wide > kMax ? kMax : wide < kMin ? kMin : wide;
      EXPECT_EQ(add_count(a, b), want) << a << " + " << b;
    }
  }
}

// Each change made in place gives the bytes of the same change made to the
// decoded record and encoded again, bytes past the strings' lengths included.
TEST(RecordView, ChangesInPlaceGiveTheBytesOfTheDecodedRecordChanged) {
  // One change written twice, once for the raw bytes and once for the decoded record. The generic
  // lambdas in the table get their parameter types from these two signatures.
  struct AreaCase {
    const char* what;
    std::function<void(AreaStatsFile::Change&)> in_place;
    std::function<void(AreaRecord&)> decoded;
  };
  // The short day matters for leftovers: storing "97" in a six-character field must leave the four
  // characters behind it as they were on both routes.
  const std::vector<AreaCase> area_cases = {
      {"count", [](auto& c) { c.add_to_every_period(kMax, -3); }, [](auto& r) { add_to_every_period(r, kMax, -3); }},
      {"negative count", [](auto& c) { c.add_to_every_period(kMin, 5); },
       [](auto& r) { add_to_every_period(r, kMin, 5); }},
      {"small count", [](auto& c) { c.add_to_every_period(3, 1); }, [](auto& r) { add_to_every_period(r, 3, 1); }},
      {"last day", [](auto& c) { c.set_last_day("970106"); }, [](auto& r) { r.last_day.set("970106"); }},
      {"short day", [](auto& c) { c.set_date(DateField::first_day, "97"); }, [](auto& r) { r.first_day.set("97"); }},
      {"week ended",
       [](auto& c) {
         // Ending a period takes two steps, clearing its counts and moving its start to the new
         // day; the decoded side does the same.
         c.set_counts(Period::week, {});
         c.set_date(start_field(Period::week), "970106");
       },
       [](auto& r) {
         r.week = {};
         r.week_start.set("970106");
       }},
  };
  for (const std::string& bytes : random_records<AreaRecord>(200)) {
    for (const AreaCase& c : area_cases) {
      // The change writes into this copy, because the untouched bytes are still needed to decode
      // the record for the other route.
      std::string changed = bytes;
      AreaStatsFile::Change change(reinterpret_cast<unsigned char*>(changed.data()));
      c.in_place(change);
      AreaRecord r = decoded_area(bytes);
      c.decoded(r);
      ASSERT_EQ(changed, encoded(r)) << c.what;
    }
  }
  struct NodeCase {
    const char* what;
    std::function<void(NodeStatsFile::Change&)> in_place;
    std::function<void(NodeRecord&)> decoded;
  };
  // Received and sent counts are added by separate calls, so each has its own cases. The first one
  // pushes received up and dupes down by the largest amounts at once.
  const std::vector<NodeCase> node_cases = {
      {"received", [](auto& c) { c.add_received_to_every_period(kMax, kMin); },
       [](auto& r) { add_received_to_every_period(r, kMax, kMin); }},
      {"sent", [](auto& c) { c.add_sent_to_every_period(-9); }, [](auto& r) { add_sent_to_every_period(r, -9); }},
      {"sent to the limit", [](auto& c) { c.add_sent_to_every_period(kMax); },
       [](auto& r) { add_sent_to_every_period(r, kMax); }},
      {"year ended",
       [](auto& c) {
         c.set_counts(Period::year, {});
         c.set_date(start_field(Period::year), "970101");
       },
       [](auto& r) {
         // Clears received, dupes and sent of the year together, as the empty counts do on the
         // byte side.
         r.year = {};
         r.year_start.set("970101");
       }},
  };
  for (const std::string& bytes : random_records<NodeRecord>(200)) {
    for (const NodeCase& c : node_cases) {
      std::string changed = bytes;
      NodeStatsFile::Change change(reinterpret_cast<unsigned char*>(changed.data()));
      c.in_place(change);
      NodeRecord r = decoded_node(bytes);
      c.decoded(r);
      ASSERT_EQ(changed, encoded(r)) << c.what;
    }
  }
}

// A view reads what decoding reads: a length byte above the capacity gives
// the capacity, the bytes past a length are not part of a field.
TEST(RecordView, AViewReadsTheFieldsOfTheDecodedRecord) {
  for (const std::string& bytes : random_records<AreaRecord>(200)) {
    // The view gets a plain pointer into the string, which outlives it within this pass of the
    // loop.
    const AreaStatsFile::View v(reinterpret_cast<const unsigned char*>(bytes.data()));
    const AreaRecord r = decoded_area(bytes);
    ASSERT_EQ(v.key(), r.name.view());
    for (const Period p : kPeriods) ASSERT_EQ(v.counts(p), r.counts(p));
    // The day is left out because a record holds start dates for the week, month and year only.
    for (const Period p : {Period::week, Period::month, Period::year}) ASSERT_EQ(v.start(p), r.start(p)->view());
    ASSERT_EQ(v.date(DateField::first_day), r.first_day.view());
    ASSERT_EQ(v.last_day(), r.last_day.view());
  }
  for (const std::string& bytes : random_records<NodeRecord>(200)) {
    const NodeStatsFile::View v(reinterpret_cast<const unsigned char*>(bytes.data()));
    const NodeRecord r = decoded_node(bytes);
    ASSERT_EQ(v.key(), r.address.view());
    for (const Period p : kPeriods) ASSERT_EQ(v.counts(p), r.counts(p));
    ASSERT_EQ(v.last_day(), r.last_day.view());
  }
}

}  // namespace
}  // namespace kelvaron
