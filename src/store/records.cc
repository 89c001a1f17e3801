/*
 * Converts statistics records between structs and packed bytes, one template per direction.
 * Counters pass through the in-place views, while keys and dates are copied as whole fields, so
 * bytes past a string's length survive a decode and encode.
 */
#include "store/records.h"

#include <cstring>

#include "store/record_view.h"

namespace kelvaron {

namespace {

// The record's key field, its counter blocks and dates, through the one
// layout of record_view.h.
template <class Rec, class Key>
Rec decode_record(const unsigned char* in, Key Rec::*key) {
  Rec r;
  std::memcpy((r.*key).raw.data(), in, (r.*key).raw.size());
  const RecordView<Rec> v(in);
  for (const Period p : kPeriods) r.counts(p) = v.counts(p);
  r.week_start = v.raw_date(DateField::week_start);
  r.month_start = v.raw_date(DateField::month_start);
  r.year_start = v.raw_date(DateField::year_start);
  r.first_day = v.raw_date(DateField::first_day);
  r.last_day = v.raw_date(DateField::last_day);
  return r;
}

template <class Rec, class Key>
void encode_record(const Rec& r, Key Rec::*key, unsigned char* out) {
  std::memcpy(out, (r.*key).raw.data(), (r.*key).raw.size());
  RecordChange<Rec> c(out);
  for (const Period p : kPeriods) c.set_counts(p, r.counts(p));
  unsigned char* dates = out + RecordLayout<Rec>::dates;
  // The list must keep DateField's order, as the pointer just steps on: an area's dates land at
  // 91, 98, 105, 112 and 119, ending at byte 126.
  for (const Date* d : {&r.week_start, &r.month_start, &r.year_start, &r.first_day, &r.last_day}) {
    std::memcpy(dates, d->raw.data(), d->raw.size());
    dates += d->raw.size();
  }
}

}  // namespace

// Rec is deduced from the member pointer alone, so the key has to be declared in AreaRecord
// itself, not in its base.
AreaRecord decode_area(const unsigned char* in) { return decode_record(in, &AreaRecord::name); }

void encode_area(const AreaRecord& rec, unsigned char* out) { encode_record(rec, &AreaRecord::name, out); }

NodeRecord decode_node(const unsigned char* in) { return decode_record(in, &NodeRecord::address); }

void encode_node(const NodeRecord& rec, unsigned char* out) { encode_record(rec, &NodeRecord::address, out); }

}  // namespace kelvaron
