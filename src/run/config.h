// The configuration file "kelvaron.cfg": report prefix, area file, last day.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

struct RunState;

// Reads and checks the configuration; sets FICHIER, FMAIL and DERNIER.
// On false the summary log is closed as well.
bool CFG_CORRECT(RunState& s);

// Records the new day: sets NEWDAY and stages the rewritten configuration
// (FIC=, FMAIL= and AUJOURDHUI), which the run's commit writes.
void NOUVEAUJOUR(RunState& s);

// The report prefix of a configuration text ("FIC=" line), when it has one.
std::optional<std::string> report_prefix(std::string_view text);

// Checks a configuration text; on success fills FICHIER, FMAIL and DERNIER.
bool parse_config(std::string_view text, RunState& s);

}  // namespace kelvaron
