// kelvaron-import: turns the growth of a tosser's statistics since the last
// import into a summary log that kelvaron counts, and writes the tosser's
// areas and groups into an area file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kelvaron {

// Exit codes of kelvaron-import.
inline constexpr int kImportDone = 0;
inline constexpr int kImportFailed = 1;
inline constexpr int kImportUsage = 2;

// The whole program over its arguments (without the program name), in the
// current directory (the node directory); `clock` gives today.
int import_main(const std::vector<std::string>& args, const Clock& clock);

// The day named by --day: "today", "yesterday" or YYYY-MM-DD; nothing when
// it names none.
std::optional<CivilDate> day_named(const std::string& text, const CivilDate& today);

}  // namespace kelvaron
