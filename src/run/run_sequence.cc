#include "run/run_sequence.h"

#include <exception>
#include <optional>

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/parallel.h"
#include "platform/text.h"
#include "reports/groups.h"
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
  begin_opening_history(s);
  start_up(s, true, true);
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

void start_up(RunState& s, bool period_reports_ahead, bool to_count) {
  if (!read_config(s)) throw ExitRun{kExitConfig};
  // The date line is found first, so that the area file of the reports a
  // new day writes can be read on another thread while the statistics
  // files are (it is read whole before the run goes on: the run opens
  // files in the same order whatever the threads do).
  const bool dated = find_date_line(s.summary, s.line);
  {
    std::optional<Background> groups;
    if (period_reports_ahead && dated && thread_count() > 1 && !s.last_day.empty() &&
        is_new_day(s.last_day, date_of_log_line(piece(s.line, 16, 9)))) {
      s.groups_read_ahead = true;
      groups.emplace([&s] {
        try {
          load_area_groups(s.groups, s.area_file);
          s.groups.build_index_now();
        } catch (...) {
          s.groups_failure = std::current_exception();
        }
      });
    }
    open_statistics(s, to_count);
  }
  if (!dated) {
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
