#include "run/new_day.h"

#include "ingest/dates.h"
#include "store/order.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

bool text_greater(std::string_view a, std::string_view b) { return compare_bytes(a, b) > 0; }

// The year of `a` is greater than that of `b`: by full years through the
// century window when both are two digits, otherwise as two-character texts.
bool year_greater(std::string_view a, std::string_view b) {
  const auto ya = full_year(piece(a, 0, 2));
  const auto yb = full_year(piece(b, 0, 2));
  if (ya && yb) return *ya > *yb;
  return text_greater(piece(a, 0, 2), piece(b, 0, 2));
}

}  // namespace

bool is_new_day(std::string_view last_day, std::string_view today) { return date_later(today, last_day); }

DueReports due_reports(std::string_view last_day, std::string_view today, std::string_view date_line) {
  DueReports due;
  if (last_day.empty() || !is_new_day(last_day, today)) return due;
  due.daily = true;
  due.weekly = piece(date_line, 12, 3) == "Mon";
  due.yearly = year_greater(today, last_day);
  due.monthly = due.yearly || text_greater(piece(today, 2, 2), piece(last_day, 2, 2));
  return due;
}

std::vector<Period> DueReports::periods() const {
  std::vector<Period> out;
  if (daily) out.push_back(Period::day);
  if (weekly) out.push_back(Period::week);
  if (monthly) out.push_back(Period::month);
  if (yearly) out.push_back(Period::year);
  return out;
}

}  // namespace kelvaron
