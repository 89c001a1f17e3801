#include "reports/period_reports.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ingest/dates.h"
#include "platform/parallel.h"
#include "reports/node_section.h"
#include "reports/period_labels.h"
#include "reports/report_file.h"

namespace kelvaron {

namespace {

constexpr std::string_view kSeparator = "                                     ------";

// The first day of a week, month or year report's interval: the earliest
// start of the period among the records whose start is a date, in the order
// the period test uses, so an area first seen after the period began does not
// shorten it. Without such a record, the first record's start; without any
// record, the last day alone.
std::string_view interval_start(const AreaStatsFile& areas, Period p, std::string_view last_day) {
  if (areas.empty()) return last_day;
  std::string_view earliest = areas.view(0).start(p);
  bool dated = false;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const std::string_view d = areas.view(i).start(p);
    // Most records start the period on the same day: that day again
    // changes nothing.
    if (dated && d == earliest) continue;
    if (!is_six_digit_date(d)) continue;
    if (!dated || date_later(earliest, d)) earliest = d;
    dated = true;
  }
  return earliest;
}

std::string caption_of(const ReportData& data, Period p, std::string_view last_day) {
  const PeriodLabels& labels = labels_of(p);
  switch (p) {
    case Period::day:
      return day_caption(last_day);
    case Period::total:
      return total_caption(last_day);
    case Period::week:
    case Period::month:
    case Period::year:
      break;
  }
  return interval_caption(labels.interval, interval_start(data.areas, p, last_day), last_day);
}

void put_area_section(std::string& out, PieceBuffers& pieces, const PieceSink& sink, const ReportData& data, Period p,
                      std::string_view last_day) {
  const AreaStatsFile& areas = data.areas;
  put_line(out, "Area name                                            Grp       Msgs      Dupes");
  put_rule(out, 78);
  const InPeriod<AreaRecord> period_test(p, last_day);
  // The lines are composed a block of records at a time, the blocks on
  // several cores, and handed on in the records' order.
  const std::size_t blocks = (areas.size() + kReportBlock - 1) / kReportBlock;
  std::vector<std::array<std::int64_t, 2>> sums(blocks, {0, 0});
  areas.settle();
  make_in_parallel(
      blocks, pieces,
      [&](std::size_t b, std::string& piece) {
        piece.clear();
        LineCells line(piece);
        InPeriod<AreaRecord> in_period = period_test;
        std::int64_t msgs = 0, dupes = 0;
        const std::size_t end = std::min(areas.size(), (b + 1) * kReportBlock);
        for (std::size_t i = b * kReportBlock; i < end; ++i) {
          const AreaStatsFile::View r = areas.view(i);
          if (!in_period(r)) continue;
          const char letter = data.area_letters[i];
          if (data.excluded.group_left_out(letter)) continue;
          const AreaCounts c = r.counts(p);
          line.padded(r.key(), 50);
          line.spaces(4);
          line.put(letter);
          line.spaces(4);
          line.number(c.msgs, 8);
          line.spaces(3);
          line.number(c.dupes, 8);
          line.end_line();
          msgs += c.msgs;
          dupes += c.dupes;
        }
        sums[b] = {msgs, dupes};
      },
      [&](std::size_t, std::string& piece) { pass_on_block(out, piece, sink); });
  std::int64_t total_msgs = 0, total_dupes = 0;
  for (const auto& [msgs, dupes] : sums) {
    total_msgs += msgs;
    total_dupes += dupes;
  }
  put_rule(out, 78);
  out.append(labels_of(p).area_total);
  put_number(out, total_msgs, 8);
  out.append(3, ' ');
  put_number(out, total_dupes, 8);
  out.append("\r\n");
}

}  // namespace

std::string_view period_report_suffix(Period p) { return labels_of(p).suffix; }

void compose_period_report(Period p, const ReportData& data, std::string_view last_day, ReportBuffer& buffer,
                           const PieceSink& sink) {
  std::string& out = buffer.text;
  out.clear();
  put_header(out, labels_of(p).title);
  put_line(out, caption_of(data, p, last_day));
  put_line(out, kSeparator);
  put_line(out, "                                 Echomail Areas");
  put_line(out, "");
  put_area_section(out, buffer.pieces, sink, data, p, last_day);
  put_line(out, "");
  put_line(out, "");
  put_line(out, kSeparator);
  put_line(out, "                                     Nodes");
  put_line(out, "");
  put_node_section(out, buffer.pieces, sink, data, p, last_day);
  put_line(out, "");
  sink(out);
  out.clear();
}

void write_period_report(Period p, const ReportData& data, std::string_view last_day, std::string_view prefix,
                         ReportBuffer& buffer) {
  atomic_replace_pieces(report_file_name(prefix, period_report_suffix(p)), [&](const PieceSink& sink) {
    compose_period_report(p, data, last_day, buffer, sink);
  });
}

}  // namespace kelvaron
