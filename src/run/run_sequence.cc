#include "run/run_sequence.h"

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/text.h"
#include "run/cmdline.h"
#include "run/commit.h"
#include "run/config.h"
#include "run/new_day.h"
#include "run/run_history.h"
#include "run/run_reports.h"
#include "run/run_state.h"
#include "run/working_files.h"
#include "store/sort.h"

namespace kelvaron {

namespace {

// The run from after the banner to its exit code: the options, the day's
// log found and its day read, the reports of the periods that day ends, the
// log counted, new records sorted in.
int run_steps(RunState& s) {
  carry_out_options(s);
  if (!open_summary_log(s)) return kExitNoSummary;
  start_up(s);
  open_history(s);
  const DueReports due = due_reports(s.last_day, s.today, s.line);
  s.new_day = is_new_day(s.last_day, s.today);
  if (s.new_day) record_new_day(s);
  if (s.new_day && !s.last_day.empty()) write_ended_period_reports(s, due);
  count_and_consume_summary_log(s);
  sort_new_records(s);
  close_statistics(s);
  return kExitDone;
}

}  // namespace

void start_up(RunState& s) {
  if (!read_config(s)) throw ExitRun{kExitConfig};
  open_statistics(s);
  if (!find_date_line(s.summary, s.line)) {
    close_summary(s);
    close_statistics(s);
    throw ExitRun{kExitNoDateLine};
  }
  s.today = date_of_log_line(piece(s.line, 16, 9));
}

int run_kelvaron(RunState& s) {
  show_banner(s);
  int code = kExitDone;
  try {
    code = run_steps(s);
  } catch (const ExitRun& exit) {
    code = exit.code;
  }
  // Foreseen ends keep what the run did up to them (a sort, a purge, the
  // statistics files created empty); failures propagate and commit nothing.
  if (code != kExitHelp) commit_run(s);
  return code;
}

}  // namespace kelvaron
