// Dates: the log's date in stored form, the century window and the order
// of dates.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

// The English month abbreviations, "Jan" for month 1 at index 0.
inline constexpr std::array<std::string_view, 12> kMonthAbbreviations = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "dd Mmm yy" (columns 17 to 25 of the date line) to the stored YYMMDD.
std::string date_of_log_line(std::string_view s);

// Full year of a two-digit year through the century window (80-99 are 19xx,
// 00-79 are 20xx); nothing when the two characters are not both digits.
std::optional<int> full_year(std::string_view yy);

// Whether a stored date is six digits, as every date the log gives is.
bool is_six_digit_date(std::string_view date);

// The key by which dates are ordered: "19" or "20" by the window followed by
// the date when its first two characters are digits, otherwise the date
// itself. Keys compare as bytes.
std::string date_order_key(std::string_view date);

// a is later than b (by their order keys).
bool date_later(std::string_view a, std::string_view b);
// lo <= d <= hi (by their order keys).
bool date_between(std::string_view lo, std::string_view d, std::string_view hi);

}  // namespace kelvaron
