#include "store/records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

namespace kelvaron {

namespace {

class Reader {
 public:
  explicit Reader(const unsigned char* p) : p_(p) {}
  std::int32_t i32() {
    const std::uint32_t v = static_cast<std::uint32_t>(p_[0]) | static_cast<std::uint32_t>(p_[1]) << 8 |
                            static_cast<std::uint32_t>(p_[2]) << 16 | static_cast<std::uint32_t>(p_[3]) << 24;
    p_ += 4;
    return static_cast<std::int32_t>(v);
  }
  template <std::size_t N>
  void str(FixedString<N>& s) {
    std::memcpy(s.raw.data(), p_, s.raw.size());  // a fixed size: copied inline
    p_ += s.raw.size();
  }

 private:
  const unsigned char* p_;
};

class Writer {
 public:
  explicit Writer(unsigned char* p) : p_(p) {}
  void i32(std::int32_t value) {
    const auto v = static_cast<std::uint32_t>(value);
    p_[0] = static_cast<unsigned char>(v & 0xffU);
    p_[1] = static_cast<unsigned char>((v >> 8) & 0xffU);
    p_[2] = static_cast<unsigned char>((v >> 16) & 0xffU);
    p_[3] = static_cast<unsigned char>((v >> 24) & 0xffU);
    p_ += 4;
  }
  template <std::size_t N>
  void str(const FixedString<N>& s) {
    std::memcpy(p_, s.raw.data(), s.raw.size());
    p_ += s.raw.size();
  }

 private:
  unsigned char* p_;
};

template <class IO, class Counter>
void count(IO& io, Counter& c) {
  if constexpr (std::is_same_v<IO, Reader>) c = io.i32(); else io.i32(c);
}

template <class IO, class Rec>
void dates(IO& io, Rec& r) {
  for (auto* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) io.str(*d);
}

// One field list serves both directions, so the layout is written once.
template <class IO, class Rec>
void area_fields(IO& io, Rec& r) {
  io.str(r.name);
  count(io, r.day.msgs);
  count(io, r.day.dupes);
  count(io, r.week.msgs);
  count(io, r.week.dupes);
  count(io, r.month.msgs);
  count(io, r.month.dupes);
  count(io, r.year.msgs);
  count(io, r.year.dupes);
  count(io, r.total.msgs);
  count(io, r.total.dupes);
  dates(io, r);
}

// The received and duplicate counts of every period come first, then the
// sent counts of every period.
template <class IO, class Rec>
void node_fields(IO& io, Rec& r) {
  io.str(r.address);
  count(io, r.day.received);
  count(io, r.day.dupes);
  count(io, r.week.received);
  count(io, r.week.dupes);
  count(io, r.month.received);
  count(io, r.month.dupes);
  count(io, r.year.received);
  count(io, r.year.dupes);
  count(io, r.total.received);
  count(io, r.total.dupes);
  count(io, r.day.sent);
  count(io, r.week.sent);
  count(io, r.month.sent);
  count(io, r.year.sent);
  count(io, r.total.sent);
  dates(io, r);
}

}  // namespace

AreaRecord decode_area(const unsigned char* in) {
  AreaRecord r;
  Reader io(in);
  area_fields(io, r);
  return r;
}

void encode_area(const AreaRecord& rec, unsigned char* out) {
  Writer io(out);
  area_fields(io, rec);
}

NodeRecord decode_node(const unsigned char* in) {
  NodeRecord r;
  Reader io(in);
  node_fields(io, r);
  return r;
}

void encode_node(const NodeRecord& rec, unsigned char* out) {
  Writer io(out);
  node_fields(io, rec);
}

}  // namespace kelvaron
