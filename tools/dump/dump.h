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

// Calls v(name, field) for every field of the record, in file order.
template <class Visitor>
void for_each_field(const CONF_REC& r, Visitor&& v) {
  v("NAME", r.NAME);
  v("MSGJOUR", r.MSGJOUR);
  v("DUPJOUR", r.DUPJOUR);
  v("MSGSEM", r.MSGSEM);
  v("DUPSEM", r.DUPSEM);
  v("MSGMOIS", r.MSGMOIS);
  v("DUPMOIS", r.DUPMOIS);
  v("MSGAN", r.MSGAN);
  v("DUPAN", r.DUPAN);
  v("MSGTOT", r.MSGTOT);
  v("DUPTOT", r.DUPTOT);
  v("PREDS", r.PREDS);
  v("PREDM", r.PREDM);
  v("PREDA", r.PREDA);
  v("DATEDEB", r.DATEDEB);
  v("DATEFIN", r.DATEFIN);
}

template <class Visitor>
void for_each_field(const NODE_REC& r, Visitor&& v) {
  v("NODE", r.NODE);
  v("MSGJOURR", r.MSGJOURR);
  v("DUPJOURR", r.DUPJOURR);
  v("MSGSEMR", r.MSGSEMR);
  v("DUPSEMR", r.DUPSEMR);
  v("MSGMOISR", r.MSGMOISR);
  v("DUPMOISR", r.DUPMOISR);
  v("MSGANR", r.MSGANR);
  v("DUPANR", r.DUPANR);
  v("MSGTOTR", r.MSGTOTR);
  v("DUPTOTR", r.DUPTOTR);
  v("MSGJOURS", r.MSGJOURS);
  v("MSGSEMS", r.MSGSEMS);
  v("MSGMOISS", r.MSGMOISS);
  v("MSGANS", r.MSGANS);
  v("MSGTOTS", r.MSGTOTS);
  v("PREDS", r.PREDS);
  v("PREDM", r.PREDM);
  v("PREDA", r.PREDA);
  v("DATEDEB", r.DATEDEB);
  v("DATEFIN", r.DATEFIN);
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
