// Numbers as the history's page writes them: grouped by threes for the
// reader, short on the axes of its charts, and the room an axis needs for
// its labels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelvaron {

// The digits grouped by threes with narrow no-break spaces (as an HTML
// entity): "274&#8239;556&#8239;873". Titles keep the plain digits.
std::string grouped_number(std::int64_t v);

// A coordinate or size with one decimal, exactly as printf's "%.1f"
// writes it ("12.3", "-0.5"), with less work for most.
std::string one_decimal(double v);

// An axis value: plain up to 9999, then with k, M or G and at most two
// decimals ("12.5k", "2.5M").
std::string tick_label(std::int64_t v);

// Where the value axis's rotated title stands (its baseline's x) when the
// chart's text is `text_scale` times its 11 pixels (a phone's larger text):
// far enough in that its glyphs are not cut off.
double axis_title_x(double text_scale = 1);

// The left margin of a chart whose value axis goes up to `top_value`: at
// least `wanted`, and room for the widest label beside the axis title.
double value_axis_margin(std::int64_t top_value, double wanted, double text_scale = 1);

}  // namespace kelvaron
