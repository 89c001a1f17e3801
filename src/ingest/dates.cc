/*
 * Builds stored dates from the log's text and orders them across the turn of the century. Both
 * forms of the order key take their century from full_year: date_order_key returns the key as a
 * string, while order_key keeps it as two views for date_later and date_between. A change to the
 * key's rule must go into both, or their orders part.
 */
#include "ingest/dates.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/text.h"
#include "store/order.h"

namespace kelvaron {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string date_of_log_line(std::string_view s) {
  static constexpr std::array<std::string_view, 12> kNumbers = {"01", "02", "03", "04", "05", "06",
                                                                "07", "08", "09", "10", "11", "12"};
  std::string d(piece(s, 7, 2));
  const std::string_view month = piece(s, 3, 3);
  // A month that matches no abbreviation leaves only the year in the result, without month or day.
  for (std::size_t i = 0; i < kMonthAbbreviations.size(); ++i) {
    if (month == kMonthAbbreviations[i]) {
      d += kNumbers[i];
      d += piece(s, 0, 2);
      break;
    }
  }
  // A day below ten may be padded with a space: " 5 Mar 97" gives "9703 5" here, then "970305".
  // Only the first space is replaced.
  const std::size_t space = d.find(' ');
  if (space != std::string::npos) d[space] = '0';
  return d;
}

std::optional<int> full_year(std::string_view yy) {
  if (yy.size() < 2 || !is_digit(yy[0]) || !is_digit(yy[1])) return std::nullopt;
  const int y = (yy[0] - '0') * 10 + (yy[1] - '0');
  return y >= 80 ? 1900 + y : 2000 + y;
}

bool is_six_digit_date(std::string_view date) {
  return date.size() == 6 && std::all_of(date.begin(), date.end(), is_digit);
}

std::string date_order_key(std::string_view date) {
  const std::optional<int> year = full_year(date);
  if (!year) return std::string(date);
  return std::string(*year >= 2000 ? "20" : "19") + std::string(date);
}

namespace {

// An order key seen as its century prefix followed by the date, compared
// without building it (the reports test two dates of every record).
struct OrderKey {
  // Both are views, so a key must not outlive the date text it was made from.
  std::string_view prefix;
  std::string_view date;
  std::size_t size() const { return prefix.size() + date.size(); }
  unsigned char operator[](std::size_t i) const {
    return static_cast<unsigned char>(i < prefix.size() ? prefix[i] : date[i - prefix.size()]);
  }
};

OrderKey order_key(std::string_view date) {
  const std::optional<int> year = full_year(date);
  if (!year) return OrderKey{{}, date};
  return OrderKey{*year >= 2000 ? "20" : "19", date};
}

int compare_keys(const OrderKey& a, const OrderKey& b) {
  // Mostly both keys have a century prefix, or neither has: the prefixes,
  // then the dates, compare as bytes.
  if (a.prefix.size() == b.prefix.size()) {
    if (a.prefix != b.prefix) return a.prefix < b.prefix ? -1 : 1;
    return compare_bytes(a.date, b.date);
  }
  // With one prefix only, the dates stand at different offsets, so the keys are compared byte by
  // byte across the seam: "970305" counts as "19970305", but "x70305" as itself.
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
  }
  // A key that begins the other sorts first, so an empty date precedes every other.
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool date_later(std::string_view a, std::string_view b) { return compare_keys(order_key(a), order_key(b)) > 0; }

bool date_between(std::string_view lo, std::string_view d, std::string_view hi) {
  const OrderKey k = order_key(d);
  return compare_keys(order_key(lo), k) <= 0 && compare_keys(k, order_key(hi)) <= 0;
}

}  // namespace kelvaron
