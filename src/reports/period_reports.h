// The five period reports: daily, weekly, monthly, yearly and total.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/parallel.h"
#include "reports/groups.h"
#include "store/records.h"
#include "store/stat_file.h"

namespace kelvaron {

// What a report lists: the statistics, the group letter of every area
// record (in file order), and what is left out.
struct ReportData {
  const AreaStatsFile& areas;
  const NodeStatsFile& nodes;
  std::span<const char> area_letters;
  const Exclusions& excluded;
};

// The suffix of a period's report file ("-J.TXT" for the day...).
std::string_view period_report_suffix(Period p);

// Where the reports compose their text: the piece handed to the file as it
// fills, and the blocks of lines composed on several cores. Kept from one
// report to the next, so that a run writing several touches this memory once.
struct ReportBuffer {
  std::string text;
  PieceBuffers pieces;
};

// Composes the report of period `p`, which ended on `last_day`, and hands
// its text to `sink` in pieces; `buffer` is where the text is composed.
void compose_period_report(Period p, const ReportData& data, std::string_view last_day, ReportBuffer& buffer,
                           const PieceSink& sink);

// Writes the report to its file: `prefix` followed by the period's suffix.
void write_period_report(Period p, const ReportData& data, std::string_view last_day, std::string_view prefix,
                         ReportBuffer& buffer);

}  // namespace kelvaron
