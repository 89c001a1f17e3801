// The count fields of the summary log.
#pragma once

#include <cstdint>
#include <string_view>

namespace kelvaron {

// A count field: leading and trailing spaces removed, then an optional "-"
// followed by decimal digits, or "$" followed by hexadecimal digits (either
// case). Anything else ("-" or "$" alone, a "+", an inner space, a letter,
// a value beyond the int32 range) counts 0.
std::int32_t parse_count(std::string_view field);

}  // namespace kelvaron
