// kelvaron-history csv: one row per day and area (or node), RFC 4180.
#pragma once

#include <optional>

#include "history/database.h"
#include "history/window.h"
#include "platform/files.h"

namespace kelvaron {

struct CsvOptions {
  std::optional<int> since;  // YYYYMMDD, inclusive
  std::optional<int> until;
  KeyKind kind = KeyKind::areas;
};

// Hands the CSV text to `sink` in pieces: a header row, then the rows day
// by day, each day's by area name (bytes) or node address (sort key).
void write_csv(HistoryDb& db, const CsvOptions& options, const PieceSink& sink);

// A CSV field: as it stands, or quoted (quotes doubled) when it holds a
// comma, a quote, CR or LF.
void put_csv_field(std::string& out, std::string_view field);

}  // namespace kelvaron
