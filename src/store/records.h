// The area and node statistics records and their exact on-disk layout:
// little-endian int32 counters and length-prefixed strings, packed.
//
// Each record keeps one block of counters per period, so that "add this
// count to every period" and "clear the week" are loops over periods.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "store/fixed_string.h"

namespace kelvaron {

// A stored day: YYMMDD with a two-digit year.
using Date = FixedString<6>;

// The periods over which traffic is counted, in the order of the records'
// counter blocks.
enum class Period { day, week, month, year, total };
inline constexpr std::array<Period, 5> kPeriods = {Period::day, Period::week, Period::month, Period::year,
                                                   Period::total};

// One period's traffic of an area.
struct AreaCounts {
  std::int32_t msgs = 0;
  std::int32_t dupes = 0;
  bool operator==(const AreaCounts&) const = default;
};

// One period's traffic of a node: messages received from it (and the
// duplicates among them), and messages sent to it.
struct NodeCounts {
  std::int32_t received = 0;
  std::int32_t dupes = 0;
  std::int32_t sent = 0;
  bool operator==(const NodeCounts&) const = default;
};

// The parts every statistics record has besides its key: a counter block per
// period, the start days of the running week, month and year, and the first
// and the last day it had traffic.
template <class Counts>
struct TrafficRecord {
  Counts day, week, month, year, total;
  Date week_start, month_start, year_start, first_day, last_day;

  Counts& counts(Period p) { return this->*counts_of(p); }
  const Counts& counts(Period p) const { return this->*counts_of(p); }
  // The start day of a period; none for the day and the total, which have
  // no start of their own.
  Date* start(Period p) {
    const auto m = start_of(p);
    return m == nullptr ? nullptr : &(this->*m);
  }
  const Date* start(Period p) const {
    const auto m = start_of(p);
    return m == nullptr ? nullptr : &(this->*m);
  }

  // The members behind counts() and start(), for loops over many records
  // that look one period up once.
  static constexpr Counts TrafficRecord::*counts_of(Period p) {
    switch (p) {
      case Period::day: return &TrafficRecord::day;
      case Period::week: return &TrafficRecord::week;
      case Period::month: return &TrafficRecord::month;
      case Period::year: return &TrafficRecord::year;
      case Period::total: break;
    }
    return &TrafficRecord::total;
  }
  static constexpr Date TrafficRecord::*start_of(Period p) {
    switch (p) {
      case Period::week: return &TrafficRecord::week_start;
      case Period::month: return &TrafficRecord::month_start;
      case Period::year: return &TrafficRecord::year_start;
      case Period::day:
      case Period::total: break;
    }
    return nullptr;
  }

  bool operator==(const TrafficRecord&) const = default;

};

// Area record of "confs.dat", 126 bytes: the name (50), five blocks of
// messages and duplicates, five dates.
struct AreaRecord : TrafficRecord<AreaCounts> {
  static constexpr std::size_t kSize = 126;
  FixedString<50> name;

  std::string key() const { return name.get(); }
  std::string_view key_view() const { return name.view(); }
  bool operator==(const AreaRecord&) const = default;
};

// Node record of "nodes.dat", 120 bytes: the address (24), the received and
// duplicate counts of the five periods, then their sent counts, five dates.
struct NodeRecord : TrafficRecord<NodeCounts> {
  static constexpr std::size_t kSize = 120;
  FixedString<24> address;

  std::string key() const { return address.get(); }
  std::string_view key_view() const { return address.view(); }
  bool operator==(const NodeRecord&) const = default;
};

// Field-by-field codecs. `in` / `out` must hold exactly kSize bytes.
AreaRecord decode_area(const unsigned char* in);
void encode_area(const AreaRecord& rec, unsigned char* out);
NodeRecord decode_node(const unsigned char* in);
void encode_node(const NodeRecord& rec, unsigned char* out);

// Adds a count to a counter given as their 32-bit patterns, saturating at
// the int32 limits instead of wrapping. Without branches, so that a loop of
// them over a record's counters runs on vector registers.
constexpr std::uint32_t add_count_bits(std::uint32_t counter, std::uint32_t count) {
  const std::uint32_t sum = counter + count;
  // The sum wrapped when both operands have the sign it lacks; it then
  // stops at the limit on the side of the count's sign.
  const std::uint32_t wrapped = ((counter ^ sum) & (count ^ sum)) >> 31;
  const std::uint32_t limit = (count >> 31) + 0x7fffffffU;
  return wrapped != 0 ? limit : sum;
}

// Adds a count to a counter, saturating at the int32 limits instead of wrapping.
constexpr std::int32_t add_count(std::int32_t counter, std::int32_t count) {
  return static_cast<std::int32_t>(
      add_count_bits(static_cast<std::uint32_t>(counter), static_cast<std::uint32_t>(count)));
}

}  // namespace kelvaron
