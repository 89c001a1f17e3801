#include "run/run_sequence.h"

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/text.h"
#include "reports/groups.h"
#include "reports/period_reports.h"
#include "run/cmdline.h"
#include "run/commit.h"
#include "run/config.h"
#include "run/new_day.h"
#include "run/run_state.h"
#include "run/working_files.h"
#include "store/sort.h"

namespace kelvaron {

namespace {

constexpr std::string_view kDateMarker = "---------- ";

// The run from after the banner to its exit code.
int run_steps(RunState& s) {
  PARSECMDLINE(s);
  if (!SUMMARY_PRESENT(s)) return kExitNoSummary;
  INITIALISATION(s);
  const DueReports due = due_reports(s.DERNIER, s.AUJOURDHUI, s.LIGNE);
  if (is_new_day(s.DERNIER, s.AUJOURDHUI)) {
    NOUVEAUJOUR(s);
  } else {
    s.NEWDAY = false;
  }
  if (s.NEWDAY && !s.DERNIER.empty()) {
    // A run that could not commit writes no report.
    check_working_files();
    CHERCHE_GROUPES(s);
    // The reports share one lookup of the areas' group letters.
    s.area_letters = area_group_letters(s.TAB, s.confs.file);
    if (due.daily) RAPPORTJ(s);
    if (due.weekly) RAPPORTS(s);
    if (due.monthly) RAPPORTM(s);
    if (due.yearly) RAPPORTA(s);
    s.area_letters.reset();
  }
  TRAITE_SUMMARY(s);
  if (s.NEWCONF) TRI_CONFS(s.confs.file);
  if (s.NEWNODE) TRI_NODES(s.nodes.file);
  FERME(s);
  return kExitDone;
}

}  // namespace

bool TROUVE_DATE(RunState& s) {
  do {
    s.LIGNE = s.summary.read_line();
  } while (s.LIGNE.substr(0, kDateMarker.size()) != kDateMarker && !s.summary.at_end());
  return s.LIGNE.substr(0, kDateMarker.size()) == kDateMarker;
}

void INITIALISATION(RunState& s) {
  if (!CFG_CORRECT(s)) throw ExitRun{kExitConfig};
  OPEN_FICHIERS(s);
  if (!TROUVE_DATE(s)) {
    close_summary(s);
    FERME(s);
    throw ExitRun{kExitNoDateLine};
  }
  s.AUJOURDHUI = TRANSFORME_DATE(piece(s.LIGNE, 16, 9));
}

int run_kelvaron(RunState& s) {
  BANNIERE(s);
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
