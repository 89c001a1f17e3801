// A statistics record read and changed where its bytes lie: where each field
// of "confs.dat" and "nodes.dat" sits in a record, and views that read and
// change those fields in place. The record structs (records.h) are decoded
// and encoded through the same offsets, so the layout is written once.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "store/records.h"

namespace kelvaron {

// The position of a period's counter block among the five.
constexpr std::size_t period_index(Period p) { return static_cast<std::size_t>(p); }

// The five dates every record ends with, in their order on disk.
enum class DateField { week_start, month_start, year_start, first_day, last_day };

// The date field holding a period's start; none for the day and the total.
constexpr bool has_start(Period p) { return p == Period::week || p == Period::month || p == Period::year; }
constexpr DateField start_field(Period p) {
  return p == Period::week ? DateField::week_start : p == Period::month ? DateField::month_start : DateField::year_start;
}

// Where the fields of a record lie: the key (a length byte and its
// characters), the counters as little-endian int32, the dates at the end.
template <class Rec>
struct RecordLayout;

template <>
struct RecordLayout<AreaRecord> {
  static constexpr std::size_t size = AreaRecord::kSize;
  static constexpr std::size_t key_capacity = decltype(AreaRecord::name)::capacity;
  // Each period's messages and duplicates, one block after the other.
  static constexpr std::size_t msgs(Period p) { return 51 + 8 * period_index(p); }
  static constexpr std::size_t dupes(Period p) { return 55 + 8 * period_index(p); }
  static constexpr std::size_t dates = 91;
};

template <>
struct RecordLayout<NodeRecord> {
  static constexpr std::size_t size = NodeRecord::kSize;
  static constexpr std::size_t key_capacity = decltype(NodeRecord::address)::capacity;
  // The received and duplicate counts of every period, then the sent counts.
  static constexpr std::size_t received(Period p) { return 25 + 8 * period_index(p); }
  static constexpr std::size_t dupes(Period p) { return 29 + 8 * period_index(p); }
  static constexpr std::size_t sent(Period p) { return 65 + 4 * period_index(p); }
  static constexpr std::size_t dates = 85;
};

static_assert(RecordLayout<AreaRecord>::dates + 5 * Date::size_on_disk == AreaRecord::kSize);
static_assert(RecordLayout<NodeRecord>::dates + 5 * Date::size_on_disk == NodeRecord::kSize);

namespace record_bytes {

inline std::int32_t i32_at(const unsigned char* p) {
  std::uint32_t v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    v = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
        static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
  }
  return static_cast<std::int32_t>(v);
}

inline void put_i32(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(p, &v, sizeof v);
  } else {
    p[0] = static_cast<unsigned char>(v & 0xffU);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xffU);
    p[2] = static_cast<unsigned char>((v >> 16) & 0xffU);
    p[3] = static_cast<unsigned char>((v >> 24) & 0xffU);
  }
}

// The characters of a length-prefixed string field; a length byte above the
// capacity reads as the capacity (as FixedString::view()).
inline std::string_view string_at(const unsigned char* p, std::size_t capacity) {
  return std::string_view(reinterpret_cast<const char*>(p + 1), std::min<std::size_t>(p[0], capacity));
}

// Stores a length byte and the characters, cut to the capacity; the bytes
// after them keep what they held (as FixedString::set()).
template <std::size_t Capacity>
void set_string_at(unsigned char* p, std::string_view s) {
  const std::size_t n = std::min(s.size(), Capacity);
  p[0] = static_cast<unsigned char>(n);
  // A field filled to its capacity (every date the run sets) is one copy of
  // a fixed size.
  if (n == Capacity) {
    std::memcpy(p + 1, s.data(), Capacity);
  } else if (n > 0) {
    std::memcpy(p + 1, s.data(), n);
  }
}

}  // namespace record_bytes

// Reads the fields of one record in place. The bytes must outlive the view.
template <class Rec>
class RecordView {
 public:
  using Layout = RecordLayout<Rec>;
  using Counts = std::remove_cvref_t<decltype(std::declval<Rec>().day)>;

  explicit RecordView(const unsigned char* bytes) : p_(bytes) {}

  const unsigned char* bytes() const { return p_; }
  // The area name or node address.
  std::string_view key() const { return record_bytes::string_at(p_, Layout::key_capacity); }

  Counts counts(Period p) const {
    using record_bytes::i32_at;
    if constexpr (std::is_same_v<Rec, AreaRecord>) {
      return AreaCounts{i32_at(p_ + Layout::msgs(p)), i32_at(p_ + Layout::dupes(p))};
    } else {
      return NodeCounts{i32_at(p_ + Layout::received(p)), i32_at(p_ + Layout::dupes(p)), i32_at(p_ + Layout::sent(p))};
    }
  }

  std::string_view date(DateField d) const { return record_bytes::string_at(date_bytes(d), Date::capacity); }
  std::string_view last_day() const { return date(DateField::last_day); }
  // The start day of a week, month or year.
  std::string_view start(Period p) const { return date(start_field(p)); }

  // The whole field with the bytes past its length.
  Date raw_date(DateField d) const {
    Date out;
    std::memcpy(out.raw.data(), date_bytes(d), Date::size_on_disk);
    return out;
  }

 private:
  const unsigned char* date_bytes(DateField d) const {
    return p_ + Layout::dates + static_cast<std::size_t>(d) * Date::size_on_disk;
  }

  const unsigned char* p_;
};

// Changes the fields of one record in place. The bytes must outlive it.
template <class Rec>
class RecordChange {
 public:
  using Layout = RecordLayout<Rec>;
  using Counts = typename RecordView<Rec>::Counts;

  explicit RecordChange(unsigned char* bytes) : p_(bytes) {}

  void set_counts(Period p, const Counts& c) {
    using record_bytes::put_i32;
    if constexpr (std::is_same_v<Rec, AreaRecord>) {
      put_i32(p_ + Layout::msgs(p), c.msgs);
      put_i32(p_ + Layout::dupes(p), c.dupes);
    } else {
      put_i32(p_ + Layout::received(p), c.received);
      put_i32(p_ + Layout::dupes(p), c.dupes);
      put_i32(p_ + Layout::sent(p), c.sent);
    }
  }
  // Stores the date's length byte and characters; the bytes after them keep
  // what they held.
  void set_date(DateField d, std::string_view day) {
    record_bytes::set_string_at<Date::capacity>(p_ + Layout::dates + static_cast<std::size_t>(d) * Date::size_on_disk,
                                                day);
  }
  void set_last_day(std::string_view day) { set_date(DateField::last_day, day); }

  // Adds a log line's counts to the counters of every period, saturating.
  void add_to_every_period(std::int32_t msgs, std::int32_t dupes)
    requires std::is_same_v<Rec, AreaRecord>
  {
    static_assert(Layout::dupes(Period::day) == Layout::msgs(Period::day) + 4);
    add_pairs(Layout::msgs(Period::day), msgs, dupes);
  }
  void add_received_to_every_period(std::int32_t msgs, std::int32_t dupes)
    requires std::is_same_v<Rec, NodeRecord>
  {
    static_assert(Layout::dupes(Period::day) == Layout::received(Period::day) + 4);
    add_pairs(Layout::received(Period::day), msgs, dupes);
  }
  void add_sent_to_every_period(std::int32_t msgs)
    requires std::is_same_v<Rec, NodeRecord>
  {
    std::uint32_t adds[kPeriods.size()];
    for (std::uint32_t& a : adds) a = static_cast<std::uint32_t>(msgs);
    add_all(Layout::sent(Period::day), adds);
  }

 private:
  // Adds `first` and `second` to the first and second counter of each
  // period's block of two, from `at` on.
  void add_pairs(std::size_t at, std::int32_t first, std::int32_t second) {
    std::uint32_t adds[2 * kPeriods.size()];
    for (std::size_t k = 0; k < kPeriods.size(); ++k) {
      adds[2 * k] = static_cast<std::uint32_t>(first);
      adds[2 * k + 1] = static_cast<std::uint32_t>(second);
    }
    add_all(at, adds);
  }
  // Adds adds[k] to the k-th of the counters that follow each other from `at` on.
  template <std::size_t N>
  void add_all(std::size_t at, const std::uint32_t (&adds)[N]) {
    std::uint32_t counters[N];
    for (std::size_t k = 0; k < N; ++k) counters[k] = static_cast<std::uint32_t>(record_bytes::i32_at(p_ + at + 4 * k));
    for (std::size_t k = 0; k < N; ++k) counters[k] = add_count_bits(counters[k], adds[k]);
    for (std::size_t k = 0; k < N; ++k) record_bytes::put_i32(p_ + at + 4 * k, static_cast<std::int32_t>(counters[k]));
  }

  unsigned char* p_;
};

}  // namespace kelvaron
