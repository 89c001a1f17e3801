// SBBSecho's echo statistics file (echostats.ini): per area totals only.
#pragma once

#include <string>
#include <string_view>

#include "import/reading.h"

namespace kelvaron {

// One counter row per area section: messages = its TotalImported,
// duplicates = its TotalDuplicate. Blank lines and ';' or '#' comments are
// allowed; any other line that is neither a [section] nor a key = value is a
// Failure naming `name` and the line.
Reading read_sbbsecho_statistics(std::string text, const std::string& name);

}  // namespace kelvaron
