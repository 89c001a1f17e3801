// Which period reports a new day makes due.
#pragma once

#include <string_view>
#include <vector>

#include "store/records.h"

namespace kelvaron {

struct DueReports {
  bool daily = false;
  bool weekly = false;
  bool monthly = false;
  bool yearly = false;
  bool operator==(const DueReports&) const = default;
  // The periods that end, in the order their reports are written.
  std::vector<Period> periods() const;
};

// The log's day `today` is a new day after `last_day`.
bool is_new_day(std::string_view last_day, std::string_view today);

// The reports due when the log of `today`, whose date line is
// `date_line`, follows the last processed day `last_day`. None on the first
// run (empty `last_day`) or when the day is not new.
DueReports due_reports(std::string_view last_day, std::string_view today, std::string_view date_line);

}  // namespace kelvaron
