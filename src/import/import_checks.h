// What both imports (of a statistics file and of message bases) check
// before they change anything: that the day can be carried by a summary
// log, and that the area file they write is not a file the node directory
// or the import needs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"

namespace kelvaron {

// The text of the usage error when `day` (as `named` on the command line:
// "today", "yesterday" or the day itself) is outside the years a summary
// log's two-digit year names in its century window; nothing when it fits.
std::optional<std::string> day_outside_the_log(const CivilDate& day, const std::string& named);

// A Failure when `areas_out` is, or links to, one of the node directory's
// own files (configuration, statistics, history, log, the imports' states,
// journal), one of `also` (the files the import reads) or a file in one of
// `directories` (the *.MSG bases, whose every file the import may read).
void check_areas_out(const std::string& areas_out, const std::vector<std::string>& also,
                     const std::vector<std::string>& directories = {});

}  // namespace kelvaron
