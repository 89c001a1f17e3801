// The last-posted-date report.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

struct RunState;

// Writes FICHIER "-D.TXT": every area the group rule leaves in, with the day
// it last had mail and a mark when it has been silent for months or years.
void RAPPORTD(RunState& s);

// The date column: dd/mm/ and the four-digit year of a YYMMDD date.
std::string last_posted_date(std::string_view date);

// The 10-character silence mark of an area last seen on `last`, as of
// `today`: "XX" under Months for 2 to 11 calendar months, under Years for 12
// or more, blank otherwise or when either date does not begin with four
// digits.
std::string_view silence_mark(std::string_view today, std::string_view last);

}  // namespace kelvaron
