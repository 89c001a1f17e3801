// The last-posted-date report.
#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"
#include "reports/groups.h"
#include "store/stat_file.h"

namespace kelvaron {

struct GroupTable;

// Composes the last-posted-date report as of `today`: every area the
// exclusions leave in, with the day it last had mail and a mark when it has
// been silent for months or years; hands its text to `sink` in pieces.
void compose_last_posted_report(const AreaStatsFile& areas, const GroupTable& groups, const Exclusions& excluded,
                                std::string_view today, std::string& buffer, const PieceSink& sink);
// Writes it to `prefix` followed by "-D.TXT".
void write_last_posted_report(const AreaStatsFile& areas, const GroupTable& groups, const Exclusions& excluded,
                              std::string_view today, std::string_view prefix, std::string& buffer);

// The date column: dd/mm/ and the four-digit year of a YYMMDD date.
std::string last_posted_date(std::string_view date);

// The 10-character silence mark of an area last seen on `last`, as of
// `today`: "XX" under Months for 2 to 11 calendar months, under Years for 12
// or more, blank otherwise or when either date does not begin with four
// digits.
std::string_view silence_mark(std::string_view today, std::string_view last);

}  // namespace kelvaron
