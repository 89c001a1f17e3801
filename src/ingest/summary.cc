#include "ingest/summary.h"

#include "run/run_state.h"
#include "run/working_files.h"

namespace kelvaron {

void TRAITE_SUMMARY(RunState& s) {
  s.NEWCONF = false;
  s.NEWNODE = false;
  // Placeholder until ingestion lands: the log is consumed.
  if (!s.BIDON) s.delete_summary = true;
  close_summary(s);
}

}  // namespace kelvaron
