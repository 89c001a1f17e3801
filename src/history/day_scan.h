// The days of a history's rows of one kind, one after another, from either
// layout: one packed text per day, or (in an older history) one row per day
// and key.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "history/database.h"

namespace kelvaron {

// A Failure: the history's rows of a day are damaged.
[[noreturn]] void fail_damaged_day(const HistoryDb& db);

// Steps through a query of (day, packed text) rows, or of (day, columns...)
// rows ordered by day then key, a day at a time: `decode` reads a day's
// packed text into its rows (false when it is damaged), `row_of` makes a
// row of the columns after the day.
template <class Row>
class DayScan {
 public:
  using Decode = std::function<bool(std::string_view, std::vector<Row>&)>;
  using RowOf = std::function<Row(const Statement&)>;

  // `query` binds ?1 and ?2 to `from` and `to`.
  DayScan(const HistoryDb& db, std::string_view query, bool packed, int from, int to, Decode decode, RowOf row_of)
      : db_(db), packed_(packed), rows_query_(db, query), decode_(std::move(decode)), row_of_(std::move(row_of)) {
    rows_query_.bind(1, from);
    rows_query_.bind(2, to);
  }

  // Steps to the next day; false after the last.
  bool next() {
    if (done_) return false;
    if (packed_) {
      if (!rows_query_.step()) {
        done_ = true;
        return false;
      }
      day_ = static_cast<int>(rows_query_.integer(0));
      if (!decode_(rows_query_.text(1), rows_)) fail_damaged_day(db_);
      return true;
    }
    rows_.clear();
    if (!pending_ && !rows_query_.step()) {
      done_ = true;
      return false;
    }
    day_ = static_cast<int>(rows_query_.integer(0));
    for (;;) {
      rows_.push_back(row_of_(rows_query_));
      if (!rows_query_.step()) {
        pending_ = false;
        done_ = true;
        return true;
      }
      if (rows_query_.integer(0) != day_) {
        pending_ = true;
        return true;
      }
    }
  }
  int day() const { return day_; }
  const std::vector<Row>& rows() const { return rows_; }

 private:
  const HistoryDb& db_;
  bool packed_;
  Statement rows_query_;
  Decode decode_;
  RowOf row_of_;
  bool pending_ = false;  // one row per key: the first row of the next day is read already
  bool done_ = false;
  int day_ = 0;
  std::vector<Row> rows_;
};

}  // namespace kelvaron
