// kelvaron-dump: prints the records of a statistics file as CSV or JSON
// Lines, or checks the file. The records are decoded by the store's own
// codec; this file only names and formats their fields.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "store/records.h"

namespace kelvaron::dump {

enum class Kind { areas, nodes };

// The kind of a file from its base name ("confs.dat" or "nodes.dat", upper or
// lower case); nothing for any other name.
std::optional<Kind> kind_from_name(std::string_view path);

// The size of one record of this kind.
std::size_t record_size(Kind kind);

template <class Rec, class Visitor>
void for_each_date(const Rec& r, Visitor&& v) {
  v("week_start", r.week_start);
  v("month_start", r.month_start);
  v("year_start", r.year_start);
  v("first_day", r.first_day);
  v("last_day", r.last_day);
}

// Calls v(column, field) for every field of the record: the key, the
// counters period by period, then the dates. The column names are those of
// the CSV header and the JSON members.
template <class Visitor>
void for_each_field(const AreaRecord& r, Visitor&& v) {
  static constexpr const char* kColumns[5][2] = {{"msgs_day", "dupes_day"},
                                                 {"msgs_week", "dupes_week"},
                                                 {"msgs_month", "dupes_month"},
                                                 {"msgs_year", "dupes_year"},
                                                 {"msgs_total", "dupes_total"}};
  v("area", r.name);
  for (const Period p : kPeriods) {
    const auto i = static_cast<std::size_t>(p);
    v(kColumns[i][0], r.counts(p).msgs);
    v(kColumns[i][1], r.counts(p).dupes);
  }
  for_each_date(r, v);
}

template <class Visitor>
void for_each_field(const NodeRecord& r, Visitor&& v) {
  static constexpr const char* kColumns[5][3] = {{"received_day", "dupes_day", "sent_day"},
                                                 {"received_week", "dupes_week", "sent_week"},
                                                 {"received_month", "dupes_month", "sent_month"},
                                                 {"received_year", "dupes_year", "sent_year"},
                                                 {"received_total", "dupes_total", "sent_total"}};
  v("node", r.address);
  for (const Period p : kPeriods) {
    const auto i = static_cast<std::size_t>(p);
    v(kColumns[i][0], r.counts(p).received);
    v(kColumns[i][1], r.counts(p).dupes);
    v(kColumns[i][2], r.counts(p).sent);
  }
  for_each_date(r, v);
}

// A CSV field: quoted when it holds a comma, a quote, CR or LF, with its
// quotes doubled; other bytes are written as they are.
std::string csv_field(std::string_view bytes);
// A JSON string literal; bytes outside printable ASCII become \u00XX.
std::string json_string(std::string_view bytes);

// The CSV header row, ending in LF.
std::string csv_header(Kind kind);
// Appends the CSV row of every whole record in `records` to `out`, each
// ending in LF.
void append_csv_rows(Kind kind, std::string_view records, std::string& out);
// Appends one JSON object per whole record in `records`, each line ending in LF.
void append_json_lines(Kind kind, std::string_view records, std::string& out);

// True for a stored date YYMMDD: six digits, a month 01 to 12 and a day that
// exists in that month (the year through the century window).
bool valid_date(std::string_view date);

// The check of a file, fed its records a piece at a time, so that a file of
// any size is checked in bounded memory (but for the keys it has seen). It
// hands the first `limit` problems to `out` as they are found, one line each
// (with its LF), each beginning with the file's name; at the end, a count of
// the problems left out.
class FileCheck {
 public:
  FileCheck(Kind kind, std::string name, std::uint64_t file_size, std::size_t limit,
            std::function<void(std::string_view)> out);
  FileCheck(const FileCheck&) = delete;
  FileCheck& operator=(const FileCheck&) = delete;
  ~FileCheck();
  // The next whole records of the file, in order.
  void records(std::string_view whole_records);
  // Writes the line of the problems left out, if any; the number of
  // problems found in all.
  std::uint64_t finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kelvaron::dump
