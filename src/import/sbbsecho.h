// SBBSecho's echo statistics file (echostats.ini): per area totals only.
#pragma once

#include <string>
#include <string_view>

#include "import/reading.h"

namespace kelvaron {

// One counter row per area section: messages = its TotalImported,
// duplicates = its TotalDuplicate. Blank lines and ';' or '#' comments are
// allowed; any other line that is neither a [section] nor a key = value is a
// Failure naming `name` and the line, and so is a file that ends inside a
// line. The start is that of the areas' First... times that are numbers.
Reading read_sbbsecho_statistics(std::string text, const std::string& name);

}  // namespace kelvaron
