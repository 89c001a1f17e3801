// What tells the five period reports apart: their file, titles and labels,
// and which records they take.
#pragma once

#include <string_view>

#include "ingest/dates.h"
#include "reports/report_file.h"
#include "store/record_view.h"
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

// Whether a record belongs to the period `p` that ended on `last_day`: the
// daily report takes the records of that day, the week, month and year those
// whose last day lies in the period, the total every record. The period is
// looked up once, for the many records a report tests. Most records share
// their start and last days: the answer for the days of the record tested
// before is kept, so a test changes the object (one per thread).
template <class Rec>
class InPeriod {
 public:
  InPeriod(Period p, std::string_view last_day) : every_(p == Period::total), period_(p), last_day_(last_day) {}

  bool operator()(const RecordView<Rec>& r) {
    if (every_) return true;
    if (!has_start(period_)) return r.last_day() == last_day_;
    const std::string_view start = r.start(period_);
    const std::string_view last = r.last_day();
    if (!known_ || start != known_start_ || last != known_last_) {
      known_ = true;
      known_start_ = start;
      known_last_ = last;
      known_answer_ = date_between(start, last, last_day_);
    }
    return known_answer_;
  }

 private:
  bool every_;
  Period period_;
  std::string_view last_day_;
  // The days last tested (views into that record) and their answer.
  bool known_ = false;
  std::string_view known_start_, known_last_;
  bool known_answer_ = false;
};

}  // namespace kelvaron
