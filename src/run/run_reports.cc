#include "run/run_reports.h"

#include <exception>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "reports/groups.h"
#include "reports/last_posted.h"
#include "reports/period_reports.h"
#include "reports/report_file.h"
#include "run/commit.h"
#include "run/run_sequence.h"
#include "run/run_state.h"
#include "run/working_files.h"
#include "store/periods.h"

namespace kelvaron {

void write_ended_period_reports(RunState& s, const DueReports& due) {
  // A run that could not commit writes no report, nor one whose reports
  // could not all be written.
  check_working_files();
  for (const Period p : due.periods()) {
    check_regular_or_absent(report_file_name(s.report_prefix, period_report_suffix(p)), "cannot write");
  }
  if (s.groups_read_ahead) {
    s.groups_read_ahead = false;
    if (s.groups_failure) std::rethrow_exception(std::exchange(s.groups_failure, nullptr));
  } else {
    load_area_groups(s.groups, s.area_file);
  }
  // The reports share one lookup of the areas' group letters: ending a
  // period changes counters only, no name and no order.
  const std::vector<char> letters = area_group_letters(s.groups, s.confs.file);
  const ReportData data{s.confs.file, s.nodes.file, letters, s.excluded};
  // A report reads only its own period's counters and start, so the periods
  // are ended together once every report is written.
  const std::vector<Period> ended = due.periods();
  for (const Period p : ended) write_period_report(p, data, s.last_day, s.report_prefix, s.report_buffer);
  end_periods(ended, s.confs.file, s.nodes.file, s.today);
}

void write_requested_report(RunState& s, RequestedReport which) {
  // An existing log that cannot be read is never replaced by the placeholder.
  if (!open_summary_log(s)) placeholder_log(s);
  start_up(s);
  if (which == RequestedReport::last_posted) {
    // Group letters are read only to leave groups out.
    if (s.excluded.empty()) {
      check_area_file(s.area_file);
    } else {
      load_area_groups(s.groups, s.area_file);
    }
    write_last_posted_report(s.confs.file, s.groups, s.excluded, s.today, s.report_prefix, s.report_buffer.text);
  } else {
    load_area_groups(s.groups, s.area_file);
    static constexpr Period kPeriodOf[] = {Period::day, Period::week, Period::month, Period::year, Period::total};
    const std::vector<char> letters = area_group_letters(s.groups, s.confs.file);
    const ReportData data{s.confs.file, s.nodes.file, letters, s.excluded};
    write_period_report(kPeriodOf[static_cast<int>(which)], data, s.last_day, s.report_prefix, s.report_buffer);
  }
  close_statistics(s);
  if (s.placeholder) discard_summary_log(s);
}

}  // namespace kelvaron
