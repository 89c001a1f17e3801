// kelvaron-history forget: a day taken out of the history, for a day that
// got into it by mistake (a log of a wrong date).
#pragma once

#include <cstdint>

#include "history/database.h"

namespace kelvaron {

// What was taken out of the history.
struct ForgottenDay {
  std::int64_t logs = 0;
  std::int64_t area_rows = 0;
  std::int64_t node_rows = 0;
  // The imports of message bases counted for the day and their rows of
  // posters, subjects, software and hours.
  std::int64_t imports = 0;
  std::int64_t content_rows = 0;
  bool empty() const { return logs == 0 && area_rows == 0 && node_rows == 0 && imports == 0 && content_rows == 0; }
};

// Removes every row of the day `day` (YYYYMMDD) in the open transaction of
// `db`: its logs, its rows per area and per node, and what the imports of
// message bases recorded for it. The areas and nodes
// themselves stay, with their ids.
ForgottenDay forget_day(HistoryDb& db, int day);

}  // namespace kelvaron
