/*
 * Prints a table of echomail areas with the day each last had mail and a mark for a long silence.
 * The writer starts an atomic replacement of the report file and gives the resulting sink to the
 * composer, which walks the area records once in file order and passes text on as the buffer
 * fills. Dates stay YYMMDD strings: one helper rearranges them for display, another turns them
 * into month counts that can be subtracted.
 */
#include "reports/last_posted.h"

#include <optional>

#include "ingest/dates.h"
#include "platform/files.h"
#include "platform/text.h"
#include "reports/groups.h"
#include "reports/report_file.h"

namespace kelvaron {

namespace {

// Calendar months since the epoch of year 0 of a date whose first four
// characters are digits (year through the century window); nothing otherwise.
std::optional<int> month_number(std::string_view date) {
  if (date.size() < 4) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    if (date[i] < '0' || date[i] > '9') return std::nullopt;
  }
  const std::optional<int> year = full_year(date.substr(0, 2));
  const int month = (date[2] - '0') * 10 + (date[3] - '0');
  // The digit check above is what lets the year be read here without a test of its own.
  return *year * 12 + month;
}

}  // namespace

std::string_view silence_mark(std::string_view today, std::string_view last) {
  static constexpr std::string_view kNone = "          ";
  const std::optional<int> a = month_number(today);
  const std::optional<int> b = month_number(last);
  if (!a || !b) return kNone;
  // Days play no part: from 951130 to 960101 is 23953 - 23951 = 2 months, so the area is marked
  // after 32 days. A last day later than today gives a negative count and stays blank.
  const int months = *a - *b;
  // The year test has to come first, since 12 months or more would also pass the test for 2.
  if (months >= 12) return "        XX";
  if (months >= 2) return "XX        ";
  return kNone;
}

std::string last_posted_date(std::string_view date) {
  // The offsets pick day, month, year in turn: 960115 becomes 15/01/1996.
  std::string text(piece(date, 4, 2));
  text += '/';
  text += piece(date, 2, 2);
  text += '/';
  text += year_text(piece(date, 0, 2));
  return text;
}

void compose_last_posted_report(const AreaStatsFile& areas, const GroupTable& groups, const Exclusions& excluded,
                                 std::string_view today, std::string& buffer, const PieceSink& sink) {
  std::string& out = buffer;
  out.clear();
  put_header(out, "                   Last posted message Date in Echomail Areas");
  put_line(out, "");
  put_line(out, "                                                                Empty since   ");
  put_line(out, "Echomail Name                                        Date       Months Years  ");
  put_rule(out, 78);
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const AreaStatsFile::View r = areas.view(i);
    // Group letters are looked up only to leave groups out.
    if (!excluded.empty() && excluded.group_left_out(group_letter(groups, r.key()))) continue;
    put_padded(out, r.key(), 50);
    out.append(3, ' ');
    out.append(last_posted_date(r.last_day()));
    out.append(2, ' ');
    out.append(silence_mark(today, r.last_day()));
    out.append("\r\n");
    pass_on_when_full(out, sink);
  }
  put_rule(out, 78);
  put_line(out, "");
  // Hands on what is left since the last full piece, including the closing rule.
  sink(out);
  out.clear();
}

void write_last_posted_report(const AreaStatsFile& areas, const GroupTable& groups, const Exclusions& excluded,
                              std::string_view today, std::string_view prefix, std::string& buffer) {
  atomic_replace_pieces(report_file_name(prefix, kSuffixLastPosted), [&](const PieceSink& sink) {
    compose_last_posted_report(areas, groups, excluded, today, buffer, sink);
  });
}

}  // namespace kelvaron
