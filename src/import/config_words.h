// The words of a line of a tosser's configuration (fidoconfig, CrashMail's
// prefs): separated by spaces and tabs; a word in double quotes may hold
// spaces (a missing closing quote ends it at the line's end).
#pragma once

#include <string_view>
#include <vector>

namespace kelvaron {

// Into `out` (cleared first); the words point into `line`.
void split_config_words(std::string_view line, std::vector<std::string_view>& out);

}  // namespace kelvaron
