#include "run/run_history.h"

#include "history/recording.h"
#include "ingest/dates.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

// YYMMDD as the history's day YYYYMMDD, the year through the century window.
int history_day(std::string_view yymmdd) {
  const int year = full_year(yymmdd.substr(0, 2)).value_or(1900);
  int month_day = 0;
  for (const char c : yymmdd.substr(2, 4)) month_day = month_day * 10 + (c >= '0' && c <= '9' ? c - '0' : 0);
  return year * 10000 + month_day;
}

}  // namespace

void open_history(RunState& s) {
  if (s.placeholder || !path_exists(kHistoryName)) return;
  s.history = std::make_unique<HistoryDb>(kHistoryName, HistoryDb::Mode::write);
  s.history_keys = read_history_keys(*s.history);
  s.tally = LogTally{};
}

void keep_log_day(RunState& s) {
  if (!s.history || !s.delete_summary) return;
  LogDay d;
  d.day = history_day(s.today);
  d.log_size = s.summary_identity.size;
  d.log_hash = s.summary_identity.hash;
  d.counted_at = utc_timestamp();
  for (std::size_t i = 0; i < s.tally.areas.size(); ++i) {
    const AreaTally& t = s.tally.areas[i];
    if (t.msgs != 0 || t.dupes != 0) d.areas.push_back(AreaDay{std::string(s.confs.file[i].key_view()), t.msgs, t.dupes});
  }
  for (std::size_t i = 0; i < s.tally.nodes.size(); ++i) {
    const NodeTally& t = s.tally.nodes[i];
    if (t.received != 0 || t.dupes != 0 || t.sent != 0) {
      d.nodes.push_back(NodeDay{std::string(s.nodes.file[i].key_view()), t.received, t.dupes, t.sent});
    }
  }
  s.tally = LogTally{};
  s.log_day = std::move(d);
}

std::vector<TransactionalChange> history_changes(RunState& s) {
  if (!s.history || !s.log_day) return {};
  const std::string run = new_run_identity();
  record_log_day(*s.history, s.history_keys, *s.log_day, run);
  HistoryDb& db = *s.history;
  TransactionalChange change;
  change.kind = kHistoryChangeKind;
  change.target = kHistoryName;
  change.identity = run;
  change.redo = encode_log_day(*s.log_day);
  change.commit = [&db] { db.commit(); };
  // A transaction whose commit failed is given up with its connection, so
  // that the journal's redo opens the database afresh.
  change.abandon = [&db] { db.close(); };
  return {std::move(change)};
}

}  // namespace kelvaron
