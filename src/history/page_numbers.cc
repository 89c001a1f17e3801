#include "history/page_numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kelvaron {

namespace {

// The width of a character at the charts' 11-pixel font, generous (a
// digit takes about 6.2 pixels).
constexpr double kCharWidth = 7.0;
// At 11 pixels a rotated title's glyphs reach 9 pixels before its
// baseline and 5 past it; a gap of 6, and the labels end 4 left of the
// axis.
constexpr double kTitleAscent = 9;
constexpr double kTitleDescent = 5;
constexpr double kGap = 6 + 4;

}  // namespace

std::string grouped_number(std::int64_t v) {
  const std::uint64_t magnitude = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  const std::string digits = std::to_string(magnitude);
  std::string out = v < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += "&#8239;";
    out += digits[i];
  }
  return out;
}

std::string one_decimal(double v) {
  // A chart's coordinates are small and seldom near a half tenth: their
  // tenths are rounded here, the same way (below a million the product's
  // error is under a millionth of a tenth, and cannot carry a value across
  // a rounding point further away).
  if (!std::signbit(v) && v < 1e6) {
    const double tenths = v * 10;
    const double whole = std::floor(tenths);
    const double part = tenths - whole;
    if (std::fabs(part - 0.5) > 1e-6) {
      const auto n = static_cast<std::int64_t>(whole) + (part > 0.5 ? 1 : 0);
      char text[32];
      const auto [end, error] = std::to_chars(text, text + 24, n / 10);
      char* p = end;
      *p++ = '.';
      *p++ = static_cast<char>('0' + n % 10);
      return std::string(text, p);
    }
  }
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

std::string tick_label(std::int64_t v) {
  if (v < 10000) return std::to_string(v);
  static constexpr std::pair<std::int64_t, char> kUnits[] = {{1000000000, 'G'}, {1000000, 'M'}, {1000, 'k'}};
  for (const auto& [unit, letter] : kUnits) {
    if (v < unit) continue;
    // Hundredths of the unit, rounded; trailing zeros left out.
    const std::int64_t hundredths = (v * 100 + unit / 2) / unit;
    std::string out = std::to_string(hundredths / 100);
    const std::int64_t rest = hundredths % 100;
    if (rest != 0) {
      out += '.';
      out += static_cast<char>('0' + rest / 10);
      if (rest % 10 != 0) out += static_cast<char>('0' + rest % 10);
    }
    return out + letter;
  }
  return std::to_string(v);
}

double axis_title_x(double text_scale) { return 3 + kTitleAscent * text_scale; }

double value_axis_margin(std::int64_t top_value, double wanted, double text_scale) {
  double widest = 0;
  for (const std::int64_t v : {std::int64_t{0}, top_value / 2, top_value}) {
    const std::string label = tick_label(v);
    widest = std::max(widest, kCharWidth * static_cast<double>(label.size()));
  }
  return std::max(wanted, axis_title_x(text_scale) + kTitleDescent * text_scale + kGap + widest * text_scale);
}

}  // namespace kelvaron
