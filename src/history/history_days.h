// Several days recorded into the history at once, with the files of one
// commit: the traffic of days that were never counted from a summary log
// (the earlier days a first import of message bases finds in them) and the
// content days of the import. One change for the journal, made again as a
// whole after a kill.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/content_day.h"
#include "history/database.h"
#include "history/log_day.h"
#include "platform/journal.h"

namespace kelvaron {

// The journal's name for these days on their way into the history.
inline constexpr const char* kDaysChangeKind = "history-days";

// A day's traffic by names: rows whose key the history may not hold yet.
struct NamedTraffic {
  int day = 0;  // YYYYMMDD
  struct Area {
    std::string name;
    std::int64_t msgs = 0;
    std::int64_t dupes = 0;
    bool operator==(const Area&) const = default;
  };
  struct Node {
    std::string address;
    std::int64_t received = 0;
    std::int64_t dupes = 0;
    std::int64_t sent = 0;
    bool operator==(const Node&) const = default;
  };
  std::vector<Area> areas;
  std::vector<Node> nodes;
  bool operator==(const NamedTraffic&) const = default;
};

struct HistoryDays {
  std::string counted_at;  // "YYYY-MM-DD HH:MM:SS", universal time
  std::vector<NamedTraffic> traffic;
  std::vector<ContentDay> content;
};

std::string encode_history_days(const HistoryDays& days);
// Nothing when the bytes are not a whole, undamaged encoding.
std::optional<HistoryDays> decode_history_days(std::string_view bytes);

// Records every day in the open transaction of `db`, each under an
// identity made of `run` and its day.
void record_history_days(HistoryDb& db, const HistoryDays& days, std::string_view run);

// The change for the journal's commit (`db` must outlive it).
TransactionalChange history_days_change(HistoryDb& db, HistoryDays days);

// The journal's redo: records the days unless the history holds them.
void redo_history_days(const std::string& target, const std::string& run, std::string_view redo);

}  // namespace kelvaron
