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

// The log's day `aujourdhui` is a new day after `dernier`.
bool is_new_day(std::string_view dernier, std::string_view aujourdhui);

// The reports due when the log of `aujourdhui`, whose date line is
// `date_line`, follows the last processed day `dernier`. None on the first
// run (empty `dernier`) or when the day is not new.
DueReports due_reports(std::string_view dernier, std::string_view aujourdhui, std::string_view date_line);

}  // namespace kelvaron
