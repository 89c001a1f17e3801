#include "reports/period_reports.h"

#include <vector>

#include "platform/files.h"
#include "reports/groups.h"
#include "reports/node_section.h"
#include "reports/period_def.h"
#include "reports/report_file.h"
#include "run/run_state.h"

namespace kelvaron {

namespace {

constexpr PeriodDef kDay{kSuffixDaily,
                         "                                  Daily Report",
                         "",
                         "Total of the day                                           ",
                         "Total of the day               ",
                         PeriodTest::same_day,
                         true,
                         &CONF_REC::MSGJOUR,
                         &CONF_REC::DUPJOUR,
                         nullptr,
                         &NODE_REC::MSGJOURR,
                         &NODE_REC::MSGJOURS,
                         &NODE_REC::DUPJOURR,
                         nullptr};

constexpr PeriodDef kWeek{kSuffixWeekly,
                          "                                 Weekly Report",
                          "Week",
                          "Total of the week                                          ",
                          "Total of the week              ",
                          PeriodTest::since,
                          true,
                          &CONF_REC::MSGSEM,
                          &CONF_REC::DUPSEM,
                          &CONF_REC::PREDS,
                          &NODE_REC::MSGSEMR,
                          &NODE_REC::MSGSEMS,
                          &NODE_REC::DUPSEMR,
                          &NODE_REC::PREDS};

constexpr PeriodDef kMonth{kSuffixMonthly,
                           "                                 Monthly Report",
                           "Month",
                           "Total of the month                                         ",
                           "Total of the month             ",
                           PeriodTest::since,
                           true,
                           &CONF_REC::MSGMOIS,
                           &CONF_REC::DUPMOIS,
                           &CONF_REC::PREDM,
                           &NODE_REC::MSGMOISR,
                           &NODE_REC::MSGMOISS,
                           &NODE_REC::DUPMOISR,
                           &NODE_REC::PREDM};

constexpr PeriodDef kYear{kSuffixYearly,
                          "                                 Yearly Report",
                          "Year",
                          "Total of the year                                          ",
                          "Total of the year              ",
                          PeriodTest::since,
                          true,
                          &CONF_REC::MSGAN,
                          &CONF_REC::DUPAN,
                          &CONF_REC::PREDA,
                          &NODE_REC::MSGANR,
                          &NODE_REC::MSGANS,
                          &NODE_REC::DUPANR,
                          &NODE_REC::PREDA};

constexpr PeriodDef kTotal{kSuffixTotal,
                           "                                  Total Report",
                           "Interval",
                           "Total                                                      ",
                           "Total                          ",
                           PeriodTest::every,
                           false,
                           &CONF_REC::MSGTOT,
                           &CONF_REC::DUPTOT,
                           nullptr,
                           &NODE_REC::MSGTOTR,
                           &NODE_REC::MSGTOTS,
                           &NODE_REC::DUPTOTR,
                           nullptr};

constexpr std::string_view kSeparator = "                                     ------";

std::string caption_of(const RunState& s, const PeriodDef& p) {
  switch (p.test) {
    case PeriodTest::same_day:
      return PREPAREJOURNEE(s.DERNIER);
    case PeriodTest::every:
      return total_caption(s.DERNIER);
    case PeriodTest::since:
      break;
  }
  // The first area record's start date opens the interval; without one the
  // interval is the last day alone.
  const ConfFile& confs = s.confs.file;
  const std::string_view first = confs.empty() ? std::string_view(s.DERNIER) : (confs[0].*p.conf_start).view();
  return PREPAREINTERVAL(p.lib, first, s.DERNIER);
}

void put_area_section(std::string& out, const PieceSink& sink, const RunState& s, const PeriodDef& p) {
  const ConfFile& confs = s.confs.file;
  put_line(out, "Area name                                            Grp       Msgs      Dupes");
  put_rule(out, 78);
  std::int64_t TOTMSG = 0, TOTDUP = 0;
  const bool shared = s.area_letters && s.area_letters->size() == confs.size();
  std::vector<char> looked_up;
  if (!shared) looked_up = area_group_letters(s.TAB, confs);
  const std::vector<char>& letters = shared ? *s.area_letters : looked_up;
  for (std::size_t i = 0; i < confs.size(); ++i) {
    const CONF_REC& r = confs[i];
    if (!in_period(p, r, p.conf_start, s.DERNIER)) continue;
    const char letter = letters[i];
    if (s.INTERDIT.find(letter) != std::string::npos) continue;
    put_padded(out, r.NAME.view(), 50);
    out.append(4, ' ');
    out.push_back(letter);
    out.append(4, ' ');
    put_number(out, r.*p.msg, 8);
    out.append(3, ' ');
    put_number(out, r.*p.dup, 8);
    out.append("\r\n");
    pass_on_when_full(out, sink);
    TOTMSG += r.*p.msg;
    TOTDUP += r.*p.dup;
  }
  put_rule(out, 78);
  out.append(p.area_label);
  put_number(out, TOTMSG, 8);
  out.append(3, ' ');
  put_number(out, TOTDUP, 8);
  out.append("\r\n");
}

// Ends the period in every record of both files, listed or not.
void reset_period(RunState& s, const PeriodDef& p) {
  ConfFile& confs = s.confs.file;
  for (std::size_t i = 0; i < confs.size(); ++i) {
    CONF_REC& r = confs.at(i);
    r.*p.msg = 0;
    r.*p.dup = 0;
    if (p.conf_start != nullptr) (r.*p.conf_start).set(s.AUJOURDHUI);
  }
  NodeFile& nodes = s.nodes.file;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    NODE_REC& r = nodes.at(i);
    r.*p.msgr = 0;
    r.*p.dupr = 0;
    r.*p.msgs = 0;
    if (p.node_start != nullptr) (r.*p.node_start).set(s.AUJOURDHUI);
  }
}

void write_period_report(RunState& s, const PeriodDef& p) {
  atomic_replace_pieces(report_file_name(s.FICHIER, p.suffix), [&s, &p](const PieceSink& sink) {
    std::string& out = s.report_buffer;
    out.clear();
    put_header(out, p.title);
    put_line(out, caption_of(s, p));
    put_line(out, kSeparator);
    put_line(out, "                                 Echomail Areas");
    put_line(out, "");
    put_area_section(out, sink, s, p);
    put_line(out, "");
    put_line(out, "");
    put_line(out, kSeparator);
    put_line(out, "                                     Nodes");
    put_line(out, "");
    put_node_section(out, sink, s, p);
    put_line(out, "");
    sink(out);
    out.clear();
  });
  if (p.resets && !s.FORCE) reset_period(s, p);
}

}  // namespace

void RAPPORTJ(RunState& s) { write_period_report(s, kDay); }
void RAPPORTS(RunState& s) { write_period_report(s, kWeek); }
void RAPPORTM(RunState& s) { write_period_report(s, kMonth); }
void RAPPORTA(RunState& s) { write_period_report(s, kYear); }
void RAPPORTT(RunState& s) { write_period_report(s, kTotal); }

}  // namespace kelvaron
