/*
 * Prints the banner and turns the first two command-line arguments into actions on the shared
 * RunState. carry_out_options compares both arguments with each option in a fixed sequence, so the
 * order typed does not matter: sorting, purging, exclusions, then reports. The exclusions are left
 * in the state before a report is requested. Help leaves by throwing ExitRun, so control does not
 * come back to the option checks.
 */
#include "run/cmdline.h"

#include <string>

#include "platform/failure.h"
#include "reports/report_file.h"
#include "run/run_reports.h"
#include "run/run_state.h"
#include "run/working_files.h"
#include "store/sort.h"

namespace kelvaron {

namespace {

constexpr std::size_t kMaxText = 255;

constexpr std::string_view kHelpText =
    "Available options :\n"
    "/TRI     : forced sort of files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/PURGE   : kill files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/JOUR    : create a daily report without clearing existing values\n"
    "/SEMAINE : same for a weekly report\n"
    "/MOIS    : same for a monthly report\n"
    "/AN      : same for a yearly report\n"
    "/GENERAL : same for a global (total) report since begining of activity\n"
    "/DERNIER : create a report with date of last posted msg in each echo area\n"
    "\n"
    "/NO:?ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
    "group's letters not to include in report\n"
    "/NO:2:74:101:\n"
    "node's zones not to include in report\n"
    "/NO:?ABC2:74:101:\n"
    "groups and nodes could be excluded simultaneously\n";

constexpr std::string_view kExcludePrefix = "/NO:";

}  // namespace

void show_banner(RunState& s) {
  Console& c = s.console;
  c.clear();
  c.end_line();
  c.set_color(3);
  c.write(std::string(18, ' ') + "Traffic Statistics (Kelvaron) v1.00");
  c.end_line();
  c.write(std::string(30, ' ') + "OS/2 version");
  c.end_line();
  c.write(kCreditsLine);
  c.end_line();
  for (int i = 0; i < 2; ++i) {
    c.set_color(9);
    c.write(std::string(34, ' '));
    c.write_blocks(3);
    c.set_color(15);
    c.write_blocks(3);
    c.set_color(12);
    c.write_blocks(3);
    c.end_line();
  }
  c.end_line();
  // Colour 7 stays set for whatever is written next, such as the help, which sets none itself.
  c.set_color(7);
}

void show_help(RunState& s) {
  // A banner that could not be written does not count; help that could not
  // be written is a failure, not help shown.
  (void)s.console.take_write_error();
  std::string_view rest = kHelpText;
  while (!rest.empty()) {
    // Each line must end in a newline, the last included: without one, find gives npos, end + 1
    // wraps to 0, nothing is removed and the loop never ends.
    const std::size_t end = rest.find('\n');
    s.console.write(rest.substr(0, end));
    s.console.end_line();
    rest.remove_prefix(end + 1);
  }
  if (const int err = s.console.take_write_error()) {
    throw Failure("cannot write help", "standard output", errno_text(err), err);
  }
  throw ExitRun{kExitHelp};
}

void carry_out_options(RunState& s) {
  s.placeholder = false;
  // Reset ahead of the early return, so a run without arguments gets default exclusions too.
  s.excluded = Exclusions();
  if (s.args.empty()) return;

  // Only the first two arguments count; each is a text like any other, cut
  // to 255 characters. An absent one is empty and matches nothing.
  std::string a1 = s.args.size() > 0 ? s.args[0].substr(0, kMaxText) : std::string();
  std::string a2 = s.args.size() > 1 ? s.args[1].substr(0, kMaxText) : std::string();
  // Compares the whole text, case included; an option given twice still runs once.
  const auto given = [&](std::string_view option) { return a1 == option || a2 == option; };

  // Recognised as the first argument only.
  if (a1 == "/?") show_help(s);
  if (given("/TRI")) {
    open_statistics(s);
    sort_areas(s.confs.file);
    sort_nodes(s.nodes.file);
    close_statistics(s);
  }
  if (given("/PURGE")) purge_statistics(s);
  if (a1.starts_with(kExcludePrefix)) s.excluded = Exclusions(a1.substr(kExcludePrefix.size()));
  // Replaces what the first argument set rather than adding to it. With /NO:?ABC2:74:101: the
  // four-character prefix is cut and ?ABC2:74:101: is passed on.
  if (a2.starts_with(kExcludePrefix)) s.excluded = Exclusions(a2.substr(kExcludePrefix.size()));
  if (given("/JOUR")) write_requested_report(s, RequestedReport::day);
  if (given("/SEMAINE")) write_requested_report(s, RequestedReport::week);
  if (given("/MOIS")) write_requested_report(s, RequestedReport::month);
  if (given("/AN")) write_requested_report(s, RequestedReport::year);
  if (given("/GENERAL")) write_requested_report(s, RequestedReport::total);
  if (given("/DERNIER")) write_requested_report(s, RequestedReport::last_posted);
}

}  // namespace kelvaron
