// What tells the five period reports apart: their file, titles and labels,
// and which records they take.
#pragma once

#include <string_view>

#include "ingest/dates.h"
#include "reports/report_file.h"
#include "store/records.h"

namespace kelvaron {

struct PeriodLabels {
  std::string_view suffix;
  std::string_view title;       // header line 6
  std::string_view interval;    // caption label of an interval report
  std::string_view area_total;  // 59 characters
  std::string_view node_total;  // 31 characters
};

inline const PeriodLabels& labels_of(Period p) {
  static constexpr PeriodLabels kDay{kSuffixDaily, "                                  Daily Report", "",
                                     "Total of the day                                           ",
                                     "Total of the day               "};
  static constexpr PeriodLabels kWeek{kSuffixWeekly, "                                 Weekly Report", "Week",
                                      "Total of the week                                          ",
                                      "Total of the week              "};
  static constexpr PeriodLabels kMonth{kSuffixMonthly, "                                 Monthly Report", "Month",
                                       "Total of the month                                         ",
                                       "Total of the month             "};
  static constexpr PeriodLabels kYear{kSuffixYearly, "                                 Yearly Report", "Year",
                                      "Total of the year                                          ",
                                      "Total of the year              "};
  static constexpr PeriodLabels kTotal{kSuffixTotal, "                                  Total Report", "Interval",
                                       "Total                                                      ",
                                       "Total                          "};
  switch (p) {
    case Period::day: return kDay;
    case Period::week: return kWeek;
    case Period::month: return kMonth;
    case Period::year: return kYear;
    case Period::total: break;
  }
  return kTotal;
}

// The record belongs to the period `p` that ended on `last_day`: the daily
// report takes the records of that day, the week, month and year those
// whose last day lies in the period, the total every record.
template <class Rec>
bool in_period(Period p, const Rec& r, std::string_view last_day) {
  switch (p) {
    case Period::day:
      return r.last_day.view() == last_day;
    case Period::total:
      return true;
    case Period::week:
    case Period::month:
    case Period::year:
      break;
  }
  return date_between(r.start(p)->view(), r.last_day.view(), last_day);
}

}  // namespace kelvaron
