// The configuration file "kelvaron.cfg": report prefix, area file, last day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

struct RunState;

// Reads and checks the configuration; sets report_prefix, area_file and last_day.
// On false the summary log is closed as well.
bool read_config(RunState& s);

// Records the new day: sets new_day and stages the rewritten configuration
// (FIC=, FMAIL= and today), which the run's commit writes.
void record_new_day(RunState& s);

// The report prefix of a configuration text ("FIC=" line), when it has one.
std::optional<std::string> report_prefix(std::string_view text);

// Checks a configuration text; on success fills report_prefix, area_file and last_day.
bool parse_config(std::string_view text, RunState& s);

}  // namespace kelvaron
