// Words of a text file that carry any bytes: every byte that is not visible
// ASCII, and '%' itself, is written as %XX (upper-case hex), so that a word
// holds no space, line end or control byte. The import states use them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

void append_percent_escaped(std::string& out, std::string_view bytes);
// The bytes of a word; nothing when a '%' is not followed by two upper-case
// hex digits.
std::optional<std::string> percent_unescaped(std::string_view word);

}  // namespace kelvaron
