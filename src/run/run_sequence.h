// The order of a run, from the banner to the exit code.
#pragma once

namespace kelvaron {

struct RunState;

// Start-up: configuration, statistics files, date line, today. Ends the
// run (ExitRun) with 10 or 20 when the configuration or the date line is
// wrong. Expects the summary log open at its first line. With
// `period_reports_ahead`, a day that ends periods has the area file its
// reports need read beside the statistics files (when the run has threads).
// With `to_count`, the run is to count the log: the statistics files' key
// indexes are made ready with them.
void start_up(RunState& s, bool period_reports_ahead = false, bool to_count = false);

// The whole run; returns the exit code. Failures other than the foreseen
// ones propagate as Failure, with nothing committed.
int run_kelvaron(RunState& s);

}  // namespace kelvaron
