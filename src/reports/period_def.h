// What distinguishes the five period reports: their file, titles, labels,
// which counters they show and reset, and which records they take.
#pragma once

#include <cstdint>
#include <string_view>

#include "ingest/dates.h"
#include "store/records.h"

namespace kelvaron {

enum class PeriodTest {
  same_day,  // DATEFIN equal to DERNIER
  since,     // start date <= DATEFIN <= DERNIER, by the date order
  every,     // every record
};

struct PeriodDef {
  std::string_view suffix;
  std::string_view title;       // header line 6
  std::string_view lib;         // caption label of an interval report
  std::string_view area_label;  // 59 characters
  std::string_view node_label;  // 31 characters
  PeriodTest test;
  bool resets;  // the report ends its period unless FORCE is set

  std::int32_t CONF_REC::*msg;
  std::int32_t CONF_REC::*dup;
  Date6 CONF_REC::*conf_start;  // null for the day and the total

  std::int32_t NODE_REC::*msgr;
  std::int32_t NODE_REC::*msgs;
  std::int32_t NODE_REC::*dupr;
  Date6 NODE_REC::*node_start;
};

// The record belongs to the period that ended with `dernier`.
template <class Rec>
bool in_period(const PeriodDef& p, const Rec& r, Date6 Rec::*start, std::string_view dernier) {
  switch (p.test) {
    case PeriodTest::same_day:
      return r.DATEFIN.view() == dernier;
    case PeriodTest::since:
      return date_between((r.*start).view(), r.DATEFIN.view(), dernier);
    case PeriodTest::every:
      break;
  }
  return true;
}

}  // namespace kelvaron
