// Acceptance scenarios: whole runs of the binary in a node directory, with
// every file left behind compared against results worked out by hand.
//
// The statistics files are built and checked here byte by byte with a record
// layout of our own (no program code is used to encode or decode them), and
// every figure, percentage and caption of the expected reports was worked out
// by hand from the day-by-day traffic of each scenario.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

// ---------------------------------------------------------------------------
// Text helpers

std::string sp(std::size_t n) { return std::string(n, ' '); }
std::string rep(char c, std::size_t n) { return std::string(n, c); }
// Text of n characters or more is returned whole, not cut, so an overlong name or address pushes
// the columns after it to the right instead of losing its end.
std::string padr(std::string s, std::size_t n) {
  if (s.size() < n) s.append(n - s.size(), ' ');
  return s;
}
// The size test must come before the subtraction: both sizes are unsigned, so a text wider than n
// would otherwise ask sp for a huge run of spaces. Wide figures come out whole, as in the
// 2000000000 rows of the wide-figures scenario.
std::string padl(const std::string& s, std::size_t n) { return s.size() >= n ? s : sp(n - s.size()) + s; }
std::string num(long long v, std::size_t w) { return padl(std::to_string(v), w); }

// Pieces come back without their line ends. A line end that closes the text adds no empty piece,
// so "a\r\n\r\nb\r\n" gives "a", "" and "b", and a last line without a line end is kept too. The
// eol must not be empty, or find would match at the same place again and the loop would not move
// on.
std::vector<std::string> split(const std::string& s, const std::string& eol) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < s.size()) {
    const std::size_t end = s.find(eol, at);
    if (end == std::string::npos) {
      out.push_back(s.substr(at));
      break;
    }
    out.push_back(s.substr(at, end - at));
    at = end + eol.size();
  }
  return out;
}

// Line n (from 0) of a text, or empty.
std::string line_at(const std::string& s, std::size_t n, const std::string& eol) {
  const auto lines = split(s, eol);
  return n < lines.size() ? lines[n] : std::string();
}

// Percentage cell text of c in a column totalling t: exact quotient rounded
// to hundredths, a half away from zero (whole integers, no floating point).
std::string pct(long long c, long long t) {
  // From here n counts hundredths of a percent, c * 10000 / t being what is wanted. The caller
  // must keep t away from 0; excl_report does so by passing an empty text for a column that totals
  // 0.
  long long n = c * 10000;
  const bool negative = (n < 0) != (t < 0);
  n = std::llabs(n);
  t = std::llabs(t);
  // Adding half of t before dividing by t rounds to nearest, and doubling both sides keeps that
  // half whole when t is odd. For -7 of 3, n is 70000, (140000 + 3) / 6 is 23333, and the sign put
  // back below gives "-233.33".
  const long long r = (2 * n + t) / (2 * t);
  std::string frac = std::to_string(r % 100);
  if (frac.size() < 2) frac = "0" + frac;
  // The sign is dropped when the figure rounds to nothing: -1 of 3999999999 gives r = 0 and reads
  // "0.00", not "-0.00".
  return std::string(negative && r != 0 ? "-" : "") + std::to_string(r / 100) + "." + frac;
}

// ---------------------------------------------------------------------------
// Statistics records, laid out by hand: a string of capacity c is a length
// byte and c bytes; integers are 32-bit little-endian.

std::string le32(std::int32_t v) {
  // Going through an unsigned value makes the shifts below well defined and gives negative counts
  // their two's complement bytes: -5 becomes FB FF FF FF.
  const auto u = static_cast<std::uint32_t>(v);
  std::string b(4, '\0');
  for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
  return b;
}
// The inverse of le32. The cast through unsigned char is needed because a plain char may be
// signed, and a byte such as 0xFF would then spread ones over the higher bytes. The at() call
// throws when the record is too short for the read.
std::int32_t get32(const std::string& b, std::size_t off) {
  std::uint32_t u = 0;
  for (std::size_t i = 0; i < 4; ++i) u |= static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(off + i))) << (8 * i);
  return static_cast<std::int32_t>(u);
}
// Yields cap + 1 bytes: the length, the text, then filler. The text must fit in cap, since cap -
// s.size() is unsigned and would wrap. The caller chooses the filler so that a test can put
// recognisable junk behind a name and see whether it survives a rewrite.
std::string str_field(const std::string& s, std::size_t cap, char fill) {
  std::string f(1, static_cast<char>(s.size()));
  f += s;
  f.append(cap - s.size(), fill);
  return f;
}
// A length byte larger than the field is read as the field's capacity, so describe can still print
// the records of the scenario that stores 255 as the length of a 50-byte name.
std::string get_str(const std::string& b, std::size_t off, std::size_t cap) {
  const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(b.at(off)), cap);
  return b.substr(off + 1, len);
}

using Dates = std::array<std::string, 5>;  // week_start, month_start, year_start, first_day, last_day
// The dates of a record first met on day d: its week, month and year starts, its first day and its
// last day are the same day until a later run moves some of them.
Dates all5(const std::string& d) { return {d, d, d, d, d}; }

// Area record: msgs_day dupes_day msgs_week dupes_week msgs_month dupes_month msgs_year dupes_year msgs_total dupes_total.
struct Conf {
  std::string name;
  // The ten counters are pairs of messages and duplicates, so day, week, month, year and total sit
  // at indexes 0, 2, 4, 6 and 8 with the duplicates right after each.
  std::array<std::int32_t, 10> c;
  Dates d;
  // Tests set this to a letter or a control byte to prove that a run rewrites counters and dates
  // without touching what lies behind the name.
  char fill = ' ';  // bytes of the name beyond its length
};
// Node record: received_day dupes_day received_week dupes_week received_month dupes_month received_year dupes_year
// received_total dupes_total, then sent_day sent_week sent_month sent_year sent_total.
struct Node {
  std::string addr;
  // Unlike an area's, these do not run in equal groups per period: received and duplicates
  // alternate up to index 9, and the five sent figures follow at 10 to 14.
  std::array<std::int32_t, 15> c;
  Dates d;
  char fill = '\0';
};

// 126 bytes are 51 for the name, 40 for ten counters and 35 for five dates. The counters therefore
// start at offset 51 and the date length bytes stand at 91, 98, 105, 112 and 119; scenarios that
// patch single bytes use 112 (first_day) and 119 (last_day).
std::string bytes_of(const Conf& r) {
  std::string b = str_field(r.name, 50, r.fill);
  for (std::int32_t v : r.c) b += le32(v);
  for (const std::string& d : r.d) b += str_field(d, 6, '\0');
  // Catches a hand-written date or name whose length spoils the layout, before the faulty record
  // is blamed on the program.
  EXPECT_EQ(b.size(), 126u);
  return b;
}
// 120 bytes are 25 for the address, 60 for fifteen counters and 35 for five dates, which puts the
// date length bytes at 85, 92, 99, 106 and 113.
std::string bytes_of(const Node& r) {
  std::string b = str_field(r.addr, 24, r.fill);
  for (std::int32_t v : r.c) b += le32(v);
  for (const std::string& d : r.d) b += str_field(d, 6, '\0');
  EXPECT_EQ(b.size(), 120u);
  return b;
}
// Records follow one another with no header and no separator, so a list of no records is a file of
// 0 bytes. That is what an expectation of an empty vector asks for.
template <class Rec>
std::string file_of(const std::vector<Rec>& recs) {
  std::string b;
  for (const Rec& r : recs) b += bytes_of(r);
  return b;
}

// A record decoded from its bytes, for failure messages.
std::string describe(const std::string& rec, std::size_t name_cap, std::size_t counters) {
  // Bytes beyond a string's length are left out of this text. Two records can therefore read the
  // same here and still differ, a case expect_records points out in words.
  std::ostringstream os;
  const std::size_t counters_at = name_cap + 1;
  os << '"' << get_str(rec, 0, name_cap) << "\" [";
  for (std::size_t i = 0; i < counters; ++i) os << (i ? " " : "") << get32(rec, counters_at + 4 * i);
  os << "] [";
  for (std::size_t i = 0; i < 5; ++i) os << (i ? " " : "") << get_str(rec, counters_at + 4 * counters + 7 * i, 6);
  os << ']';
  return os.str();
}

// The verdict rests on the plain byte comparison; the rest only turns a difference into readable
// messages, record by record. The record size, name capacity and counter count must belong
// together (126, 50, 10 or 120, 24, 15), or the decoding below reads the wrong offsets.
void expect_records(const std::string& what, const std::string& actual, const std::string& want, std::size_t size,
                    std::size_t name_cap, std::size_t counters) {
  if (actual == want) return;
  // The division that follows rounds down, so a trailing piece of a record would otherwise go
  // unmentioned.
  if (actual.size() % size != 0) ADD_FAILURE() << what << ": size " << actual.size() << " is not a whole number of records";
  const std::size_t na = actual.size() / size;
  const std::size_t nw = want.size() / size;
  // Runs to the longer of the two files, so that missing records and surplus ones are both named
  // by their index.
  for (std::size_t i = 0; i < std::max(na, nw); ++i) {
    if (i >= na) {
      ADD_FAILURE() << what << " record " << i << " missing; expected " << describe(want.substr(i * size, size), name_cap, counters);
    } else if (i >= nw) {
      ADD_FAILURE() << what << " record " << i << " not expected: " << describe(actual.substr(i * size, size), name_cap, counters);
    } else if (actual.substr(i * size, size) != want.substr(i * size, size)) {
      const std::string a = describe(actual.substr(i * size, size), name_cap, counters);
      const std::string w = describe(want.substr(i * size, size), name_cap, counters);
      // When both sides decode to the same text, the difference lies in filler behind a name, an
      // address or a date, and the message says so because the two printed lines would look
      // identical.
      ADD_FAILURE() << what << " record " << i << (a == w ? " differs in bytes beyond a string's length" : "")
                    << "\n  expected " << w << "\n  actual   " << a;
    }
  }
}
void expect_confs(const std::string& actual, const std::vector<Conf>& want) {
  expect_records("confs.dat", actual, file_of(want), 126, 50, 10);
}
void expect_nodes(const std::string& actual, const std::vector<Node>& want) {
  expect_records("nodes.dat", actual, file_of(want), 120, 24, 15);
}

// ---------------------------------------------------------------------------
// The tosser's area file: a 54-byte header, then 1024-byte records with the
// name (NUL-ended) at offset 0 and the group mask at offset 231.

struct AreaDef {
  std::string name;
  // The reports expected below show the letter of the highest set bit, counted from A: 1 gives A,
  // 5 (bits 0 and 2) gives C, bit 25 gives Z, and bit 31 gives the backquote, character 65 + 31 =
  // 96. A mask of 0 gives "?", as does an area that is not in the file.
  std::uint32_t mask;
};
// Header and records are filled with letters rather than zeros, so reading at a wrong offset, or
// past the end of a name, brings up visible junk. The name has to stay shorter than 231
// characters, or the mask written last would overwrite its end.
std::string area_file(const std::vector<AreaDef>& defs) {
  std::string f(54, 'H');
  for (const AreaDef& a : defs) {
    std::string r(1024, 'Q');
    r.replace(0, a.name.size(), a.name);
    // The NUL has to be placed by hand: without it the Q filler would run on as part of the name.
    // For an empty name it lands on the first byte, which makes the nameless record used in the
    // area-file scenario.
    r[a.name.size()] = '\0';
    r.replace(231, 4, le32(static_cast<std::int32_t>(a.mask)));
    f += r;
  }
  return f;
}

// ---------------------------------------------------------------------------
// Summary logs in the tosser's layout.

std::string log_area(const std::string& name, const std::string& msgs, const std::string& dupes) {
  // Fixed columns counted from 0: the name at 7 to 56, the messages at 59 to 63, the duplicates at
  // 66 to 70. Counts are taken as text so that a scenario can write "$A", "-" or "1 2" where a
  // number is expected.
  return "  1234 " + padr(name, 50) + "  " + padl(msgs, 5) + "  " + padl(dupes, 5);
}
std::string log_area(const std::string& name, int msgs, int dupes) {
  return log_area(name, std::to_string(msgs), std::to_string(dupes));
}
// The address is followed by at least one space and fills 26 columns, then come the two counts.
// Lines of the sent list are made here as well, though that list has no duplicates column; the
// messy log puts 99 there and expects it to be ignored.
std::string log_node(const std::string& addr, int msgs, int dupes) {
  return padr(addr + " ", 26) + num(msgs, 5) + "  " + num(dupes, 5);
}

// One day's summary in parts. The area and node lines are ready-made text from log_area and
// log_node, so a scenario can also insert lines that those helpers would not make.
struct Log {
  std::string weekday;  // "Mon"
  std::string date;     // "30 Dec 96"
  std::vector<std::string> areas;
  std::vector<std::string> received;  // the list is written when not empty
  std::vector<std::string> sent;
};
// Four lines lie between the date line and the first area line: a blank, a heading, the column
// captions and a rule. The line of hyphens after the areas closes that list, and a blank line
// closes each node list. The messy-log scenario writes the same frame by hand, with a header line
// that resembles the closing rule.
std::string log_text(const Log& g) {
  std::vector<std::string> l = {"Tosser run summary", "----------  " + g.weekday + " " + g.date, "",
                                "Echomail areas", "  Num  Area name                                          Msgs   Dupes",
                                "----- ----------"};
  l.insert(l.end(), g.areas.begin(), g.areas.end());
  l.push_back("----- ----------------------------------------------------  -----  -----");
  l.push_back("");
  // With no lines the heading and captions are left out too, so a log without node traffic goes
  // straight from the areas to the end line.
  if (!g.received.empty()) {
    l.push_back("Received from:");
    l.push_back("System                     Msgs  Dupes");
    l.insert(l.end(), g.received.begin(), g.received.end());
    l.push_back("");
  }
  if (!g.sent.empty()) {
    l.push_back("Sent to:");
    l.push_back("System                     Msgs");
    l.insert(l.end(), g.sent.begin(), g.sent.end());
    l.push_back("");
  }
  l.push_back("End of summary");
  return crlf(l);
}

// ---------------------------------------------------------------------------
// Reports

struct Kind {
  // Appended to the FIC value to make the report's file name: FIC=rep and the daily kind give
  // rep-J.TXT.
  std::string suffix;
  std::string title;
  // 59 is 50 for the name, 4 spaces, 1 for the group and 4 spaces, the part of aline before the
  // message count, so the totals stand under their column.
  std::string area_label;  // 59 characters
  // 31 is 23 for the address, a space and a 7-character percentage cell, the part of nline before
  // the received count.
  std::string node_label;  // 31 characters
};
// The five kinds match the options as follows: "/JOUR" writes -J.TXT, "/SEMAINE" -S.TXT, "/MOIS"
// -M.TXT, "/AN" -A.TXT and "/GENERAL" -T.TXT. The first four are also written by a run that finds
// the day, week, month or year ended.
const Kind kDaily{"-J.TXT", sp(34) + "Daily Report", padr("Total of the day", 59), padr("Total of the day", 31)};
const Kind kWeekly{"-S.TXT", sp(33) + "Weekly Report", padr("Total of the week", 59), padr("Total of the week", 31)};
const Kind kMonthly{"-M.TXT", sp(33) + "Monthly Report", padr("Total of the month", 59), padr("Total of the month", 31)};
const Kind kYearly{"-A.TXT", sp(33) + "Yearly Report", padr("Total of the year", 59), padr("Total of the year", 31)};
const Kind kTotal{"-T.TXT", sp(34) + "Total Report", padr("Total", 59), padr("Total", 31)};

// A space goes on both sides at every step, so a caption of odd length overshoots by one: 23
// characters grow to 79, while 46 characters grow to exactly 78. The trailing spaces are part of
// the expected line. A caption wider than 78 stays as it is.
std::string centre(std::string t) {
  while (t.size() < 78) t = " " + t + " ";
  return t;
}

// The credits text has to stay the fourth line, since credits_of picks up line index 3 of a report
// file. The title carries its own indent, because the titles are not of equal length.
std::vector<std::string> header_block(const std::string& title, const std::string& credits) {
  return {"", sp(23) + "Traffic Statistics (Kelvaron) v1.00", sp(34) + "OS/2 version", credits, sp(34) + rep('-', 12), title,
          sp(37) + rep('-', 6)};
}

// A row is 50 + 4 + 1 + 4 + 8 + 3 + 8 = 78 characters wide, the width of the rules around the area
// list. The group is expected to be a single character.
std::string aline(const std::string& name, const std::string& grp, long long msgs, long long dupes) {
  return padr(name, 50) + sp(4) + grp + sp(4) + num(msgs, 8) + sp(3) + num(dupes, 8);
}
// "100.00" fills the six places exactly. A longer figure such as "-233.33" is kept whole and moves
// the rest of its row by one. An empty text leaves seven blanks, so the counts stay in their
// columns.
std::string cell(const std::string& p) { return p.empty() ? sp(7) : padl(p, 6) + " "; }
// Percentages as text ("" when the column totals 0, giving 7 spaces).
std::string nline(const std::string& addr, const std::string& pr, long long r, const std::string& ps, long long s,
                  const std::string& pd, long long d) {
  // With an address of up to 23 characters and figures that fit, the row is 23 + 1 + 7 + 8 + 1 + 7
  // + 8 + 1 + 7 + 8 = 71 characters, the width of the node rules. A 24-character address shifts
  // its own row by one.
  return padr(addr, 23) + " " + cell(pr) + num(r, 8) + " " + cell(ps) + num(s, 8) + " " + cell(pd) + num(d, 8);
}

const std::string kAreaHeader = "Area name" + sp(44) + "Grp" + sp(7) + "Msgs" + sp(6) + "Dupes";
const std::string kNodeHeader = "System" + sp(23) + "%" + " Received" + sp(6) + "%" + " Sent" + sp(10) + "%" + sp(4) + "Dupes";

struct Totals {
  // Wider than the 32-bit counters they add up: the wide-figures scenario totals 4123456784
  // messages from four areas.
  long long msgs, dupes;
};
struct NodeTotals {
  // The order follows the report's columns, not the record, where the duplicates come straight
  // after the received figures. Braced totals must therefore be written as received, sent,
  // duplicates.
  long long received, sent, dupes;
};

// Rows, totals and caption arrive as finished values and nothing is summed or checked against
// anything else here, so a scenario's totals stay independent figures. With empty row lists the
// frame, the two rules and the total lines still appear.
std::vector<std::string> period_report(const Kind& k, const std::string& credits, const std::string& caption,
                                       const std::vector<std::string>& areas, Totals at,
                                       const std::vector<std::string>& nodes, NodeTotals nt) {
  std::vector<std::string> l = header_block(k.title, credits);
  l.push_back(centre(caption));
  l.push_back(sp(37) + rep('-', 6));
  l.push_back(sp(33) + "Echomail Areas");
  l.push_back("");
  l.push_back(kAreaHeader);
  l.push_back(rep('-', 78));
  l.insert(l.end(), areas.begin(), areas.end());
  l.push_back(rep('-', 78));
  // The label is as wide as everything before the message count in aline, so the two totals need
  // just the same gap of three between them.
  l.push_back(k.area_label + num(at.msgs, 8) + sp(3) + num(at.dupes, 8));
  l.push_back("");
  l.push_back("");
  l.push_back(sp(37) + rep('-', 6));
  l.push_back(sp(37) + "Nodes");
  l.push_back("");
  l.push_back(kNodeHeader);
  l.push_back(rep('-', 71));
  l.insert(l.end(), nodes.begin(), nodes.end());
  l.push_back(rep('-', 71));
  // The gaps of 8 stand for the separating space and the blank percentage cell of nline: total
  // lines carry no percentages.
  l.push_back(k.node_label + num(nt.received, 8) + sp(8) + num(nt.sent, 8) + sp(8) + num(nt.dupes, 8));
  l.push_back("");
  return l;
}

// The three marks are equally wide, so rows have the same length whether or not something is
// marked. Silence of 2 to 11 calendar months gets the months mark, 12 or more the years mark, and
// less than 2 gets none; silence_lines holds an example of each.
const std::string kMonthsMark = "XX" + sp(8);
const std::string kYearsMark = sp(8) + "XX";
const std::string kNoMark = sp(10);

// The date is written day first with a four-digit year, so the stored day 961115 appears as
// 15/11/1996.
std::string dline(const std::string& name, const std::string& date, const std::string& mark) {
  return padr(name, 50) + sp(3) + date + sp(2) + mark;
}
// This report has no caption, no totals and no group column. The area group still matters to it,
// because "/NO:" leaves areas out by group here as well.
std::vector<std::string> last_posted_report(const std::string& credits, const std::vector<std::string>& areas) {
  std::vector<std::string> l = header_block(sp(19) + "Last posted message Date in Echomail Areas", credits);
  l.push_back("");
  l.push_back(sp(64) + "Empty since" + sp(3));
  l.push_back("Echomail Name" + sp(40) + "Date" + sp(7) + "Months" + sp(1) + "Years" + sp(2));
  l.push_back(rep('-', 78));
  l.insert(l.end(), areas.begin(), areas.end());
  l.push_back(rep('-', 78));
  l.push_back("");
  return l;
}

// Compares a CR LF text file with its expected lines; on a difference names
// the first differing lines.
void expect_text(const std::string& what, const std::string& actual, const std::vector<std::string>& want) {
  // The comparison is made on the joined bytes, so line ends count; the split below serves the
  // messages alone.
  const std::string w = crlf(want);
  if (actual == w) return;
  const auto a = split(actual, "\r\n");
  int shown = 0;
  // At most six differing lines are shown, since one inserted line puts the rest of a report out
  // of step. The running index covers both texts, so lines missing from either side show up as
  // "<no line>".
  for (std::size_t i = 0; i < std::max(a.size(), want.size()) && shown < 6; ++i) {
    const std::string al = i < a.size() ? a[i] : "<no line>";
    const std::string wl = i < want.size() ? want[i] : "<no line>";
    if (al != wl) {
      ++shown;
      ADD_FAILURE() << what << " line " << i + 1 << "\n  expected [" << wl << "]\n  actual   [" << al << "]";
    }
  }
  // Splitting hides a missing line end after the last line. When the bytes differ and no line
  // does, this message keeps the failure from passing silently.
  if (shown == 0) ADD_FAILURE() << what << ": same lines, different line ends or trailing bytes";
}

// A report's credits line (line 4) is ours to word: it is taken from the file.
std::string credits_of(const std::string& report) { return line_at(report, 3, "\r\n"); }

// ---------------------------------------------------------------------------
// Console

const std::string kBlocks = [] {
  // Nine full-block characters (U+2588), three bytes each in UTF-8, which is 27 bytes for 9
  // columns. They are built in a lambda called on the spot so that the constant can stay const.
  std::string b;
  for (int i = 0; i < 9; ++i) b += "\xE2\x96\x88";
  return b;
}();
std::string banner(const std::string& credits) {
  return "\n" + sp(18) + "Traffic Statistics (Kelvaron) v1.00\n" + sp(30) + "OS/2 version\n" + credits + "\n" + sp(34) +
         kBlocks + "\n" + sp(34) + kBlocks + "\n\n";
}
// Compared byte for byte after the banner, so a change of wording, spacing or option order in the
// program's help has to be made here as well.
const std::string kHelp =
    "Available options :\n"
    "/TRI     : forced sort of files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/PURGE   : kill files \"CONFS.DAT\" and \"NODES.DAT\"\n"
    "/JOUR    : create a daily report without clearing existing values\n"
    "/SEMAINE : same for a weekly report\n"
    "/MOIS    : same for a monthly report\n"
    "/AN      : same for a yearly report\n"
    "/GENERAL : same for a global (total) report since begining of activity\n"
    "/DERNIER : create a report with date of last posted msg in each echo area\n"
    "\n"
    "/NO:?ABCDEFGHIJKLMNOPQRSTUVWXYZ\n"
    "group's letters not to include in report\n"
    "/NO:2:74:101:\n"
    "node's zones not to include in report\n"
    "/NO:?ABC2:74:101:\n"
    "groups and nodes could be excluded simultaneously\n";

// Standard output of a run: the banner (plain, standard output being a
// pipe), then `rest`. The banner's credits line is taken from the output.
void expect_console(const RunResult& r, const std::string& rest = "") {
  // Only the credits line is taken from the output itself; anything printed before or after the
  // banner fails the comparison. Standard error must be empty, which is why runs that end with
  // exit code 1 are checked by expect_general_error instead.
  EXPECT_EQ(r.out, banner(line_at(r.out, 3, "\n")) + rest);
  EXPECT_EQ(r.err, "");
}

// ---------------------------------------------------------------------------
// One run of a scenario and everything it must leave.

using ReportLines = std::function<std::vector<std::string>(const std::string& credits)>;

// The defaults describe a run that ends with 0 and changes nothing but the log. An unset optional
// means the file must keep its bytes or stay absent, whereas an empty vector means the file must
// exist with 0 bytes.
struct Expected {
  // The codes expected in these scenarios: 0 when a log was counted, 255 when there was no log to
  // count, 100 for the help, 10 without a configuration, 20 for a log without a date line, 1 for a
  // general error.
  int exit_code = 0;
  std::optional<std::string> cfg;                  // kelvaron.cfg afterwards, when it changes
  std::optional<std::vector<Conf>> confs;          // confs.dat afterwards, when it changes
  std::optional<std::vector<Node>> nodes;          // nodes.dat afterwards, when it changes
  // Functions rather than finished lines, because the credits line becomes known only when the
  // written report is read back.
  std::map<std::string, ReportLines> reports;      // report files this run writes
  // Such a file is left out of the content check but not of the name check, so it must have been
  // there before the run or be expected by another field.
  std::set<std::string> checked_by_caller;         // files that change in a way checked after the run
};

// Runs the binary with `args` after writing `log` (if any) as summary.log,
// then checks the exit code, the console, and every file of the directory:
// the ones named in `e` against their expectation, all others unchanged. A
// log is consumed by a run that ends with 0.
void run_and_check(NodeDir& dir, const std::vector<std::string>& args, const std::optional<Log>& log, const Expected& e) {
  // The log goes in before the snapshot, so that when a run does not end with 0 the log counts
  // among the files that must be unchanged.
  if (log) dir.write("summary.log", log_text(*log));
  const auto before = dir.snapshot();
  const RunResult r = dir.run(args);
  EXPECT_EQ(r.exit_code, e.exit_code);
  expect_console(r);
  const auto after = dir.snapshot();

  std::set<std::string> want_names;
  for (const auto& [name, bytes] : before) want_names.insert(name);
  // A run that ends with 0 must have removed its log. After another exit code the name stays in
  // the set and a vanished log is reported as missing.
  if (e.exit_code == 0) want_names.erase("summary.log");
  if (e.confs) want_names.insert("confs.dat");
  if (e.nodes) want_names.insert("nodes.dat");
  for (const auto& [name, fn] : e.reports) want_names.insert(name);
  std::set<std::string> got_names;
  // Names are compared in both directions first: a file that was not written and a file left over
  // are separate failures, and neither depends on the contents.
  for (const auto& [name, bytes] : after) got_names.insert(name);
  for (const auto& n : want_names)
    if (!got_names.count(n)) ADD_FAILURE() << "missing file " << n;
  for (const auto& n : got_names)
    if (!want_names.count(n)) ADD_FAILURE() << "unexpected file " << n;

  for (const auto& [name, bytes] : after) {
    // Unexpected files were reported above and have nothing to be compared with, so they are
    // skipped here.
    if (!want_names.count(name) || e.checked_by_caller.count(name)) continue;
    // An expectation takes precedence over the bytes from before the run. A name that reaches the
    // last branch has no expectation and must be unchanged, which also covers reports that earlier
    // runs left in the directory.
    if (name == "kelvaron.cfg" && e.cfg) {
      EXPECT_EQ(bytes, *e.cfg) << "kelvaron.cfg";
    } else if (name == "confs.dat" && e.confs) {
      expect_confs(bytes, *e.confs);
    } else if (name == "nodes.dat" && e.nodes) {
      expect_nodes(bytes, *e.nodes);
    } else if (e.reports.count(name)) {
      expect_text(name, bytes, e.reports.at(name)(credits_of(bytes)));
    } else if (before.count(name)) {
      EXPECT_EQ(bytes, before.at(name)) << name << " changed";
    }
  }
}

// ===========================================================================
// Checks of this file's own helpers against the worked examples.

TEST(AcceptanceHelpers, ReproduceTheWorkedExampleLines) {
  // The rows are typed out in full here, so a slip in the column helpers shows up by itself
  // instead of as failures in the many scenarios that build their expected reports from them.
  EXPECT_EQ(aline("MYNET.CHAT", "A", 123, 4),
            "MYNET.CHAT                                            A         123          4");
  EXPECT_EQ(nline("5:123/45", "25.00", 100, "0.00", 0, "", 0),
            "5:123/45                 25.00      100   0.00        0               0");
  EXPECT_EQ(kDaily.node_label + num(400, 8) + sp(8) + num(300, 8) + sp(8) + num(0, 8),
            "Total of the day                    400             300               0");
  EXPECT_EQ(kAreaHeader, "Area name                                            Grp       Msgs      Dupes");
  EXPECT_EQ(kNodeHeader, "System                       % Received      % Sent          %    Dupes");
  EXPECT_EQ(centre("Week from January 08, 1996 to January 14, 1996"),
            sp(16) + "Week from January 08, 1996 to January 14, 1996" + sp(16));
  EXPECT_EQ(centre("Day is January 15, 1996").size(), 79u);
  // Three exact halves, where binary floating point could fall on either side: 1/800 is 0.125 %,
  // 201/20000 is 1.005 % and 15/32 is 46.875 %. In integers the first is (20000 + 800) / 1600 =
  // 13, which reads "0.13".
  EXPECT_EQ(pct(1, 800), "0.13");
  EXPECT_EQ(pct(201, 20000), "1.01");
  EXPECT_EQ(pct(15, 32), "46.88");
}

// ===========================================================================
// First run: a configuration of two lines, no statistics, no area file.

TEST(AcceptanceFirstRun, RecordsTheDayBuildsSortedStatisticsAndWritesNoReport) {
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n");
  // MYNET.CHAT appears twice on purpose: its lines add up to 12 + 3 = 15 messages and 3 + 1 = 4
  // duplicates in one record. The name with a leading space must keep that space and become an
  // area of its own.
  const Log log{"Tue",
                "15 Oct 96",
                {log_area("MYNET.CHAT", 12, 3), log_area("FIDO.TEST", 1, 0), log_area(" LEADING", 2, 0),
                 log_area("Trailing", 4, 1), log_area("MYNET.CHAT", 3, 1)},
                {log_node("2:250/17", 5, 1), log_node("2:250/17.1", 1, 0)},
                {log_node("1:100/1", 2, 0), log_node("2:250/17", 6, 0)}};
  Expected e;
  // With no third line there is no earlier day to report on, so no report file is expected and the
  // log's day is added as the third line. That no area file exists does not matter to this run.
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n961015\r\n";
  const Dates d = all5("961015");
  // The order is by byte value, not by the log: the space of " LEADING" comes before F and M, and
  // T comes last. On the first day a record's five periods hold the same figures.
  e.confs = std::vector<Conf>{
      {" LEADING", {2, 0, 2, 0, 2, 0, 2, 0, 2, 0}, d},
      {"FIDO.TEST", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, d},
      {"MYNET.CHAT", {15, 4, 15, 4, 15, 4, 15, 4, 15, 4}, d},
      {"Trailing", {4, 1, 4, 1, 4, 1, 4, 1, 4, 1}, d},
  };
  // Both node lists feed one file. 1:100/1 occurs only among the sent lines, so its received and
  // duplicate figures are 0; 2:250/17 occurs in both lists and has both. The address without a
  // point comes before the one with point 1.
  e.nodes = std::vector<Node>{
      {"1:100/1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2, 2}, d},
      {"2:250/17", {5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 6, 6, 6, 6, 6}, d},
      {"2:250/17.1", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0}, d},
  };
  run_and_check(dir, {}, log, e);
}

// ===========================================================================
// A week crossing a Monday, a month end and a year end: Friday 27 December
// 1996 to Thursday 2 January 1997. The node directory starts with one old
// area (ARCHIVE), one long-silent area (OLDIES) and one node (3:45/6), whose
// name bytes beyond the string length hold junk that must survive.
//
// Area groups: MYNET.CHAT A (a later duplicate entry says C), FIDO.TEST B
// (a "fido.test" entry says D), SYSOP C (mask 5, name with trailing spaces),
// ZZZ.LAST Z (bit 25), ARCHIVE "`" (bit 31); OTHER and OLDIES are not listed
// in the area file: "?".

const std::string kWeekAreas = area_file({{"MYNET.CHAT", 1},
                                          {"FIDO.TEST", 2},
                                          {"SYSOP   ", 5},
                                          {"ZZZ.LAST", 1u << 25},
                                          {"ARCHIVE", 0x80000000u},
                                          {"fido.test", 8},
                                          {"MYNET.CHAT", 4}});

// The FIC value contains a directory, so the reports of this scenario land in out/ with names that
// begin with "node".
std::string week_cfg(const std::string& day) { return "FIC=out/node\r\nFMAIL=areas.dat\r\n" + day + "\r\n"; }

// The statistics at the start (state 0) and after each day's run (1 to 7).
struct State {
  std::vector<Conf> confs;
  std::vector<Node> nodes;
};

// These are the figures from which the reports of the following run are drawn, so a change to one
// day's state also affects the next day's entry in week_day. From state 1 on, a new day's run has
// first cleared the periods that ended and then added the log.
State week_state(int day) {
  // Three records older than the week, with period starts that differ from one another. OLDIES has
  // the earliest week and month start, which later decides where the weekly and monthly captions
  // begin.
  const Dates archive_d0{"961223", "961201", "960101", "950310", "961115"};
  const Dates oldies_d0{"961216", "961101", "960101", "930501", "960102"};
  const Dates n345_d0{"961223", "961201", "960101", "940101", "961226"};
  switch (day) {
    case 0:
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 40, 3, 140, 9}, archive_d0, 'x'},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 6, 0, 60, 1}, oldies_d0, '\x7f'}},
              {{"3:45/6", {2, 0, 5, 1, 30, 1, 300, 10, 1000, 20, 1, 3, 15, 150, 500}, n345_d0, '#'}}};
    case 1:
      // Friday after Thursday ends the day and nothing else: 3:45/6 loses its day figures
      // (received 2, sent 1) but keeps its week's 5. The new records are slotted into name order
      // and address order, and the records without traffic keep their dates.
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 40, 3, 140, 9}, archive_d0, 'x'},
               {"FIDO.TEST", {5, 0, 5, 0, 5, 0, 5, 0, 5, 0}, all5("961227")},
               {"MYNET.CHAT", {10, 1, 10, 1, 10, 1, 10, 1, 10, 1}, all5("961227")},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 6, 0, 60, 1}, oldies_d0, '\x7f'}},
              {{"1:100/1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4}, all5("961227")},
               {"2:250/17", {12, 1, 12, 1, 12, 1, 12, 1, 12, 1, 3, 3, 3, 3, 3}, all5("961227")},
               {"3:45/6", {0, 0, 5, 1, 30, 1, 300, 10, 1000, 20, 0, 3, 15, 150, 500}, n345_d0, '#'}}};
    case 2:
      // MYNET.CHAT had 10 messages on Friday and gets 3 today: the day shows 3, the longer periods
      // 13. Its last_day moves to 961228 while the other four dates stay at the day it was first
      // seen.
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 40, 3, 140, 9}, archive_d0, 'x'},
               {"FIDO.TEST", {0, 0, 5, 0, 5, 0, 5, 0, 5, 0}, all5("961227")},
               {"MYNET.CHAT", {3, 0, 13, 1, 13, 1, 13, 1, 13, 1}, {"961227", "961227", "961227", "961227", "961228"}},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 6, 0, 60, 1}, oldies_d0, '\x7f'},
               {"OTHER", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5("961228")},
               {"SYSOP", {7, 2, 7, 2, 7, 2, 7, 2, 7, 2}, all5("961228")}},
              {{"1:100/1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4}, all5("961227")},
               {"2:250/17", {2, 0, 14, 1, 14, 1, 14, 1, 14, 1, 0, 3, 3, 3, 3}, {"961227", "961227", "961227", "961227", "961228"}},
               {"3:45/6", {0, 0, 5, 1, 30, 1, 300, 10, 1000, 20, 0, 3, 15, 150, 500}, n345_d0, '#'},
               {"5:123/45", {8, 0, 8, 0, 8, 0, 8, 0, 8, 0, 0, 0, 0, 0, 0}, all5("961228")}}};
    case 3:
      // The count written "$A" is hexadecimal 10, so FIDO.TEST goes from 5 to 15 in the longer
      // periods. 2:250/17.1 is new and belongs right after 2:250/17.
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 40, 3, 140, 9}, archive_d0, 'x'},
               {"FIDO.TEST", {10, 1, 15, 1, 15, 1, 15, 1, 15, 1}, {"961227", "961227", "961227", "961227", "961229"}},
               {"MYNET.CHAT", {0, 0, 13, 1, 13, 1, 13, 1, 13, 1}, {"961227", "961227", "961227", "961227", "961228"}},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 6, 0, 60, 1}, oldies_d0, '\x7f'},
               {"OTHER", {0, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5("961228")},
               {"SYSOP", {0, 0, 7, 2, 7, 2, 7, 2, 7, 2}, all5("961228")}},
              {{"1:100/1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4}, all5("961227")},
               {"2:250/17", {0, 0, 14, 1, 14, 1, 14, 1, 14, 1, 0, 3, 3, 3, 3}, {"961227", "961227", "961227", "961227", "961228"}},
               {"2:250/17.1", {6, 2, 6, 2, 6, 2, 6, 2, 6, 2, 0, 0, 0, 0, 0}, all5("961229")},
               {"3:45/6", {0, 0, 5, 1, 30, 1, 300, 10, 1000, 20, 0, 3, 15, 150, 500}, n345_d0, '#'},
               {"5:123/45", {0, 0, 8, 0, 8, 0, 8, 0, 8, 0, 9, 9, 9, 9, 9}, {"961228", "961228", "961228", "961228", "961229"}}}};
    case 4:
      // Monday also clears the week, and the week start of every record becomes 961230, including
      // the silent ARCHIVE and OLDIES. MYNET.CHAT gets 20 messages: the week restarts at 20 while
      // the month goes on from 13 to 33.
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 40, 3, 140, 9}, {"961230", "961201", "960101", "950310", "961115"}, 'x'},
               {"FIDO.TEST", {0, 0, 0, 0, 15, 1, 15, 1, 15, 1}, {"961230", "961227", "961227", "961227", "961229"}},
               {"MYNET.CHAT", {20, 0, 20, 0, 33, 1, 33, 1, 33, 1}, {"961230", "961227", "961227", "961227", "961230"}},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 6, 0, 60, 1}, {"961230", "961101", "960101", "930501", "960102"}, '\x7f'},
               {"OTHER", {0, 0, 0, 0, 1, 0, 1, 0, 1, 0}, {"961230", "961228", "961228", "961228", "961228"}},
               {"SYSOP", {0, 0, 0, 0, 7, 2, 7, 2, 7, 2}, {"961230", "961228", "961228", "961228", "961228"}},
               {"ZZZ.LAST", {2, 0, 2, 0, 2, 0, 2, 0, 2, 0}, all5("961230")}},
              {{"1:100/1", {5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 0, 0, 4, 4, 4}, {"961230", "961227", "961227", "961227", "961230"}},
               {"2:250/17", {0, 0, 0, 0, 14, 1, 14, 1, 14, 1, 1, 1, 4, 4, 4}, {"961230", "961227", "961227", "961227", "961230"}},
               {"2:250/17.1", {0, 0, 0, 0, 6, 2, 6, 2, 6, 2, 0, 0, 0, 0, 0}, {"961230", "961229", "961229", "961229", "961229"}},
               {"3:45/6", {0, 0, 0, 0, 30, 1, 300, 10, 1000, 20, 0, 0, 15, 150, 500}, {"961230", "961201", "960101", "940101", "961226"}, '#'},
               {"5:123/45", {0, 0, 0, 0, 8, 0, 8, 0, 8, 0, 0, 0, 9, 9, 9}, {"961230", "961228", "961228", "961228", "961229"}}}};
    case 5: {
      // Only records with traffic on the 30th or the 31st differ from state 4; the others already
      // had empty day counters. The indexes follow the sorted order: 2 is MYNET.CHAT, 5 SYSOP, 6
      // ZZZ.LAST, and nodes 0 and 1 are 1:100/1 and 2:250/17.
      State s = week_state(4);
      s.confs[2] = {"MYNET.CHAT", {1, 0, 21, 0, 34, 1, 34, 1, 34, 1}, {"961230", "961227", "961227", "961227", "961231"}};
      s.confs[5] = {"SYSOP", {4, 0, 4, 0, 11, 2, 11, 2, 11, 2}, {"961230", "961228", "961228", "961228", "961231"}};
      s.confs[6] = {"ZZZ.LAST", {0, 0, 2, 0, 2, 0, 2, 0, 2, 0}, all5("961230")};
      s.nodes[0] = {"1:100/1", {0, 0, 5, 1, 5, 1, 5, 1, 5, 1, 0, 0, 4, 4, 4}, {"961230", "961227", "961227", "961227", "961230"}};
      s.nodes[1] = {"2:250/17", {7, 0, 7, 0, 21, 1, 21, 1, 21, 1, 0, 1, 4, 4, 4}, {"961230", "961227", "961227", "961227", "961231"}};
      return s;
    }
    case 6:
      // The first of January falls on a Wednesday, so month and year restart while the week runs
      // on: MYNET.CHAT has 2 in the day, month and year but 21 + 2 = 23 in the week and 34 + 2 =
      // 36 in total. Month and year starts move in every record, the week start in none.
      return {{{"ARCHIVE", {0, 0, 0, 0, 0, 0, 0, 0, 140, 9}, {"961230", "970101", "970101", "950310", "961115"}, 'x'},
               {"FIDO.TEST", {3, 3, 3, 3, 3, 3, 3, 3, 18, 4}, {"961230", "970101", "970101", "961227", "970101"}},
               {"MYNET.CHAT", {2, 0, 23, 0, 2, 0, 2, 0, 36, 1}, {"961230", "970101", "970101", "961227", "970101"}},
               {"OLDIES", {0, 0, 0, 0, 0, 0, 0, 0, 60, 1}, {"961230", "970101", "970101", "930501", "960102"}, '\x7f'},
               {"OTHER", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, {"961230", "970101", "970101", "961228", "961228"}},
               {"SYSOP", {0, 0, 4, 0, 0, 0, 0, 0, 11, 2}, {"961230", "970101", "970101", "961228", "961231"}},
               {"ZZZ.LAST", {0, 0, 2, 0, 0, 0, 0, 0, 2, 0}, {"961230", "970101", "970101", "961230", "961230"}}},
              {{"1:100/1", {0, 0, 5, 1, 0, 0, 0, 0, 5, 1, 0, 0, 0, 0, 4}, {"961230", "970101", "970101", "961227", "961230"}},
               {"2:250/17", {0, 0, 7, 0, 0, 0, 0, 0, 21, 1, 0, 1, 0, 0, 4}, {"961230", "970101", "970101", "961227", "961231"}},
               {"2:250/17.1", {0, 0, 0, 0, 0, 0, 0, 0, 6, 2, 0, 0, 0, 0, 0}, {"961230", "970101", "970101", "961229", "961229"}},
               {"3:45/6", {1, 0, 1, 0, 1, 0, 1, 0, 1001, 20, 0, 0, 0, 0, 500}, {"961230", "970101", "970101", "940101", "970101"}, '#'},
               {"5:123/45", {0, 0, 0, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 9}, {"961230", "970101", "970101", "961228", "961229"}}}};
    default: {
      State s = week_state(6);
      // Assigning the counters alone keeps the dates and the filler bytes of state 6. The two
      // areas and the node that had traffic on the first lose just their day figures.
      s.confs[1].c = {0, 0, 3, 3, 3, 3, 3, 3, 18, 4};
      s.confs[2].c = {0, 0, 23, 0, 2, 0, 2, 0, 36, 1};
      // The one area in Thursday's log: the day, week, month and year start from 0 and become 2
      // and 1, and the total goes from 1 and 0 to 3 and 1.
      s.confs[4] = {"OTHER", {2, 1, 2, 1, 2, 1, 2, 1, 3, 1}, {"961230", "970101", "970101", "961228", "970102"}};
      s.nodes[3].c = {0, 0, 1, 0, 1, 0, 1, 0, 1001, 20, 0, 0, 0, 0, 500};
      return s;
    }
  }
}

struct WeekDay {
  std::vector<std::string> args;
  Log log;
  std::string dernier_before;
  std::map<std::string, ReportLines> reports;
};

// Pairs a day's log with the reports its run must write. The reports describe the days before the
// log, so their figures come from week_state(day - 1) and today's counts appear in none of them.
WeekDay week_day(int day) {
  using C = const std::string&;
  switch (day) {
    case 1:
      // ARCHIVE and OLDIES had no traffic on the 26th and are not listed, which leaves the area
      // list empty. The node has 100 % of both message columns, and since the duplicates total 0
      // their percentage cell is blank rather than "0.00".
      return {{},
              {"Fri", "27 Dec 96", {log_area("MYNET.CHAT", 10, 1), log_area("FIDO.TEST", 5, 0)},
               {log_node("2:250/17", 12, 1)}, {log_node("2:250/17", 3, 0), log_node("1:100/1", 4, 0)}},
              "961226",
              {{"out/node-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is December 26, 1996", {}, {0, 0},
                                       {nline("3:45/6", "100.00", 2, "100.00", 1, "", 0)}, {2, 1, 0});
                }}}};
    case 2:
      // The sent column totals 4 + 3 = 7, so the shares are 57.14 and 42.86. A node is listed even
      // when it only received or only sent: 1:100/1 shows 0 received at "0.00".
      return {{},
              {"Sat", "28 Dec 96", {log_area("SYSOP", 7, 2), log_area("MYNET.CHAT", 3, 0), log_area("OTHER", 1, 0)},
               {log_node("5:123/45", 8, 0), log_node("2:250/17", 2, 0)}, {}},
              "961227",
              {{"out/node-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is December 27, 1996",
                                       {aline("FIDO.TEST", "B", 5, 0), aline("MYNET.CHAT", "A", 10, 1)}, {15, 1},
                                       {nline("1:100/1", "0.00", 0, "57.14", 4, "0.00", 0),
                                        nline("2:250/17", "100.00", 12, "42.86", 3, "100.00", 1)},
                                       {12, 7, 1});
                }}}};
    case 3:
      // Nobody was sent anything on the 28th, so the sent percentage is blank in every row. The
      // received shares are 2 and 8 of 10.
      return {{},
              {"Sun", "29 Dec 96", {log_area("FIDO.TEST", "$A", "1")}, {log_node("2:250/17.1", 6, 2)},
               {log_node("5:123/45", 9, 0)}},
              "961228",
              {{"out/node-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is December 28, 1996",
                                       {aline("MYNET.CHAT", "A", 3, 0), aline("OTHER", "?", 1, 0), aline("SYSOP", "C", 7, 2)},
                                       {11, 2},
                                       {nline("2:250/17", "20.00", 2, "", 0, "", 0), nline("5:123/45", "80.00", 8, "", 0, "", 0)},
                                       {10, 0, 0});
                }}}};
    case 4:
      // A Monday log ends the week as well, hence a second report. Its rows use the week counters
      // of state 3: 14 of 33 received is 42.42 %, 5 of 33 is 15.15 %. Shares are rounded one by
      // one and need not add up to 100.00.
      return {{},
              {"Mon", "30 Dec 96", {log_area("MYNET.CHAT", 20, 0), log_area("ZZZ.LAST", 2, 0)},
               {log_node("1:100/1", 5, 1)}, {log_node("2:250/17", 1, 0)}},
              "961229",
              {{"out/node-J.TXT",
                [](C cr) {
                  return period_report(kDaily, cr, "Day is December 29, 1996", {aline("FIDO.TEST", "B", 10, 1)}, {10, 1},
                                       {nline("2:250/17.1", "100.00", 6, "0.00", 0, "100.00", 2),
                                        nline("5:123/45", "0.00", 0, "100.00", 9, "0.00", 0)},
                                       {6, 9, 2});
                }},
               {"out/node-S.TXT", [](C cr) {
                  // OLDIES' week and month began earlier than the others': the
                  // captions open on the earliest start.
                  return period_report(kWeekly, cr, "Week from December 16, 1996 to December 29, 1996",
                                       {aline("FIDO.TEST", "B", 15, 1), aline("MYNET.CHAT", "A", 13, 1),
                                        aline("OTHER", "?", 1, 0), aline("SYSOP", "C", 7, 2)},
                                       {36, 4},
                                       {nline("1:100/1", "0.00", 0, "21.05", 4, "0.00", 0),
                                        nline("2:250/17", "42.42", 14, "15.79", 3, "25.00", 1),
                                        nline("2:250/17.1", "18.18", 6, "0.00", 0, "50.00", 2),
                                        nline("3:45/6", "15.15", 5, "15.79", 3, "25.00", 1),
                                        nline("5:123/45", "24.24", 8, "47.37", 9, "0.00", 0)},
                                       {33, 19, 4});
                }}}};
    case 5:
      // ZZZ.LAST is listed with Z from bit 25 of its mask. The week that began the day before is
      // still running, so the daily report stands alone, and the weekly one from Monday must be
      // found unchanged when the days run in a row.
      return {{},
              {"Tue", "31 Dec 96", {log_area("SYSOP", 4, 0), log_area("MYNET.CHAT", 1, 0)}, {log_node("2:250/17", 7, 0)}, {}},
              "961230",
              {{"out/node-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is December 30, 1996",
                                       {aline("MYNET.CHAT", "A", 20, 0), aline("ZZZ.LAST", "Z", 2, 0)}, {22, 0},
                                       {nline("1:100/1", "100.00", 5, "0.00", 0, "100.00", 1),
                                        nline("2:250/17", "0.00", 0, "100.00", 1, "0.00", 0)},
                                       {5, 1, 1});
                }}}};
    case 6:
      // Month and year end together, on a day that is not a Monday, so there are three reports and
      // no weekly one. The month caption opens on 1 November because that is OLDIES' month start,
      // although OLDIES had no traffic in the period and is not listed.
      return {{},
              {"Wed", "01 Jan 97", {log_area("MYNET.CHAT", 2, 0), log_area("FIDO.TEST", 3, 3)}, {log_node("3:45/6", 1, 0)}, {}},
              "961231",
              {{"out/node-J.TXT",
                [](C cr) {
                  return period_report(kDaily, cr, "Day is December 31, 1996",
                                       {aline("MYNET.CHAT", "A", 1, 0), aline("SYSOP", "C", 4, 0)}, {5, 0},
                                       {nline("2:250/17", "100.00", 7, "", 0, "", 0)}, {7, 0, 0});
                }},
               {"out/node-M.TXT",
                [](C cr) {
                  return period_report(kMonthly, cr, "Month from November 01, 1996 to December 31, 1996",
                                       {aline("FIDO.TEST", "B", 15, 1), aline("MYNET.CHAT", "A", 34, 1),
                                        aline("OTHER", "?", 1, 0), aline("SYSOP", "C", 11, 2), aline("ZZZ.LAST", "Z", 2, 0)},
                                       {63, 4},
                                       {nline("1:100/1", "7.14", 5, "12.50", 4, "20.00", 1),
                                        nline("2:250/17", "30.00", 21, "12.50", 4, "20.00", 1),
                                        nline("2:250/17.1", "8.57", 6, "0.00", 0, "40.00", 2),
                                        nline("3:45/6", "42.86", 30, "46.88", 15, "20.00", 1),
                                        nline("5:123/45", "11.43", 8, "28.13", 9, "0.00", 0)},
                                       {70, 32, 5});
                }},
               {"out/node-A.TXT", [](C cr) {
                  return period_report(kYearly, cr, "Year from January 01, 1996 to December 31, 1996",
                                       {aline("ARCHIVE", "`", 40, 3), aline("FIDO.TEST", "B", 15, 1),
                                        aline("MYNET.CHAT", "A", 34, 1), aline("OLDIES", "?", 6, 0), aline("OTHER", "?", 1, 0),
                                        aline("SYSOP", "C", 11, 2), aline("ZZZ.LAST", "Z", 2, 0)},
                                       {109, 7},
                                       {nline("1:100/1", "1.47", 5, "2.40", 4, "7.14", 1),
                                        nline("2:250/17", "6.18", 21, "2.40", 4, "7.14", 1),
                                        nline("2:250/17.1", "1.76", 6, "0.00", 0, "14.29", 2),
                                        nline("3:45/6", "88.24", 300, "89.82", 150, "71.43", 10),
                                        nline("5:123/45", "2.35", 8, "5.39", 9, "0.00", 0)},
                                       {340, 167, 14});
                }}}};
    default:
      // Requested reports are written before the log is counted: OTHER appears with a total of 1,
      // not 3, and 28/12/1996 as its last date. Seen from January 1997, ARCHIVE (November) is 2
      // months silent and gets the months mark; OLDIES (January 1996) is 12 months silent and gets
      // the years mark. The daily report follows because the log also starts a new day.
      return {{"/GENERAL", "/DERNIER"},
              {"Thu", "02 Jan 97", {log_area("OTHER", 2, 1)}, {}, {}},
              "970101",
              {{"out/node-T.TXT",
                [](C cr) {
                  return period_report(kTotal, cr, "Interval from January 01, 1901 to January 01, 1997",
                                       {aline("ARCHIVE", "`", 140, 9), aline("FIDO.TEST", "B", 18, 4),
                                        aline("MYNET.CHAT", "A", 36, 1), aline("OLDIES", "?", 60, 1), aline("OTHER", "?", 1, 0),
                                        aline("SYSOP", "C", 11, 2), aline("ZZZ.LAST", "Z", 2, 0)},
                                       {268, 17},
                                       {nline("1:100/1", "0.48", 5, "0.77", 4, "4.17", 1),
                                        nline("2:250/17", "2.02", 21, "0.77", 4, "4.17", 1),
                                        nline("2:250/17.1", "0.58", 6, "0.00", 0, "8.33", 2),
                                        nline("3:45/6", "96.16", 1001, "96.71", 500, "83.33", 20),
                                        nline("5:123/45", "0.77", 8, "1.74", 9, "0.00", 0)},
                                       {1041, 517, 24});
                }},
               {"out/node-D.TXT",
                [](C cr) {
                  return last_posted_report(
                      cr, {dline("ARCHIVE", "15/11/1996", kMonthsMark), dline("FIDO.TEST", "01/01/1997", kNoMark),
                           dline("MYNET.CHAT", "01/01/1997", kNoMark), dline("OLDIES", "02/01/1996", kYearsMark),
                           dline("OTHER", "28/12/1996", kNoMark), dline("SYSOP", "31/12/1996", kNoMark),
                           dline("ZZZ.LAST", "30/12/1996", kNoMark)});
                }},
               {"out/node-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is January 01, 1997",
                                       {aline("FIDO.TEST", "B", 3, 3), aline("MYNET.CHAT", "A", 2, 0)}, {5, 3},
                                       {nline("3:45/6", "100.00", 1, "", 0, "", 0)}, {1, 0, 0});
                }}}};
  }
}

// Indexed by the day's number. Entry 0 is blank because set_up_week supplies 961226 for the
// starting state.
const char* const kAfterDay[] = {"", "961227", "961228", "961229", "961230", "961231", "970101", "970102"};

// Writes the directory as the run of day number `state` leaves it, apart from the reports. The
// configuration's day has to match the statistics, since it decides whether the next log starts a
// new day.
void set_up_week(NodeDir& dir, int state) {
  dir.write("areas.dat", kWeekAreas);
  // Gives the directory for the reports a file of its own, which must also come through each run
  // unchanged.
  dir.write("out/README", "reports go here\r\n");
  dir.write("kelvaron.cfg", week_cfg(state == 0 ? "961226" : kAfterDay[state]));
  const State s = week_state(state);
  dir.write("confs.dat", file_of(s.confs));
  dir.write("nodes.dat", file_of(s.nodes));
}

// Expects the directory to hold the state of day - 1, whether set up by hand or left there by the
// previous run; both tests of the week go through here and so share one set of expectations.
void run_week_day(NodeDir& dir, int day) {
  SCOPED_TRACE("day " + std::to_string(day));
  const WeekDay w = week_day(day);
  Expected e;
  e.cfg = week_cfg(kAfterDay[day]);
  const State s = week_state(day);
  e.confs = s.confs;
  e.nodes = s.nodes;
  e.reports = w.reports;
  run_and_check(dir, w.args, w.log, e);
}

// Each day from the hand-built state of the day before.
class AcceptanceWeek : public ::testing::TestWithParam<int> {};

// Starting from a hand-built state keeps the days independent: an error on Saturday does not make
// Sunday to Thursday fail as well.
TEST_P(AcceptanceWeek, DayFromTheStateBefore) {
  NodeDir dir;
  set_up_week(dir, GetParam() - 1);
  run_week_day(dir, GetParam());
}

// Indexed by the test parameter, which starts at 1, so entry 0 is a placeholder. GoogleTest
// accepts only letters, digits and underscores in these names.
const char* const kDayNames[] = {"", "Fri27Daily", "Sat28Daily", "Sun29Daily", "Mon30DailyWeekly", "Tue31Daily",
                                 "Wed01DailyMonthlyYearly", "Thu02GeneralDernierDaily"};
std::string day_name(const ::testing::TestParamInfo<int>& info) { return kDayNames[info.param]; }

// Range leaves out its upper bound, so the parameters are 1 to 7.
INSTANTIATE_TEST_SUITE_P(Days, AcceptanceWeek, ::testing::Range(1, 8), day_name);

// The whole week in one node directory, each run on what the last one left.
TEST(AcceptanceWeekChained, SevenRunsInARow) {
  // Covers what the separate days cannot: that the program's own output is valid input for the
  // next day, and that reports of earlier days stay as they were, for instance Monday's weekly
  // report on the days after it.
  NodeDir dir;
  set_up_week(dir, 0);
  for (int day = 1; day <= 7; ++day) run_week_day(dir, day);
}

// ===========================================================================
// The century window: a log of the year 00 after one of 99 is a new day; the
// captions print four-digit years and the week test orders across 1999/2000.

const std::string kCenturyAreas = area_file({{"CENT.A", 1}, {"CENT.B", 2}});
std::string century_cfg(const std::string& day) { return "FIC=c\r\nFMAIL=areas.dat\r\n" + day + "\r\n"; }

// State 0 is Friday 31 December 1999; states 1 to 3 follow the runs of 1, 2 and 3 January 2000.
State century_state(int n) {
  switch (n) {
    case 0:
      return {{{"CENT.A", {4, 0, 9, 1, 30, 2, 200, 5, 900, 9}, {"991227", "991201", "990101", "980101", "991231"}},
               {"CENT.B", {0, 0, 0, 0, 0, 0, 12, 1, 50, 2}, {"991227", "991201", "990101", "970101", "990615"}}},
              {{"2:2/2", {3, 0, 8, 0, 20, 1, 100, 2, 300, 4, 1, 2, 5, 50, 70}, {"991227", "991201", "990101", "950101", "991231"}}}};
    case 1:
      // The month and year restart on the Saturday but the week does not: CENT.A goes from 9 to 14
      // messages in the week and to 5 in the month and the year. CENT.B is silent, yet its month
      // and year starts move too, while its last_day stays at 990615.
      return {{{"CENT.A", {5, 1, 14, 2, 5, 1, 5, 1, 905, 10}, {"991227", "000101", "000101", "980101", "000101"}},
               {"CENT.B", {0, 0, 0, 0, 0, 0, 0, 0, 50, 2}, {"991227", "000101", "000101", "970101", "990615"}}},
              {{"2:2/2", {2, 0, 10, 0, 2, 0, 2, 0, 302, 4, 0, 2, 0, 0, 70}, {"991227", "000101", "000101", "950101", "000101"}}}};
    case 2:
      return {{{"CENT.A", {0, 0, 14, 2, 5, 1, 5, 1, 905, 10}, {"991227", "000101", "000101", "980101", "000101"}},
               {"CENT.B", {7, 0, 7, 0, 7, 0, 7, 0, 57, 2}, {"991227", "000101", "000101", "970101", "000102"}}},
              {{"2:2/2", {0, 0, 10, 0, 2, 0, 2, 0, 302, 4, 3, 5, 3, 3, 73}, {"991227", "000101", "000101", "950101", "000102"}}}};
    default:
      // Monday ends the week begun on 27 December: the week counters restart, the week start
      // becomes 000103, and the month goes on from 5 to 6 for CENT.A.
      return {{{"CENT.A", {1, 0, 1, 0, 6, 1, 6, 1, 906, 10}, {"000103", "000101", "000101", "980101", "000103"}},
               {"CENT.B", {0, 0, 0, 0, 7, 0, 7, 0, 57, 2}, {"000103", "000101", "000101", "970101", "000102"}}},
              {{"2:2/2", {0, 0, 0, 0, 2, 0, 2, 0, 302, 4, 0, 0, 3, 3, 73}, {"000103", "000101", "000101", "950101", "000102"}}}};
  }
}

// Indexed by state number, entry 0 included, so one index serves the configuration and the
// statistics alike.
const char* const kCenturyDay[] = {"991231", "000101", "000102", "000103"};

// Here n is the number of the run, 1 to 3, and the directory must hold century_state(n - 1). The
// reports below are drawn from that earlier state, the files checked afterwards from state n.
void run_century_step(NodeDir& dir, int n) {
  SCOPED_TRACE("century run " + std::to_string(n));
  using C = const std::string&;
  Log log;
  std::map<std::string, ReportLines> reports;
  // Year 00 has to count as later than 99; compared as plain text, 000101 would come before 991231
  // and the run would report nothing. CENT.B had traffic earlier in 1999 only, so it appears in
  // the yearly report alone.
  if (n == 1) {
    log = {"Sat", "01 Jan 00", {log_area("CENT.A", 5, 1)}, {log_node("2:2/2", 2, 0)}, {}};
    reports = {{"c-J.TXT",
                [](C cr) {
                  return period_report(kDaily, cr, "Day is December 31, 1999", {aline("CENT.A", "A", 4, 0)}, {4, 0},
                                       {nline("2:2/2", "100.00", 3, "100.00", 1, "", 0)}, {3, 1, 0});
                }},
               {"c-M.TXT",
                [](C cr) {
                  return period_report(kMonthly, cr, "Month from December 01, 1999 to December 31, 1999",
                                       {aline("CENT.A", "A", 30, 2)}, {30, 2},
                                       {nline("2:2/2", "100.00", 20, "100.00", 5, "100.00", 1)}, {20, 5, 1});
                }},
               {"c-A.TXT", [](C cr) {
                  return period_report(kYearly, cr, "Year from January 01, 1999 to December 31, 1999",
                                       {aline("CENT.A", "A", 200, 5), aline("CENT.B", "B", 12, 1)}, {212, 6},
                                       {nline("2:2/2", "100.00", 100, "100.00", 50, "100.00", 2)}, {100, 50, 2});
                }}};
  } else if (n == 2) {
    log = {"Sun", "02 Jan 00", {log_area("CENT.B", 7, 0)}, {}, {log_node("2:2/2", 3, 0)}};
    reports = {{"c-J.TXT", [](C cr) {
                  return period_report(kDaily, cr, "Day is January 01, 2000", {aline("CENT.A", "A", 5, 1)}, {5, 1},
                                       {nline("2:2/2", "100.00", 2, "", 0, "", 0)}, {2, 0, 0});
                }}};
  } else {
    // The caption runs from 27 December 1999 to 2 January 2000 and so shows both centuries.
    // CENT.A's 14 messages are 9 from before the new year and 5 from the first of January.
    log = {"Mon", "03 Jan 00", {log_area("CENT.A", 1, 0)}, {}, {}};
    reports = {{"c-J.TXT",
                [](C cr) {
                  return period_report(kDaily, cr, "Day is January 02, 2000", {aline("CENT.B", "B", 7, 0)}, {7, 0},
                                       {nline("2:2/2", "", 0, "100.00", 3, "", 0)}, {0, 3, 0});
                }},
               {"c-S.TXT", [](C cr) {
                  return period_report(kWeekly, cr, "Week from December 27, 1999 to January 02, 2000",
                                       {aline("CENT.A", "A", 14, 2), aline("CENT.B", "B", 7, 0)}, {21, 2},
                                       {nline("2:2/2", "100.00", 10, "100.00", 5, "", 0)}, {10, 5, 0});
                }}};
  }
  Expected e;
  e.cfg = century_cfg(kCenturyDay[n]);
  const State s = century_state(n);
  e.confs = s.confs;
  e.nodes = s.nodes;
  e.reports = reports;
  run_and_check(dir, {}, log, e);
}

// The directory as run number `state` leaves it, without the reports, so that each run can also be
// tested alone.
void set_up_century(NodeDir& dir, int state) {
  dir.write("areas.dat", kCenturyAreas);
  dir.write("kelvaron.cfg", century_cfg(kCenturyDay[state]));
  const State s = century_state(state);
  dir.write("confs.dat", file_of(s.confs));
  dir.write("nodes.dat", file_of(s.nodes));
}

TEST(AcceptanceCentury, Sat01Jan00AfterFri31Dec99IsANewDayWithMonthAndYearReports) {
  NodeDir dir;
  set_up_century(dir, 0);
  run_century_step(dir, 1);
}

TEST(AcceptanceCentury, Sun02Jan00DailyReportOfTheYear2000) {
  NodeDir dir;
  set_up_century(dir, 1);
  run_century_step(dir, 2);
}

TEST(AcceptanceCentury, Mon03Jan00WeekReportSpansTheCentury) {
  NodeDir dir;
  set_up_century(dir, 2);
  run_century_step(dir, 3);
}

TEST(AcceptanceCentury, ThreeRunsInARow) {
  NodeDir dir;
  set_up_century(dir, 0);
  for (int n = 1; n <= 3; ++n) run_century_step(dir, n);
}

// ===========================================================================
// Exclusions. Every record had all its traffic on 10 March 1997 (last_day),
// each period counting the same figures, so the daily and the total report
// list the same records.
//
// Groups: ALPHA A, BETA B, DELTA "?" (mask 0), GAMMA "?" (not listed),
// alpha C. Nodes in key order: 100/5 (no zone), 1:1/1, 2:2/2, 12:1/1.

struct Traffic {
  std::string name;
  // The expected letter, written down by hand next to the name instead of being worked out from
  // the mask, so that the mask decoding is really tested.
  std::string grp;
  int msgs, dupes;
};
struct NodeTraffic {
  std::string addr;
  int received, sent, dupes;
};
// Kept in byte order, capitals before small letters, because excl_confs writes the records in this
// order and the reports list them in it. Tests address entries by index: 0 is ALPHA, 1 BETA, 2
// DELTA.
const std::vector<Traffic> kExclAreas = {
    {"ALPHA", "A", 10, 1}, {"BETA", "B", 20, 2}, {"DELTA", "?", 5, 0}, {"GAMMA", "?", 30, 3}, {"alpha", "C", 40, 4}};
// Zone 12 comes after zone 2 although "12" is the smaller text, and the address without a zone
// comes first.
const std::vector<NodeTraffic> kExclNodes = {
    {"100/5", 10, 0, 0}, {"1:1/1", 20, 5, 1}, {"2:2/2", 30, 10, 2}, {"12:1/1", 40, 5, 1}};
// Deliberately in another order than the statistics, and without GAMMA. DELTA is listed with mask
// 0, so the two ways to arrive at "?" are both present.
const std::string kExclAreaFile = area_file({{"ALPHA", 1}, {"BETA", 2}, {"alpha", 4}, {"DELTA", 0}});
const std::string kExclCfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n";

// The day's figures are parameters of their own so that the same helper builds the record before
// the reset (the day equal to the other periods) and after it (the day at 0).
Conf excl_conf(const Traffic& t, int day_msgs, int day_dupes) {
  return {t.name, {day_msgs, day_dupes, t.msgs, t.dupes, t.msgs, t.dupes, t.msgs, t.dupes, t.msgs, t.dupes}, all5("970310")};
}
// Clearing the day touches three places: received and duplicates at the front, and the sent figure
// at index 10, after the ten received and duplicate counters.
Node excl_node(const NodeTraffic& t, bool day_cleared) {
  const int r = day_cleared ? 0 : t.received;
  const int d = day_cleared ? 0 : t.dupes;
  const int s = day_cleared ? 0 : t.sent;
  return {t.addr,
          {r, d, t.received, t.dupes, t.received, t.dupes, t.received, t.dupes, t.received, t.dupes, s, t.sent, t.sent, t.sent, t.sent},
          all5("970310")};
}
std::vector<Conf> excl_confs() {
  std::vector<Conf> v;
  for (const auto& t : kExclAreas) v.push_back(excl_conf(t, t.msgs, t.dupes));
  return v;
}
std::vector<Node> excl_nodes() {
  std::vector<Node> v;
  for (const auto& t : kExclNodes) v.push_back(excl_node(t, false));
  return v;
}
// The common starting point of many tests below. A test that needs something else overwrites or
// removes single files afterwards, which has to happen before the snapshot or the run.
void set_up_exclusions(NodeDir& dir) {
  dir.write("areas.dat", kExclAreaFile);
  dir.write("kelvaron.cfg", kExclCfg);
  dir.write("confs.dat", file_of(excl_confs()));
  dir.write("nodes.dat", file_of(excl_nodes()));
}

// The report over the records whose names are kept, percentages of the kept
// nodes' totals.
std::vector<std::string> excl_report(const Kind& k, const std::string& credits, const std::string& caption,
                                     const std::set<std::string>& areas, const std::set<std::string>& nodes) {
  // One figure per record serves each report kind, since the records hold the same counts in every
  // period.
  std::vector<std::string> al, nl;
  Totals at{0, 0};
  NodeTotals nt{0, 0, 0};
  for (const auto& t : kExclAreas) {
    if (!areas.count(t.name)) continue;
    al.push_back(aline(t.name, t.grp, t.msgs, t.dupes));
    at.msgs += t.msgs;
    at.dupes += t.dupes;
  }
  // The nodes take two passes: the percentages refer to the totals of the listed nodes, which are
  // complete only after the first pass. Leaving out 2:2/2, for example, raises 12:1/1's received
  // share from 40 to 57.14 %.
  for (const auto& t : kExclNodes) {
    if (!nodes.count(t.addr)) continue;
    nt.received += t.received;
    nt.sent += t.sent;
    nt.dupes += t.dupes;
  }
  // An empty text stands for a column that totals 0; this test also keeps pct from dividing by 0.
  const auto p = [](long long c, long long t) { return t == 0 ? std::string() : pct(c, t); };
  for (const auto& t : kExclNodes) {
    if (!nodes.count(t.addr)) continue;
    nl.push_back(nline(t.addr, p(t.received, nt.received), t.received, p(t.sent, nt.sent), t.sent, p(t.dupes, nt.dupes), t.dupes));
  }
  return period_report(k, credits, caption, al, at, nl, nt);
}

const std::set<std::string> kAllAreas = {"ALPHA", "BETA", "DELTA", "GAMMA", "alpha"};
const std::set<std::string> kAllNodes = {"100/5", "1:1/1", "2:2/2", "12:1/1"};

struct ExclusionCase {
  std::vector<std::string> args;
  std::set<std::string> areas;  // listed
  std::set<std::string> nodes;  // listed
};

// "/GENERAL" without a summary log: the total report, statistics untouched, 255.
TEST(AcceptanceExclusions, TotalReportLeavesOutTheNamedGroupsAndZones) {
  // Capital letters and "?" name groups; commas and small letters have no effect. A zone is left
  // out when its number and colon occur anywhere in the text: "12:" also contains "2:", and "101:"
  // contains "1:", so those cases lose zones 2 and 1 as well. The address without a zone stays
  // listed in each case.
  const std::vector<ExclusionCase> cases = {
      {{"/NO:AB2:", "/GENERAL"}, {"DELTA", "GAMMA", "alpha"}, {"100/5", "1:1/1", "12:1/1"}},
      {{"/NO:A,B", "/GENERAL"}, {"DELTA", "GAMMA", "alpha"}, kAllNodes},
      {{"/NO:ab", "/GENERAL"}, kAllAreas, kAllNodes},
      {{"/NO:12:", "/GENERAL"}, kAllAreas, {"100/5", "1:1/1"}},
      {{"/NO:?", "/GENERAL"}, {"ALPHA", "BETA", "alpha"}, kAllNodes},
      {{"/NO:", "/GENERAL"}, kAllAreas, kAllNodes},
      {{"/NO:101:", "/GENERAL"}, kAllAreas, {"100/5", "2:2/2", "12:1/1"}},
      {{"/GENERAL", "/NO:C?1:"}, {"ALPHA", "BETA"}, {"100/5", "2:2/2", "12:1/1"}},
      {{"/NO:?ABC2:74:101:", "/GENERAL"}, {}, {"100/5", "12:1/1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    // Capturing by reference is sound here because the function is called inside run_and_check,
    // while c is still the current case.
    e.reports = {{"rep-T.TXT", [&](const std::string& cr) {
                    return excl_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997", c.areas, c.nodes);
                  }}};
    run_and_check(dir, c.args, std::nullopt, e);
  }
}

// On a new day the run's own daily report applies the exclusions too, and the
// reset still clears the excluded records' day counters.
TEST(AcceptanceExclusions, NewDayReportsApplyThemAndTheResetStillClearsEverything) {
  // A later "/NO:" replaces an earlier one instead of adding to it: after "/NO:A" and "/NO:B" the
  // area of group A is listed again and only BETA is missing.
  const std::vector<ExclusionCase> cases = {
      {{"/NO:A", "/NO:B"}, {"ALPHA", "DELTA", "GAMMA", "alpha"}, kAllNodes},
      {{"/NO:C2:"}, {"ALPHA", "BETA", "DELTA", "GAMMA"}, {"100/5", "1:1/1", "12:1/1"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970311\r\n";
    std::vector<Conf> confs;
    for (const auto& t : kExclAreas) confs.push_back(excl_conf(t, 0, 0));
    // Index 4 lies between GAMMA and alpha, because capital N sorts before small a. NEWAREA does
    // not occur in the report, which is written before the log is counted.
    confs.insert(confs.begin() + 4, Conf{"NEWAREA", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5("970311")});
    e.confs = confs;
    std::vector<Node> nodes;
    for (const auto& t : kExclNodes) nodes.push_back(excl_node(t, true));
    e.nodes = nodes;
    e.reports = {{"rep-J.TXT", [&](const std::string& cr) {
                    return excl_report(kDaily, cr, "Day is March 10, 1997", c.areas, c.nodes);
                  }}};
    run_and_check(dir, c.args, Log{"Tue", "11 Mar 97", {log_area("NEWAREA", 1, 0)}, {}, {}}, e);
  }
}

// ===========================================================================
// Requested reports: written without touching the statistics.

TEST(AcceptanceRequested, JourWithoutALogWritesTheDailyReportAndChangesNothing) {
  // With no statistics set in the expectation, run_and_check demands that both files keep their
  // bytes, day counters included, and that no summary.log is left behind.
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  e.exit_code = 255;
  e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes);
                }}};
  run_and_check(dir, {"/JOUR"}, std::nullopt, e);
}

// With a real log on a new day the daily report is written twice: first on
// request, then by the run itself, with the same figures; then the day is
// cleared and the log counted.
TEST(AcceptanceRequested, JourWithALogOnANewDay) {
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970311\r\n";
  std::vector<Conf> confs;
  for (const auto& t : kExclAreas) confs.push_back(excl_conf(t, 0, 0));
  // The reset comes before the count: the day shows the log's 3 and 1 alone, the longer periods 10
  // + 3 = 13 and 1 + 1 = 2. Only last_day takes the new day.
  confs[0] = {"ALPHA", {3, 1, 13, 2, 13, 2, 13, 2, 13, 2}, {"970310", "970310", "970310", "970310", "970311"}};
  e.confs = confs;
  std::vector<Node> nodes;
  for (const auto& t : kExclNodes) nodes.push_back(excl_node(t, true));
  e.nodes = nodes;
  // ALPHA must still appear with 10 messages. Had the log been counted before either writing of
  // the report, it would show other figures.
  e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes);
                }}};
  run_and_check(dir, {"/JOUR"}, Log{"Tue", "11 Mar 97", {log_area("ALPHA", 3, 1)}, {}, {}}, e);
}

// On a day that is not new, "/JOUR" reports the day as it stands (last_day),
// then the log is added on top without any reset.
TEST(AcceptanceRequested, JourWithALogOfTheSameDay) {
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  std::vector<Conf> confs = excl_confs();
  // Nothing is cleared, so the day also goes from 20 to 22. The report shows 20, as it is written
  // first, and the configuration is not listed as changed because the day stays 970310.
  confs[1] = {"BETA", {22, 2, 22, 2, 22, 2, 22, 2, 22, 2}, all5("970310")};
  e.confs = confs;
  e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes);
                }}};
  run_and_check(dir, {"/JOUR"}, Log{"Mon", "10 Mar 97", {log_area("BETA", 2, 0)}, {}, {}}, e);
}

// The month caption starts on 10 March rather than on the first: the captions open on the start
// date stored in the records, and here that is the day of their traffic.
TEST(AcceptanceRequested, JourAndMoisInEitherOrderWithoutALog) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/JOUR", "/MOIS"}, std::vector<std::string>{"/MOIS", "/JOUR"}}) {
    SCOPED_TRACE(args[0]);
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    e.reports = {{"rep-J.TXT",
                  [](const std::string& cr) { return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes); }},
                 {"rep-M.TXT", [](const std::string& cr) {
                    return excl_report(kMonthly, cr, "Month from March 10, 1997 to March 10, 1997", kAllAreas, kAllNodes);
                  }}};
    run_and_check(dir, args, std::nullopt, e);
  }
}

TEST(AcceptanceRequested, AnWithAnExclusionWithoutALog) {
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  e.exit_code = 255;
  // "/NO:1:B" mixes a zone with a group letter after it. Zone 12 stays listed because "12:" does
  // not occur in the text, and the node percentages are shares of the three remaining nodes.
  e.reports = {{"rep-A.TXT", [](const std::string& cr) {
                  return excl_report(kYearly, cr, "Year from March 10, 1997 to March 10, 1997", {"ALPHA", "DELTA", "GAMMA", "alpha"},
                                     {"100/5", "2:2/2", "12:1/1"});
                }}};
  run_and_check(dir, {"/NO:1:B", "/AN"}, std::nullopt, e);
}

// With no area record the week caption runs from last_day to last_day; the
// missing statistics files are created empty.
TEST(AcceptanceRequested, SemaineOnEmptyStatistics) {
  NodeDir dir;
  dir.write("areas.dat", kExclAreaFile);
  dir.write("kelvaron.cfg", kExclCfg);
  Expected e;
  e.exit_code = 255;
  // An empty vector, unlike an unset one, makes the two files part of the expected names, so the
  // run must create them with 0 bytes.
  e.confs = std::vector<Conf>{};
  e.nodes = std::vector<Node>{};
  e.reports = {{"rep-S.TXT", [](const std::string& cr) {
                  return period_report(kWeekly, cr, "Week from March 10, 1997 to March 10, 1997", {}, {0, 0}, {}, {0, 0, 0});
                }}};
  run_and_check(dir, {"/SEMAINE"}, std::nullopt, e);
}

// ===========================================================================
// Last-posted-date report: calendar months of silence, four-digit years, the
// last record listed, the group rule applied.

const std::string kLongName = "LONG" + rep('X', 46);  // 50 characters

// Ten areas that differ in name and last_day alone, in byte order. Their counters and other dates
// are the same throughout, so a difference in the marks can come from nothing but last_day.
std::vector<Conf> silence_confs() {
  const auto rec = [](const std::string& name, const std::string& fin) {
    return Conf{name, {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, {"261012", "261001", "260101", "900101", fin}};
  };
  return {rec("A1.SAME.MONTH", "261012"), rec("A2.LAST.MONTH", "260915"), rec("A3.TWO.MONTHS", "260815"),
          rec("A4.ELEVEN", "251115"),     rec("A5.TWELVE", "251015"),     rec("A6.FUTURE", "261101"),
          rec("A7.CENTURY", "991215"),    rec("A8.GROUP.B", "261014"),    rec(kLongName, "261001"),
          rec("ZZ.LAST", "240101")};
}
// ZZ.LAST is missing on purpose and belongs to group "?", which one of the cases below leaves out.
const std::string kSilenceAreaFile = area_file({{"A1.SAME.MONTH", 1},
                                                {"A2.LAST.MONTH", 1},
                                                {"A3.TWO.MONTHS", 1},
                                                {"A4.ELEVEN", 1},
                                                {"A5.TWELVE", 1},
                                                {"A6.FUTURE", 1},
                                                {"A7.CENTURY", 1},
                                                {"A8.GROUP.B", 2},
                                                {kLongName, 1}});

std::vector<std::string> silence_lines(const std::string& exclusions) {
  // Seen from October 2026, silence is year difference times 12 plus month difference: September
  // gives 1 (no mark), August 2 and November 2025 11 (months), October 2025 12 (years). December
  // 1999 gives 27 * 12 - 2 = 322. The area dated November 2026 lies ahead, gives -1 and stays
  // unmarked.
  const std::vector<std::tuple<std::string, std::string, std::string, std::string>> all = {
      {"A1.SAME.MONTH", "12/10/2026", kNoMark, "A"},   {"A2.LAST.MONTH", "15/09/2026", kNoMark, "A"},
      {"A3.TWO.MONTHS", "15/08/2026", kMonthsMark, "A"}, {"A4.ELEVEN", "15/11/2025", kMonthsMark, "A"},
      {"A5.TWELVE", "15/10/2025", kYearsMark, "A"},     {"A6.FUTURE", "01/11/2026", kNoMark, "A"},
      {"A7.CENTURY", "15/12/1999", kYearsMark, "A"},    {"A8.GROUP.B", "14/10/2026", kNoMark, "B"},
      {kLongName, "01/10/2026", kNoMark, "A"},           {"ZZ.LAST", "01/01/2024", kYearsMark, "?"}};
  std::vector<std::string> out;
  for (const auto& [name, date, mark, grp] : all)
    if (exclusions.find(grp) == std::string::npos) out.push_back(dline(name, date, mark));
  return out;
}

TEST(AcceptanceLastPosted, MarksCountCalendarMonthsWithFourDigitYears) {
  // The second part of a case holds the group letters to drop from the expected lines. An empty
  // text drops nothing, since no letter is found in it.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"/DERNIER"}, ""}, {{"/NO:B", "/DERNIER"}, "B"}, {{"/DERNIER", "/NO:?"}, "?"}};
  for (const auto& [args, exclusions] : cases) {
    SCOPED_TRACE(args[0]);
    NodeDir dir;
    dir.write("areas.dat", kSilenceAreaFile);
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n261015\r\n");
    dir.write("confs.dat", file_of(silence_confs()));
    dir.write("nodes.dat", "");
    Expected e;
    // The log (the same day as last_day) is counted after the report.
    std::vector<Conf> after = silence_confs();
    after[0].c = {1, 0, 1, 0, 1, 0, 1, 0, 1, 0};
    // A log line with counts of 0 still moves last_day. The report shows 12/10/2026 for this area
    // all the same, because it is written before the log is counted.
    after[0].d[4] = "261015";
    e.confs = after;
    // A structured binding cannot be captured by a lambda in C++17, hence the named copy.
    const std::string excluded = exclusions;
    e.reports = {{"rep-D.TXT", [=](const std::string& cr) { return last_posted_report(cr, silence_lines(excluded)); }}};
    run_and_check(dir, args, Log{"Thu", "15 Oct 26", {log_area("A1.SAME.MONTH", 0, 0)}, {}, {}}, e);
  }
}

// Two days apart, but one calendar month: December to January counts 1 and gets no mark, even from
// 1 December. 30 November counts 2 and is marked, so the days of the month play no part.
TEST(AcceptanceLastPosted, ThirtyFirstOfDecemberIsNotMonthsOfSilenceOnTheSecondOfJanuary) {
  NodeDir dir;
  dir.write("areas.dat", area_file({{"Y1.DEC31", 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n270102\r\n");
  const auto rec = [](const std::string& name, const std::string& fin) {
    return Conf{name, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {fin, fin, fin, fin, fin}};
  };
  dir.write("confs.dat", file_of(std::vector<Conf>{rec("Y1.DEC31", "261231"), rec("Y2.DEC01", "261201"), rec("Y3.NOV30", "261130")}));
  Expected e;
  e.confs = std::vector<Conf>{rec("Y1.DEC31", "261231"), rec("Y2.DEC01", "261201"), rec("Y3.NOV30", "261130")};
  // The third area is the one in the log; its date moves after the report has shown it as silent
  // since 30/11/2026.
  e.confs->at(2).d[4] = "270102";
  e.nodes = std::vector<Node>{};
  e.reports = {{"rep-D.TXT", [](const std::string& cr) {
                  return last_posted_report(cr, {dline("Y1.DEC31", "31/12/2026", kNoMark), dline("Y2.DEC01", "01/12/2026", kNoMark),
                                                 dline("Y3.NOV30", "30/11/2026", kMonthsMark)});
                }}};
  run_and_check(dir, {"/DERNIER"}, Log{"Sat", "02 Jan 27", {log_area("Y3.NOV30", 0, 0)}, {}, {}}, e);
}

// Without a summary log, today stands for the day: the placeholder is built
// from the system's date.
TEST(AcceptanceLastPosted, WithoutALogTodayIsTheSystemDate) {
  // The expected texts are worked out from the same local clock the program reads. tm_mon counts
  // from 0 and tm_year from 1900, so 5 March 2026 becomes "260305" for the record and "05/03/2026"
  // for the report.
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char today[7];
  std::snprintf(today, sizeof today, "%02d%02d%02d", tm.tm_year % 100, tm.tm_mon + 1, tm.tm_mday);
  char shown[11];
  std::snprintf(shown, sizeof shown, "%02d/%02d/%04d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900);

  NodeDir dir;
  dir.write("areas.dat", area_file({{"NOW", 1}}));
  // The configuration's day equals OLD's last_day. If that day were taken as today, OLD would be
  // silent for 0 months and carry no mark, so the years mark shows that the system's date is used.
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n991215\r\n");
  dir.write("confs.dat", file_of(std::vector<Conf>{{"NOW", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5(today)},
                                                   {"OLD", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("991215")}}));
  dir.write("nodes.dat", "");
  Expected e;
  e.exit_code = 255;
  const std::string shown_s = shown;
  e.reports = {{"rep-D.TXT", [&](const std::string& cr) {
                  return last_posted_report(cr, {dline("NOW", shown_s, kNoMark), dline("OLD", "15/12/1999", kYearsMark)});
                }}};
  run_and_check(dir, {"/DERNIER"}, std::nullopt, e);
}

// ===========================================================================
// The help, and where "/?" counts.

TEST(AcceptanceHelp, HelpIsPrintedAfterTheBannerAndNothingElseIsDone) {
  // The second and third cases add an option that would write a report or delete the statistics,
  // to show that the help ends the run before anything else is looked at.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"/?"}, std::vector<std::string>{"/?", "/JOUR"},
                                               std::vector<std::string>{"/?", "/PURGE"}}) {
    SCOPED_TRACE(args.back());
    NodeDir dir;
    set_up_exclusions(dir);
    // A log that would start a new day is lying ready, and it must still be there, uncounted,
    // after the help.
    dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area("ALPHA", 3, 1)}, {}, {}}));
    const auto before = dir.snapshot();
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.exit_code, 100);
    expect_console(r, kHelp);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

TEST(AcceptanceHelp, HelpNeedsNoNodeDirectoryFiles) {
  NodeDir dir;
  const RunResult r = dir.run({"/?"});
  EXPECT_EQ(r.exit_code, 100);
  expect_console(r, kHelp);
  EXPECT_TRUE(dir.snapshot().empty());
}

// "/?" as the second argument, or as a third, is not looked at.
TEST(AcceptanceHelp, HelpOnlyCountsAsTheFirstArgument) {
  {
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                    return excl_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997", kAllAreas, kAllNodes);
                  }}};
    run_and_check(dir, {"/GENERAL", "/?"}, std::nullopt, e);
  }
  {
    // "/NO:?" contains a question mark but is an exclusion, not a request for help: it leaves out
    // DELTA and GAMMA, and the "/?" in third place changes nothing.
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                    return excl_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997", {"ALPHA", "BETA", "alpha"},
                                       kAllNodes);
                  }}};
    run_and_check(dir, {"/NO:?", "/GENERAL", "/?"}, std::nullopt, e);
  }
}

// ===========================================================================
// Options that match nothing, and the plain exit codes around them.

TEST(AcceptanceCommandLine, UnknownAndLowerCaseOptionsAreIgnored) {
  // Options are matched in capitals, so neither report is written. The exit code is the same 255
  // as for any run here without a log to count.
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  e.exit_code = 255;
  run_and_check(dir, {"/jour", "/general"}, std::nullopt, e);
}

TEST(AcceptanceCommandLine, TriThenPurgeWithoutALog) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.remove("confs.dat");
  dir.remove("nodes.dat");
  // Two areas out of order.
  dir.write("confs.dat", file_of(std::vector<Conf>{{"ZOO", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")},
                                                   {"BOOKS", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")}}));
  dir.write("nodes.dat", file_of(std::vector<Node>{}));
  {
    // "/TRI" runs alone first, because after the combined run below nothing is left in which the
    // sorted order could be seen.
    const auto before = dir.snapshot();
    const RunResult r = dir.run({"/TRI"});
    EXPECT_EQ(r.exit_code, 255);
    expect_console(r);
    expect_confs(dir.read("confs.dat"), {{"BOOKS", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")},
                                         {"ZOO", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")}});
    EXPECT_EQ(dir.read("kelvaron.cfg"), before.at("kelvaron.cfg"));
  }
  const RunResult r = dir.run({"/TRI", "/PURGE"});
  EXPECT_EQ(r.exit_code, 255);
  expect_console(r);
  // The files must be gone, not emptied, and the sorted records must not be written back after the
  // deletion.
  EXPECT_FALSE(dir.exists("confs.dat"));
  EXPECT_FALSE(dir.exists("nodes.dat"));
  EXPECT_TRUE(dir.exists("kelvaron.cfg"));
}


// ===========================================================================
// Period ends other than the week scenario's.

// A month end inside a year: November to a Sunday 1 December.
TEST(AcceptancePeriods, MonthEndWithinAYearWritesDailyAndMonthlyOnly) {
  NodeDir dir;
  dir.write("areas.dat", area_file({{"M.AREA", 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n961130\r\n");
  // 30 November 1996 is a Saturday in a week that began on 25 November. The Sunday log therefore
  // ends the day and the month but neither the week nor the year.
  const Dates d{"961125", "961101", "960101", "950101", "961130"};
  dir.write("confs.dat", file_of(std::vector<Conf>{{"M.AREA", {2, 0, 5, 1, 40, 4, 100, 10, 300, 30}, d}}));
  dir.write("nodes.dat", file_of(std::vector<Node>{{"1:1/1", {1, 0, 2, 0, 10, 1, 50, 5, 90, 9, 3, 4, 20, 60, 80}, d}}));
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n961201\r\n";
  // The month restarts at 1 with 961201 as its start, while the week goes on to 5 + 1 = 6 and the
  // year to 101. The node has no traffic in the log: its day and month are cleared and its
  // last_day stays.
  e.confs = std::vector<Conf>{{"M.AREA", {1, 0, 6, 1, 1, 0, 101, 10, 301, 30}, {"961125", "961201", "960101", "950101", "961201"}}};
  e.nodes = std::vector<Node>{
      {"1:1/1", {0, 0, 2, 0, 0, 0, 50, 5, 90, 9, 0, 4, 0, 60, 80}, {"961125", "961201", "960101", "950101", "961130"}}};
  e.reports = {{"rep-J.TXT",
                [](const std::string& cr) {
                  return period_report(kDaily, cr, "Day is November 30, 1996", {aline("M.AREA", "A", 2, 0)}, {2, 0},
                                       {nline("1:1/1", "100.00", 1, "100.00", 3, "", 0)}, {1, 3, 0});
                }},
               {"rep-M.TXT", [](const std::string& cr) {
                  return period_report(kMonthly, cr, "Month from November 01, 1996 to November 30, 1996",
                                       {aline("M.AREA", "A", 40, 4)}, {40, 4},
                                       {nline("1:1/1", "100.00", 10, "100.00", 20, "100.00", 1)}, {10, 20, 1});
                }}};
  run_and_check(dir, {}, Log{"Sun", "01 Dec 96", {log_area("M.AREA", 1, 0)}, {}, {}}, e);
}

// More than a year's gap ending on a Monday: all four reports, the monthly
// one once; every period restarts on the new day.
TEST(AcceptancePeriods, GapOfMoreThanAYearEndingOnAMondayWritesAllFour) {
  NodeDir dir;
  dir.write("areas.dat", area_file({{"G.AREA", 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n960115\r\n");
  dir.write("confs.dat",
            file_of(std::vector<Conf>{{"G.AREA", {1, 0, 2, 0, 3, 0, 4, 0, 5, 0}, {"960115", "960101", "960101", "950101", "960115"}}}));
  dir.write("nodes.dat", "");
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970303\r\n";
  // All four running periods restart on the new day and hold the log's 7; the total goes from 5 to
  // 12, and first_day keeps 950101.
  e.confs = std::vector<Conf>{{"G.AREA", {7, 0, 7, 0, 7, 0, 7, 0, 12, 0}, {"970303", "970303", "970303", "950101", "970303"}}};
  // Returns a report function with its own copies of kind, caption and figure. The day, week,
  // month and year hold 1, 2, 3 and 4 messages, so a report drawn from the wrong period's counters
  // shows at once.
  const auto one = [](const Kind& k, const std::string& caption, long long m) {
    return [=](const std::string& cr) {
      return period_report(k, cr, caption, {aline("G.AREA", "A", m, 0)}, {m, 0}, {}, {0, 0, 0});
    };
  };
  e.reports = {{"rep-J.TXT", one(kDaily, "Day is January 15, 1996", 1)},
               {"rep-S.TXT", one(kWeekly, "Week from January 15, 1996 to January 15, 1996", 2)},
               {"rep-M.TXT", one(kMonthly, "Month from January 01, 1996 to January 15, 1996", 3)},
               {"rep-A.TXT", one(kYearly, "Year from January 01, 1996 to January 15, 1996", 4)}};
  run_and_check(dir, {}, Log{"Mon", "03 Mar 97", {log_area("G.AREA", 7, 0)}, {}, {}}, e);
}

// Logs that do not start a new day: no report, no reset, the configuration
// left alone; the counts are added and last_day takes the log's day.
TEST(AcceptancePeriods, NoNewDayAddsTheLogWithoutReports) {
  // Two-digit years from 80 on belong to the 1900s and those below to the 2000s, so 800101 is 1980
  // and lies before 791231, which is 2079. Comparing the six digits alone would take it for a new
  // day.
  const std::vector<std::tuple<std::string, std::string, Log, std::string>> cases = {
      {"same day, a Monday", "970310", Log{"Mon", "10 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}, "970310"},
      {"an earlier day", "970310", Log{"Sun", "09 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}, "970309"},
      {"year 80 after 79 (2079)", "791231", Log{"Tue", "01 Jan 80", {log_area("ALPHA", 1, 1)}, {}, {}}, "800101"},
  };
  for (const auto& [what, last_day, log, day] : cases) {
    SCOPED_TRACE(what);
    NodeDir dir;
    set_up_exclusions(dir);
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n" + last_day + "\r\n");
    Expected e;
    std::vector<Conf> confs = excl_confs();
    // The day's counters grow to 11 and 2 because nothing is reset. The last_day follows the log
    // even when that moves it backwards, as with 970309.
    confs[0] = {"ALPHA", {11, 2, 11, 2, 11, 2, 11, 2, 11, 2}, {"970310", "970310", "970310", "970310", day}};
    e.confs = confs;
    run_and_check(dir, {}, log, e);
  }
}

// A weekday written "mon" is not Monday; a daily report of a day without
// traffic lists nothing; a fourth configuration line is dropped.
TEST(AcceptancePeriods, LowerCaseMondayAndAnEmptyDay) {
  NodeDir dir;
  set_up_exclusions(dir);
  // The configuration names the 9th while the records carry 970310 as last_day. They have day
  // counters above 0 and are still not expected in the report for the 9th: the daily list goes by
  // last_day as well.
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970309\r\nkept by nobody\r\n");
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n";
  std::vector<Conf> confs;
  for (const auto& t : kExclAreas) confs.push_back(excl_conf(t, 0, 0));
  // The reset came first, so the day shows the log's 1 and 1 while the longer periods hold 11 and
  // 2. The other areas end with empty day counters although the report did not list them.
  confs[0] = {"ALPHA", {1, 1, 11, 2, 11, 2, 11, 2, 11, 2}, all5("970310")};
  e.confs = confs;
  std::vector<Node> nodes;
  for (const auto& t : kExclNodes) nodes.push_back(excl_node(t, true));
  e.nodes = nodes;
  e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                  return period_report(kDaily, cr, "Day is March 09, 1997", {}, {0, 0}, {}, {0, 0, 0});
                }}};
  run_and_check(dir, {}, Log{"mon", "10 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}, e);
}

// Captions of days that are no dates: an unknown month gives no words, a
// year that is not two digits is printed after "19".
TEST(AcceptancePeriods, CaptionsOfOddLastDays) {
  // A last day whose year is not two digits orders after every date (its
  // ordering key is the text itself), so the week lists every record.
  const std::vector<std::tuple<std::string, std::string, std::string, bool>> cases = {
      {"FIC=rep\r\nFMAIL=areas.dat\r\n961315\r\n", "Day is ", "Week from March 10, 1997 to ", false},
      {"FIC=rep\r\nFMAIL=areas.dat\r\nab0310\r\n", "Day is March 10, 19ab", "Week from March 10, 1997 to March 10, 19ab", true},
      {"FIC=rep\r\nFMAIL=areas.dat\r\n", "Day is ", "Week from March 10, 1997 to ", false},
  };
  for (const auto& [cfg, day_caption, week_caption, week_lists_all] : cases) {
    SCOPED_TRACE(day_caption);
    NodeDir dir;
    set_up_exclusions(dir);
    dir.write("kelvaron.cfg", cfg);
    Expected e;
    e.exit_code = 255;
    // Plain copies again, since the report functions below cannot capture the structured bindings
    // themselves.
    const std::string dc = day_caption;
    const std::string wc = week_caption;
    const bool all = week_lists_all;
    e.reports = {{"rep-J.TXT", [=](const std::string& cr) { return period_report(kDaily, cr, dc, {}, {0, 0}, {}, {0, 0, 0}); }},
                 {"rep-S.TXT", [=](const std::string& cr) {
                    // Choosing inside the function keeps one expectation for both outcomes: the
                    // full list for the year "ab", an empty frame for the other two cases.
                    return all ? excl_report(kWeekly, cr, wc, kAllAreas, kAllNodes)
                               : period_report(kWeekly, cr, wc, {}, {0, 0}, {}, {0, 0, 0});
                  }}};
    run_and_check(dir, {"/JOUR", "/SEMAINE"}, std::nullopt, e);
  }
}

// ===========================================================================
// Wide figures: 64-bit totals, counts wider than their columns, negative
// counts and percentages, a 50-character name, a 24-character address.

TEST(AcceptanceFigures, TotalReportWithWideAndNegativeFigures) {
  NodeDir dir;
  // The name fills its column exactly and the address is one character wider than its 23-column
  // cell, so the first node row stands one place further right than the others.
  const std::string n50 = rep('L', 50);
  const std::string a24 = "1:2345/6789.123456789012";
  ASSERT_EQ(a24.size(), 24u);
  dir.write("areas.dat", area_file({{"BIG.ONE", 1}, {"BIG.TWO", 1}, {n50, 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  // Only the total counters are set, since the total report is the only one asked for.
  const auto conf = [](const std::string& name, std::int32_t m, std::int32_t d) {
    return Conf{name, {0, 0, 0, 0, 0, 0, 0, 0, m, d}, all5("970310")};
  };
  const auto node = [](const std::string& addr, std::int32_t r, std::int32_t d, std::int32_t s) {
    return Node{addr, {0, 0, 0, 0, 0, 0, 0, 0, r, d, 0, 0, 0, 0, s}, all5("970310")};
  };
  dir.write("confs.dat", file_of(std::vector<Conf>{conf("BIG.ONE", 2000000000, 1), conf("BIG.TWO", 2000000000, 0),
                                                   conf(n50, 123456789, 0), conf("NEG", -5, 0)}));
  dir.write("nodes.dat", file_of(std::vector<Node>{node(a24, 2000000000, 0, 0), node("2:1/1", 2000000000, 1, 10),
                                                   node("3:1/1", -1, 0, 0), node("4:1/1", 0, 0, -7)}));
  Expected e;
  e.exit_code = 255;
  // The rows are spelled out piece by piece instead of through aline and nline, so the overflow of
  // wide figures is checked against literal text. The sent column totals 10 - 7 = 3, which gives
  // 333.33 and -233.33 %; -1 of 3999999999 received rounds to 0.00 without a sign.
  e.reports = {{"rep-T.TXT", [&](const std::string& cr) {
                  return period_report(
                      kTotal, cr, "Interval from January 01, 1901 to March 10, 1997",
                      {"BIG.ONE" + sp(43) + sp(4) + "A" + sp(4) + "2000000000" + sp(3) + "       1",
                       "BIG.TWO" + sp(43) + sp(4) + "A" + sp(4) + "2000000000" + sp(3) + "       0",
                       n50 + sp(4) + "A" + sp(4) + "123456789" + sp(3) + "       0",
                       "NEG" + sp(47) + sp(4) + "?" + sp(4) + "      -5" + sp(3) + "       0"},
                      {4123456784LL, 1},
                      {a24 + " " + " 50.00 " + "2000000000" + " " + "  0.00 " + "       0" + " " + "  0.00 " + "       0",
                       "2:1/1" + sp(18) + " " + " 50.00 " + "2000000000" + " " + "333.33 " + "      10" + " " + "100.00 " + "       1",
                       "3:1/1" + sp(18) + " " + "  0.00 " + "      -1" + " " + "  0.00 " + "       0" + " " + "  0.00 " + "       0",
                       "4:1/1" + sp(18) + " " + "  0.00 " + "       0" + " " + "-233.33 " + "      -7" + " " + "  0.00 " + "       0"},
                      {3999999999LL, 3, 1});
                }}};
  run_and_check(dir, {"/GENERAL"}, std::nullopt, e);
}

// Ingestion saturates at the 32-bit limits instead of wrapping.
TEST(AcceptanceFigures, CountersSaturate) {
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  // The total stands 47 below the upper limit and the duplicates 2 above the lower one, so the
  // log's 100 and -5 would carry both past the 32-bit range.
  dir.write("confs.dat", file_of(std::vector<Conf>{{"SAT", {0, 0, 0, 0, 0, 0, 0, 0, 2147483600, -2147483646}, all5("970310")}}));
  dir.write("nodes.dat", "");
  Expected e;
  // The lowest value is written as a subtraction because 2147483648 does not fit a 32-bit int as a
  // literal. The other periods start at 0 and simply take 100 and -5.
  e.confs = std::vector<Conf>{{"SAT", {100, -5, 100, -5, 100, -5, 100, -5, 2147483647, -2147483647 - 1}, all5("970310")}};
  run_and_check(dir, {}, Log{"Mon", "10 Mar 97", {log_area("SAT", 100, -5)}, {}, {}}, e);
}

// ===========================================================================
// The area file's records: a 60-byte name is cut to 50, a name whose first
// byte is 0 is the empty name, and a trailing piece is a record only when it
// holds the mask (54 + 1024 n + 235 bytes).

TEST(AcceptanceAreaFile, NamesAndTheLastPartialRecord) {
  // 235 is the mask's offset 231 plus its 4 bytes. With one byte less the mask is incomplete and
  // the last piece must not count as a record.
  for (const std::size_t tail : {std::size_t{235}, std::size_t{234}}) {
    SCOPED_TRACE(tail);
    NodeDir dir;
    std::string af = area_file({{"H.ONE", 1}, {rep('N', 60), 2}, {"", 4}, {"H.PART", 8}});
    // Cuts into the fourth record, H.PART, after three whole ones. Its name is present in both
    // cases; only the end of its mask is missing in the second.
    af.resize(54 + 1024 * 3 + tail);
    dir.write("areas.dat", af);
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
    const auto conf = [](const std::string& name) { return Conf{name, {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, all5("970310")}; };
    dir.write("confs.dat", file_of(std::vector<Conf>{conf(""), conf("H.ONE"), conf("H.PART"), conf(rep('N', 50))}));
    dir.write("nodes.dat", "");
    Expected e;
    e.exit_code = 255;
    // Mask 8 gives D. Without the record the area is unknown to the file and gets "?".
    const std::string part = tail == 235 ? "D" : "?";
    e.reports = {{"rep-T.TXT", [=](const std::string& cr) {
                    return period_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997",
                                         {aline("", "C", 1, 0), aline("H.ONE", "A", 1, 0), aline("H.PART", part, 1, 0),
                                          aline(rep('N', 50), "B", 1, 0)},
                                         {4, 0}, {}, {0, 0, 0});
                  }}};
    run_and_check(dir, {"/GENERAL"}, std::nullopt, e);
  }
}

// ===========================================================================
// Arguments are cut to 255 characters before they are looked at.

TEST(AcceptanceCommandLine, LongExclusionArgumentIsCutTo255Characters) {
  // The prefix "/NO:" takes 4 characters, so 250 fillers put the B at 255, the last one kept. The
  // small x names no group, which leaves B as the only letter with an effect.
  const std::vector<std::pair<std::string, std::set<std::string>>> cases = {
      {"/NO:" + rep('x', 250) + "B", {"ALPHA", "DELTA", "GAMMA", "alpha"}},  // B is character 255
      {"/NO:" + rep('x', 251) + "B", kAllAreas},                             // B is character 256
  };
  for (const auto& [arg, areas] : cases) {
    SCOPED_TRACE(arg.size());
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    const std::set<std::string> listed = areas;
    e.reports = {{"rep-T.TXT", [=](const std::string& cr) {
                    return excl_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997", listed, kAllNodes);
                  }}};
    run_and_check(dir, {arg, "/GENERAL"}, std::nullopt, e);
  }
}

// "/PURGE" with a log: the statistics start again from empty files, and the
// new day's report has nothing to list. The same after "/TRI" read and sorted
// both files first: a file the log adds nothing to ("nodes.dat": no node
// lists here) is left empty, not brought back from the sorted image.
TEST(AcceptanceCommandLine, PurgeWithALogStartsFromEmptyStatistics) {
  const std::vector<std::vector<std::string>> runs = {{"/PURGE"}, {"/TRI", "/PURGE"}};
  for (const std::vector<std::string>& args : runs) {
    SCOPED_TRACE(args.front());
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970311\r\n";
    // ALPHA had 10 messages before; after the purge it is a new record holding only the log's
    // figures, with the log's day in all five dates.
    e.confs = std::vector<Conf>{{"ALPHA", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, all5("970311")}};
    e.nodes = std::vector<Node>{};
    // The report is still written because the configuration, which the purge leaves alone, names
    // 10 March as the last day.
    e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                    return period_report(kDaily, cr, "Day is March 10, 1997", {}, {0, 0}, {}, {0, 0, 0});
                  }}};
    run_and_check(dir, args, Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}, e);
  }
}

// ===========================================================================
// Start-up failures inside a report option, and general errors.

TEST(AcceptanceFailures, ReportOptionWithoutConfigurationEndsWith10AndLeavesNoPlaceholder) {
  NodeDir dir;
  const RunResult r = dir.run({"/JOUR"});
  EXPECT_EQ(r.exit_code, 10);
  expect_console(r);
  // The empty directory also shows that no summary.log was left there, and that neither statistics
  // file was created before the missing configuration was noticed.
  EXPECT_TRUE(dir.snapshot().empty());
}

TEST(AcceptanceFailures, ReportOptionOnALogWithoutDateLineEndsWith20) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kExclCfg);
  dir.write("areas.dat", kExclAreaFile);
  // Three near misses: no hyphens at all, nine of them, and ten without the space that follows
  // them in a real date line. None may be taken for the date line.
  const std::string log = crlf({"no date line here", "--------- nine hyphens", "----------no space"});
  dir.write("summary.log", log);
  const RunResult r = dir.run({"/GENERAL"});
  EXPECT_EQ(r.exit_code, 20);
  expect_console(r);
  // The log stays as it was. The two statistics files are there with 0 bytes, so they are opened
  // before the log is found to have no date.
  EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"kelvaron.cfg", kExclCfg},
                                                                {"areas.dat", kExclAreaFile},
                                                                {"summary.log", log},
                                                                {"confs.dat", ""},
                                                                {"nodes.dat", ""}}));
}

// One line "kelvaron: <what>: <file>: <reason>" on stderr, exit code 1, and
// the configuration, the statistics and the log as they were.
void expect_general_error(const RunResult& r, const std::string& file) {
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, banner(line_at(r.out, 3, "\n")));
  // Ends the check here when nothing was printed, since size() - 1 below would wrap around for an
  // empty text.
  ASSERT_FALSE(r.err.empty());
  EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << r.err;
  // The first line end must be the last character, which makes the message exactly one complete
  // line.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_NE(r.err.find(": " + file + ": "), std::string::npos) << r.err;
}

TEST(AcceptanceFailures, MissingAreaFileOnANewDayIsAGeneralErrorAndChangesNothing) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.remove("areas.dat");
  dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}));
  // Taken after the log is in place, so the comparison also proves that the log was not consumed
  // and can be counted by a later run.
  const auto before = dir.snapshot();
  expect_general_error(dir.run(), "areas.dat");
  EXPECT_EQ(dir.snapshot(), before);
}

// The same failure reached through an option, with no log in the directory: the comparison shows
// that none is left behind either.
TEST(AcceptanceFailures, MissingAreaFileForARequestedReportIsAGeneralError) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.remove("areas.dat");
  const auto before = dir.snapshot();
  expect_general_error(dir.run({"/GENERAL"}), "areas.dat");
  EXPECT_EQ(dir.snapshot(), before);
}

TEST(AcceptanceFailures, ReportPrefixInAMissingDirectoryIsAGeneralErrorAndChangesNothing) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.write("kelvaron.cfg", "FIC=nowhere/rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}));
  const auto before = dir.snapshot();
  // The daily report is the first file this run writes, so its name is the one in the message.
  // That the snapshot is unchanged means no reset and no count came before the failed write.
  expect_general_error(dir.run(), "nowhere/rep-J.TXT");
  EXPECT_EQ(dir.snapshot(), before);
}

// The file named in the message is the report file itself, not a name the
// user never sees.
TEST(AcceptanceFailures, GeneralErrorNamesTheReportFile) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.write("kelvaron.cfg", "FIC=nowhere/rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  const RunResult r = dir.run({"/GENERAL"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find(": nowhere/rep-T.TXT: "), std::string::npos) << r.err;
}


// ===========================================================================
// Sorting on request: unsigned byte order of names, node keys from zone,
// net, node and point, equal keys in the reverse of their file order, and
// every record's bytes kept.

TEST(AcceptanceSort, TriSortsBothFilesAndKeepsEveryByte) {
  NodeDir dir;
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  // The number n tells records apart and the filler varies from one to the next, so a sort that
  // moved names without their other bytes would be caught.
  const auto conf = [](const std::string& name, std::int32_t n, char fill) {
    return Conf{name, {n, 0, n, 0, n, 0, n, 0, n, 0}, all5("970310"), fill};
  };
  const std::vector<Conf> confs = {conf("ZOO", 1, ' '),   conf("BOOKS", 2, 'x'), conf("CARS", 3, ' '),  conf("alpha", 4, '\0'),
                                   conf("ZETA", 5, ' '),  conf("ABC", 6, 'q'),   conf("ABCD", 7, ' '),  conf("AB", 8, ' '),
                                   conf("AB.X", 9, ' '),  conf("\xE9t\xE9", 10, ' ')};
  const auto node = [](const std::string& addr, std::int32_t n) {
    return Node{addr, {n, 0, n, 0, n, 0, n, 0, n, 0, 0, 0, 0, 0, 0}, all5("970310"), '#'};
  };
  // 17, 17.0 and 17.000 are three spellings of one key, since a missing point counts as 0. Their
  // different counters show the order in which equal keys come out.
  const std::vector<Node> nodes = {node("2:250/17", 1), node("1:1/1", 2), node("2:250/17.0", 3), node("2:250/17.000", 4),
                                   node("2:1000/5", 5)};
  dir.write("confs.dat", file_of(confs));
  dir.write("nodes.dat", file_of(nodes));
  Expected e;
  e.exit_code = 255;
  // A full stop sorts before the letters, so AB.X comes between AB and ABC. The small letters
  // follow the capitals, and the name starting with byte E9 comes last, which holds only when
  // bytes are compared as unsigned.
  e.confs = std::vector<Conf>{confs[7], confs[8], confs[5], confs[6], confs[1], confs[2], confs[4], confs[0], confs[3], confs[9]};
  // The three equal keys appear in the reverse of their file order: 17.000, 17.0, 17. Note that
  // 2:1000/5 is expected before 2:250/17 although 1000 is the larger net number.
  e.nodes = std::vector<Node>{nodes[1], nodes[4], nodes[3], nodes[2], nodes[0]};
  run_and_check(dir, {"/TRI"}, std::nullopt, e);
}

// ===========================================================================
// A log with every oddity that must not disturb the count: lines before the
// date line, lone CR and LF line ends, a header line that looks like the
// terminator, a line of more than 255 characters, empty and short area
// lines, signed, hexadecimal and malformed counts, names with a leading
// space, node lines without an address, a sent list ended by a Ctrl-Z.

TEST(AcceptanceIngestion, AMessyLogCountsExactlyWhatItShould) {
  NodeDir dir;
  // The configuration already names the log's day, so the run writes no report, needs no area file
  // and leaves this file as it is.
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970312\r\n");
  // Mixes three kinds of line end: the date line ends in a lone LF and "header 1" in a lone CR.
  // Both must count as line ends, or the four header lines would be miscounted and the first areas
  // lost or misread.
  std::string log = "preamble\r\n----------x not the date line\r\n----------  Wed 12 Mar 97\nheader 1\rheader 2\r\n\r\n"
                    "----- header 4 looks like a terminator\r\n";
  log += log_area("M1", 5, 1) + "\r\n";
  // The counts stand within the first 71 columns and must be read as usual. The 300 letters behind
  // them must not turn into a line of their own.
  log += log_area("LONGLINE", 2, 0) + rep('z', 300) + "\r\n";
  // An empty line inside the list does not end it. It counts as an area with an empty name and no
  // traffic, the first record expected below.
  log += "\r\n";
  // Ends inside the name column, so both counts are missing and read as 0.
  log += "  1234 SHORT\r\n";
  log += log_area("NEG", "-3", "0") + "\n";
  // Neither count is a well-formed number here: a space inside the digits and a leading plus sign
  // both give 0.
  log += log_area("INNER", "1 2", "+5") + "\r\n";
  // The dollar sign introduces hexadecimal digits in either case: "$ff" is 255. A dollar sign with
  // nothing after it gives 0, as does the lone hyphen on the next line, whose "$1F" is 31.
  log += log_area("HEX", "$ff", "$") + "\r\n";
  log += log_area("DASH", "-", "$1F") + "\r\n";
  log += log_area("M1", 2, 0) + "\r\n";
  // The leading space makes this another area than M1, which collects 5 + 2 = 7 from its two
  // lines.
  log += log_area(" M1", 1, 0) + "\r\n";
  log += "----- end of the areas\r\ngap\r\nReceived from the following systems\r\ncaption\r\n";
  // A line that starts with a space has an empty address, and one without a space has no end to
  // its address. Neither may create a node, and neither ends the list.
  log += " 3:3/3                     9      9\r\nnospace\r\n";
  log += log_node("2:2/2", 4, 1) + "\r\n" + log_node("2:2/2", 1, 0) + "\r\n\r\n";
  log += "some gap\r\nSent to\r\ncaption\r\n";
  // The 99 stands where a received line has its duplicates and must not be counted. The Ctrl-Z
  // ends the list, so 8:8/8 behind it does not become a node.
  log += log_node("2:2/2", 3, 99) + "\r\n" + log_node("9:9/9", 7, 0) + "\r\n\x1a" + log_node("8:8/8", 5, 0) + "\r\n";
  dir.write("summary.log", log);
  const auto before = dir.snapshot();
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 0);
  expect_console(r);
  EXPECT_FALSE(dir.exists("summary.log"));
  EXPECT_EQ(dir.read("kelvaron.cfg"), before.at("kelvaron.cfg"));
  const auto area = [](const std::string& name, std::int32_t m, std::int32_t d) {
    return Conf{name, {m, d, m, d, m, d, m, d, m, d}, all5("970312")};
  };
  expect_confs(dir.read("confs.dat"), {area("", 0, 0), area(" M1", 1, 0), area("DASH", 0, 31), area("HEX", 255, 0),
                                       area("INNER", 0, 0), area("LONGLINE", 2, 0), area("M1", 7, 1), area("NEG", -3, 0),
                                       area("SHORT", 0, 0)});
  expect_nodes(dir.read("nodes.dat"), {{"2:2/2", {5, 1, 5, 1, 5, 1, 5, 1, 5, 1, 3, 3, 3, 3, 3}, all5("970312")},
                                       {"9:9/9", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7}, all5("970312")}});
}

// ===========================================================================
// String length bytes above a field's capacity are read as the capacity;
// fields a run does not set keep the bytes they were read with.

TEST(AcceptanceRecords, LengthBytesAboveCapacitySurviveAResetAndAnUpdate) {
  NodeDir dir;
  const std::string name = "OVER" + rep('O', 46);
  // no
  const std::string addr = "5:5/5.12345678901234567890";  // 26 characters; 24 are significant
  dir.write("areas.dat", area_file({{name, 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  // Takes the record by value, so the call returns a changed copy and nested calls can patch
  // several bytes.
  const auto patch = [](std::string b, std::size_t at, unsigned char v) {
    b[at] = static_cast<char>(v);
    return b;
  };
  Conf c{name, {4, 0, 4, 0, 4, 0, 4, 0, 4, 0}, all5("970310")};
  // Offset 112 is 51 for the name, 40 for the counters and 21 for the three dates before
  // first_day. Both length bytes exceed their fields of 50 and 6.
  std::string cb = patch(patch(bytes_of(c), 0, 0xFF), 112, 9);  // NAME length 255, first_day length 9
  Node n{addr.substr(0, 24), {2, 0, 2, 0, 2, 0, 2, 0, 2, 0, 0, 0, 0, 0, 0}, all5("970310")};
  std::string nb = patch(bytes_of(n), 0, 30);  // NODE length 30
  dir.write("confs.dat", cb);
  dir.write("nodes.dat", nb);
  dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area(name, 1, 0)}, {addr + "    3" + "  " + "    0"}, {}}));  // the address runs to column 26
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 0);
  expect_console(r);
  expect_text("rep-J.TXT", dir.read("rep-J.TXT"),
              period_report(kDaily, credits_of(dir.read("rep-J.TXT")), "Day is March 10, 1997", {aline(name, "A", 4, 0)}, {4, 0},
                            {nline(addr.substr(0, 24), "100.00", 2, "", 0, "", 0)}, {2, 0, 0}));
  // The expected record after the run: the day cleared and set to 1, the longer periods 4 + 1 = 5,
  // and last_day moved. It is patched again below, because the oversized length bytes must come
  // back as they were read.
  c.c = {1, 0, 5, 0, 5, 0, 5, 0, 5, 0};
  c.d[4] = "970311";
  // The 26-character address of the log has to find the stored 24-character one: 3 is added to it,
  // giving 3 for the day and 5 for the rest, and no second node appears.
  n.c = {3, 0, 5, 0, 5, 0, 5, 0, 5, 0, 0, 0, 0, 0, 0};
  n.d[4] = "970311";
  expect_records("confs.dat", dir.read("confs.dat"), patch(patch(bytes_of(c), 0, 0xFF), 112, 9), 126, 50, 10);
  expect_records("nodes.dat", dir.read("nodes.dat"), patch(bytes_of(n), 0, 30), 120, 24, 15);
}

// ===========================================================================
// Damaged or unusable working files.

TEST(AcceptanceFailures, StatisticsFileOfAPartialRecordIsRefusedAndKept) {
  for (const std::string& name : {std::string("confs.dat"), std::string("nodes.dat")}) {
    SCOPED_TRACE(name);
    NodeDir dir;
    set_up_exclusions(dir);
    // One byte short of a single record, 126 for areas and 120 for nodes. A name that is already
    // in the directory is overwritten, so the other statistics file stays intact.
    dir.write(name, std::string(name == "confs.dat" ? 125 : 119, 'd'));
    dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}));
    const auto before = dir.snapshot();
    expect_general_error(dir.run(), name);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A summary.log that cannot be read as a file is a general error that leaves
// it, in the plain run as inside a report option (never replaced by the
// placeholder): a day the tosser wrote is not taken for a quiet one.
TEST(AcceptanceFailures, SummaryLogThatIsADirectory) {
  {
    NodeDir dir;
    set_up_exclusions(dir);
    // A directory under the log's name exists but cannot be read as a file, which sets it apart
    // from a log that is simply absent.
    std::filesystem::create_directory(dir.at("summary.log"));
    const auto before = dir.snapshot();
    expect_general_error(dir.run(), "summary.log");
    EXPECT_EQ(dir.snapshot(), before);
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("summary.log")));
  }
  {
    NodeDir dir;
    set_up_exclusions(dir);
    std::filesystem::create_directory(dir.at("summary.log"));
    const auto before = dir.snapshot();
    expect_general_error(dir.run({"/JOUR"}), "summary.log");
    EXPECT_EQ(dir.snapshot(), before);
    EXPECT_TRUE(std::filesystem::is_directory(dir.at("summary.log")));
  }
}

// ===========================================================================
// The configuration as written by hand: lone LF line ends, spaces kept in
// the values, no line end after the last line.

TEST(AcceptanceConfig, ValuesAreTakenAndWrittenBackExactly) {
  NodeDir dir;
  set_up_exclusions(dir);
  // The spaces around "my rep" belong to the value and so to the report's file name below. The
  // rewritten file gets CR LF after each of its three lines, whatever ended them before.
  dir.write("kelvaron.cfg", "FIC= my rep \nFMAIL=areas.dat\n970310");
  Expected e;
  e.cfg = "FIC= my rep \r\nFMAIL=areas.dat\r\n970311\r\n";
  std::vector<Conf> confs;
  for (const auto& t : kExclAreas) confs.push_back(excl_conf(t, 0, 0));
  e.confs = confs;
  std::vector<Node> nodes;
  for (const auto& t : kExclNodes) nodes.push_back(excl_node(t, true));
  e.nodes = nodes;
  e.reports = {{" my rep -J.TXT", [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes);
                }}};
  // The first area line names an existing area with no traffic: only its
  // last_day moves.
  e.confs->at(2).d[4] = "970311";
  run_and_check(dir, {}, Log{"Tue", "11 Mar 97", {log_area("DELTA", 0, 0)}, {}, {}}, e);
}

// ===========================================================================
// More option combinations.

TEST(AcceptanceCommandLine, ExclusionAsSecondArgumentAppliesToTheFirstArgumentsReport) {
  NodeDir dir;
  set_up_exclusions(dir);
  Expected e;
  e.exit_code = 255;
  // The exclusion stands after the report option and must apply to it all the same, so BETA is
  // missing from the list and from the totals.
  e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", {"ALPHA", "DELTA", "GAMMA", "alpha"}, kAllNodes);
                }}};
  run_and_check(dir, {"/JOUR", "/NO:B"}, std::nullopt, e);
}

// Neither an area file nor statistics exist. The unchanged directory shows that the purge asks for
// neither and does not create the statistics files it would delete.
TEST(AcceptanceCommandLine, PurgeWithoutStatisticsFilesDoesNothing) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kExclCfg);
  Expected e;
  e.exit_code = 255;
  run_and_check(dir, {"/PURGE"}, std::nullopt, e);
}

// The total report of a first run: no last day yet.
TEST(AcceptanceCommandLine, GeneralOnAFirstRun) {
  NodeDir dir;
  dir.write("areas.dat", kExclAreaFile);
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n");
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970311\r\n";
  e.confs = std::vector<Conf>{{"BETA", {2, 0, 2, 0, 2, 0, 2, 0, 2, 0}, all5("970311")}};
  e.nodes = std::vector<Node>{};
  // The caption breaks off after "to " because no last day is known. BETA is not listed, as the
  // report precedes the count, and there is no daily report since no earlier day has ended.
  e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                  return period_report(kTotal, cr, "Interval from January 01, 1901 to ", {}, {0, 0}, {}, {0, 0, 0});
                }}};
  run_and_check(dir, {"/GENERAL"}, Log{"Tue", "11 Mar 97", {log_area("BETA", 2, 0)}, {}, {}}, e);
}

TEST(AcceptanceLastPosted, EmptyStatisticsGiveTheFrameOnly) {
  NodeDir dir;
  dir.write("areas.dat", kExclAreaFile);
  dir.write("kelvaron.cfg", kExclCfg);
  Expected e;
  e.exit_code = 255;
  // The option creates both statistics files even though the report lists areas alone.
  e.confs = std::vector<Conf>{};
  e.nodes = std::vector<Node>{};
  e.reports = {{"rep-D.TXT", [](const std::string& cr) { return last_posted_report(cr, {}); }}};
  run_and_check(dir, {"/DERNIER"}, std::nullopt, e);
}


// ===========================================================================
// A date line whose month is not one of the English names: the log's day is
// only the year ("97"), which is not later than last_day; no silence can be
// counted from it, and the areas of the log take it as their last_day.

TEST(AcceptanceLastPosted, TodayWithoutAMonthMarksNothing) {
  NodeDir dir;
  dir.write("areas.dat", area_file({{"OLD", 1}}));
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  dir.write("confs.dat", file_of(std::vector<Conf>{{"NEW", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")},
                                                   {"OLD", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("900101")}}));
  dir.write("nodes.dat", "");
  Expected e;
  // The stored last_day keeps old bytes behind its new length, something a Conf cannot express
  // because its dates are padded with zeros. The file is therefore compared by hand after the run.
  e.checked_by_caller = {"confs.dat"};
  e.reports = {{"rep-D.TXT", [](const std::string& cr) {
                  return last_posted_report(cr, {dline("NEW", "10/03/1997", kNoMark), dline("OLD", "01/01/1990", kNoMark)});
                }}};
  run_and_check(dir, {"/DERNIER"}, Log{"Mon", "10 mar 97", {log_area("NEW", 0, 0)}, {}, {}}, e);
  // last_day is stored as "97": its length byte and two characters; the four
  // bytes after them keep what they held.
  std::string want = file_of(std::vector<Conf>{{"NEW", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("970310")},
                                               {"OLD", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, all5("900101")}});
  // 119 is the length byte of last_day in the first record, NEW. The text "970310" stays behind
  // it, so the field now reads "97".
  want[119] = 2;
  expect_records("confs.dat", dir.read("confs.dat"), want, 126, 50, 10);
}

// A start-up failure inside the first report option ends the run: the
// second option is not carried out.
TEST(AcceptanceFailures, StartUpFailureInAReportOptionStopsTheOptionsAfterIt) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kExclCfg);
  dir.write("areas.dat", kExclAreaFile);
  const std::string log = crlf({"no date line"});
  dir.write("summary.log", log);
  // Exit code 20 comes from the first option. The directory holds no daily report afterwards, only
  // the two empty statistics files created on the way.
  const RunResult r = dir.run({"/GENERAL", "/JOUR"});
  EXPECT_EQ(r.exit_code, 20);
  expect_console(r);
  EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"kelvaron.cfg", kExclCfg},
                                                                {"areas.dat", kExclAreaFile},
                                                                {"summary.log", log},
                                                                {"confs.dat", ""},
                                                                {"nodes.dat", ""}}));
}

// A statistics name with trailing spaces finds its group; it is printed as
// stored.
TEST(AcceptanceAreaFile, StoredNameWithTrailingSpacesFindsItsGroup) {
  NodeDir dir;
  // Two names that differ in case alone. The record "Trail" matches neither and gets "?", so upper
  // and lower case count, while trailing spaces do not.
  dir.write("areas.dat", area_file({{"TRAIL", 2}, {"trail", 4}}));
  dir.write("kelvaron.cfg", kExclCfg);
  dir.write("confs.dat", file_of(std::vector<Conf>{{"TRAIL  ", {0, 0, 0, 0, 0, 0, 0, 0, 3, 1}, all5("970310")},
                                                   {"Trail", {0, 0, 0, 0, 0, 0, 0, 0, 2, 0}, all5("970310")}}));
  dir.write("nodes.dat", "");
  Expected e;
  e.exit_code = 255;
  e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                  return period_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997",
                                       {aline("TRAIL  ", "B", 3, 1), aline("Trail", "?", 2, 0)}, {5, 1}, {}, {0, 0, 0});
                }}};
  run_and_check(dir, {"/GENERAL"}, std::nullopt, e);
}

// 22 December 2026 after 31 December 1998: a new day, with the month and
// the year ended; on empty statistics the captions run from last_day.
TEST(AcceptancePeriods, From1998To2026OnEmptyStatistics) {
  NodeDir dir;
  dir.write("areas.dat", kExclAreaFile);
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n981231\r\n");
  Expected e;
  // Year 26 is taken as 2026 and 98 as 1998, so the log is later. The 22nd is a Tuesday, which is
  // why no weekly report is expected.
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n261222\r\n";
  e.confs = std::vector<Conf>{{"ALPHA", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5("261222")}};
  e.nodes = std::vector<Node>{{"2:2/2", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 4}, all5("261222")}};
  // Makes the function for a report without rows, copying the kind and caption so that they
  // outlive this call.
  const auto empty = [](const Kind& k, const std::string& caption) {
    return [=](const std::string& cr) { return period_report(k, cr, caption, {}, {0, 0}, {}, {0, 0, 0}); };
  };
  e.reports = {{"rep-J.TXT", empty(kDaily, "Day is December 31, 1998")},
               {"rep-M.TXT", empty(kMonthly, "Month from December 31, 1998 to December 31, 1998")},
               {"rep-A.TXT", empty(kYearly, "Year from December 31, 1998 to December 31, 1998")}};
  run_and_check(dir, {}, Log{"Tue", "22 Dec 26", {log_area("ALPHA", 1, 0)}, {}, {log_node("2:2/2", 4, 0)}}, e);
}


// ===========================================================================
// Limits of the configuration values: the report prefix holds at most 250
// characters and the joined report name is cut to 255.

// The day's new-day run with a given configuration; the first area line
// names an existing area without traffic, so only its last_day moves.
Expected excl_new_day(const std::string& cfg_after, const std::string& report_name) {
  // The expectation used by the tests of long prefixes, where only the rewritten configuration and
  // the report's name vary.
  Expected e;
  e.cfg = cfg_after;
  std::vector<Conf> confs;
  for (const auto& t : kExclAreas) confs.push_back(excl_conf(t, 0, 0));
  // Index 2 is DELTA, the area named by kExclNextDay.
  confs[2].d[4] = "970311";
  e.confs = confs;
  std::vector<Node> nodes;
  for (const auto& t : kExclNodes) nodes.push_back(excl_node(t, true));
  e.nodes = nodes;
  e.reports = {{report_name, [](const std::string& cr) {
                  return excl_report(kDaily, cr, "Day is March 10, 1997", kAllAreas, kAllNodes);
                }}};
  return e;
}
const Log kExclNextDay{"Tue", "11 Mar 97", {log_area("DELTA", 0, 0)}, {}, {}};

// The prefix is cut to 250 characters (and written back so), the report
// name to 255: here the prefix runs through 125 nested directories.
TEST(AcceptanceConfig, LongReportPrefixIsCutTo250AndTheReportNameTo255) {
  NodeDir dir;
  set_up_exclusions(dir);
  std::string dirs;
  // 125 times "d/" is exactly 250 characters, so the cut falls right after the last slash and the
  // "d/rep" that follows in the configuration is dropped.
  for (int i = 0; i < 125; ++i) dirs += "d/";
  // Creates the whole chain of directories, without which the report could not be written.
  dir.write(dirs + "keep", "");
  dir.write("kelvaron.cfg", "FIC=" + dirs + "d/rep\r\nFMAIL=areas.dat\r\n970310\r\n");
  // The prefix of 250 and "-J.TXT" make 256 characters; the cut to 255 takes the final T and
  // leaves a file called "-J.TX" in the innermost directory. The shortened prefix is also what the
  // configuration holds afterwards.
  run_and_check(dir, {}, kExclNextDay, excl_new_day("FIC=" + dirs + "\r\nFMAIL=areas.dat\r\n970311\r\n", dirs + "-J.TX"));
}

// A report file name of up to 255 characters is an ordinary file name: the
// report must be written under it.
TEST(AcceptanceConfig, ReportFileNameNearTheFileNameLimit) {
  for (const std::size_t n : {std::size_t{240}, std::size_t{250}}) {
    SCOPED_TRACE(n);
    NodeDir dir;
    set_up_exclusions(dir);
    dir.write("kelvaron.cfg", "FIC=" + rep('p', n) + "\r\nFMAIL=areas.dat\r\n970310\r\n");
    // With 240 characters the name has 246 and is whole. With 250 it would have 256 and loses its
    // last letter, which makes it as long as a file name can be on common file systems.
    const std::string name = (rep('p', n) + "-J.TXT").substr(0, 255);
    run_and_check(dir, {}, kExclNextDay, excl_new_day("FIC=" + rep('p', n) + "\r\nFMAIL=areas.dat\r\n970311\r\n", name));
  }
}

// A third line that is empty is no last day: a first run.
TEST(AcceptanceConfig, EmptyThirdLineIsAFirstRun) {
  NodeDir dir;
  // The blank third line is replaced by the log's day, not kept with the day after it. No report
  // is expected, as in the run whose configuration has two lines.
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n\r\n");
  Expected e;
  e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n970311\r\n";
  e.confs = std::vector<Conf>{{"ALPHA", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5("970311")}};
  e.nodes = std::vector<Node>{};
  run_and_check(dir, {}, Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 0)}, {}, {}}, e);
}

// ===========================================================================
// Every record of the area file counts, beyond 10000 too.

TEST(AcceptanceAreaFile, RecordsBeyondTenThousandAreRead) {
  NodeDir dir;
  std::vector<AreaDef> defs;
  // Ten thousand fillers of group A put LAST.ONE at index 10000. If reading stopped there, the
  // area would be listed with "?" instead of B.
  for (int i = 0; i < 10000; ++i) defs.push_back({"FILL" + std::to_string(i), 1});
  defs.push_back({"LAST.ONE", 2});
  dir.write("areas.dat", area_file(defs));
  dir.write("kelvaron.cfg", kExclCfg);
  dir.write("confs.dat", file_of(std::vector<Conf>{{"LAST.ONE", {0, 0, 0, 0, 0, 0, 0, 0, 1, 0}, all5("970310")}}));
  dir.write("nodes.dat", "");
  Expected e;
  e.exit_code = 255;
  e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                  return period_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997",
                                       {aline("LAST.ONE", "B", 1, 0)}, {1, 0}, {}, {0, 0, 0});
                }}};
  run_and_check(dir, {"/NO:A", "/GENERAL"}, std::nullopt, e);
}

// A refused run creates nothing: the damaged file is found before the
// missing one would be created.
TEST(AcceptanceFailures, DamagedNodesFileWithMissingConfsCreatesNothing) {
  NodeDir dir;
  dir.write("kelvaron.cfg", kExclCfg);
  // One byte short of a node record, while confs.dat does not exist. The comparison at the end
  // would show confs.dat if it had been created before the damage was found.
  dir.write("nodes.dat", std::string(119, 'n'));
  dir.write("summary.log", log_text(Log{"Tue", "11 Mar 97", {log_area("ALPHA", 1, 1)}, {}, {}}));
  const auto before = dir.snapshot();
  expect_general_error(dir.run(), "nodes.dat");
  EXPECT_EQ(dir.snapshot(), before);
}


// ===========================================================================
// Date forms on empty statistics: the seventh month's name, a day written
// with a leading space, the longest date text.

TEST(AcceptancePeriods, MonthNamesAndDayFormsInCaptions) {
  // The reports are pairs of kind and caption, as the empty statistics leave nothing else to vary.
  // The captions open and close on last_day, because there are no records to supply a start date.
  struct Case {
    std::string last_day;
    Log log;
    std::string today;
    std::vector<std::pair<Kind, std::string>> reports;
  };
  // Captions are compared exactly, including the spelling "Jully". The log date " 5 Oct 96" must
  // become 961005, with a zero in place of the space. The September case is a Monday and adds the
  // weekly report, whose caption is 50 characters long.
  const std::vector<Case> cases = {
      {"960731", Log{"Thu", "01 Aug 96", {log_area("ALPHA", 1, 0)}, {}, {}}, "960801",
       {{kDaily, "Day is Jully 31, 1996"}, {kMonthly, "Month from Jully 31, 1996 to Jully 31, 1996"}}},
      {"961004", Log{"Sat", " 5 Oct 96", {log_area("ALPHA", 1, 0)}, {}, {}}, "961005", {{kDaily, "Day is October 04, 1996"}}},
      {"960901", Log{"Mon", "02 Sep 96", {log_area("ALPHA", 1, 0)}, {}, {}}, "960902",
       {{kDaily, "Day is September 01, 1996"}, {kWeekly, "Week from September 01, 1996 to September 01, 1996"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_day);
    NodeDir dir;
    dir.write("areas.dat", kExclAreaFile);
    dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=areas.dat\r\n" + c.last_day + "\r\n");
    Expected e;
    e.cfg = "FIC=rep\r\nFMAIL=areas.dat\r\n" + c.today + "\r\n";
    e.confs = std::vector<Conf>{{"ALPHA", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0}, all5(c.today)}};
    e.nodes = std::vector<Node>{};
    for (const auto& [kind, caption] : c.reports) {
      const Kind k = kind;
      const std::string cap = caption;
      // Keyed by the kind's suffix, so the set of expected files follows from the case's list. The
      // copies above are needed because the bindings cannot be captured.
      e.reports["rep" + k.suffix] = [=](const std::string& cr) { return period_report(k, cr, cap, {}, {0, 0}, {}, {0, 0, 0}); };
    }
    run_and_check(dir, {}, c.log, e);
  }
}


// "/PURGE" deletes both files; a report option after it opens them again,
// created empty, and they stay.
TEST(AcceptanceCommandLine, PurgeThenAReportWithoutALog) {
  {
    NodeDir dir;
    set_up_exclusions(dir);
    // The purge alone leaves the two files absent rather than empty, which the exact list of files
    // below requires.
    const RunResult r = dir.run({"/PURGE"});
    EXPECT_EQ(r.exit_code, 255);
    expect_console(r);
    EXPECT_EQ(dir.snapshot(), (std::map<std::string, std::string>{{"kelvaron.cfg", kExclCfg}, {"areas.dat", kExclAreaFile}}));
  }
  {
    NodeDir dir;
    set_up_exclusions(dir);
    Expected e;
    e.exit_code = 255;
    e.confs = std::vector<Conf>{};
    e.nodes = std::vector<Node>{};
    // The purge is named second but is carried out before the report, which therefore has no rows,
    // although the directory held a full set of records at the start.
    e.reports = {{"rep-J.TXT", [](const std::string& cr) {
                    return period_report(kDaily, cr, "Day is March 10, 1997", {}, {0, 0}, {}, {0, 0, 0});
                  }}};
    run_and_check(dir, {"/JOUR", "/PURGE"}, std::nullopt, e);
  }
}


// A date line too short to hold a date: the log's day is empty, never later
// than last_day; the log is still counted, and last_day becomes empty (its
// length byte 0, the bytes after it as they were).
TEST(AcceptancePeriods, ShortDateLineIsNoNewDay) {
  NodeDir dir;
  set_up_exclusions(dir);
  std::string log = log_text(Log{"Mon", "", {log_area("ALPHA", 1, 1)}, {}, {}});
  // With an empty date the log text has a trailing space after the weekday. Replacing these 16
  // characters by 15 removes it and makes the line shorter still.
  log.replace(log.find("----------  Mon "), 16, "----------  Mon");
  dir.write("summary.log", log);
  const auto before = dir.snapshot();
  const RunResult r = dir.run();
  EXPECT_EQ(r.exit_code, 0);
  expect_console(r);
  auto want = before;
  want.erase("summary.log");
  std::vector<Conf> confs = excl_confs();
  confs[0].c = {11, 2, 11, 2, 11, 2, 11, 2, 11, 2};
  std::string cb = file_of(confs);
  // The length byte of ALPHA's last_day, in the first record. The six digits behind it are left in
  // the expected bytes, as the run must not clear them.
  cb[119] = 0;
  want["confs.dat"] = cb;
  const auto after = dir.snapshot();
  // Written out here instead of using run_and_check, because the patched last_day cannot be
  // described by a list of Conf records.
  for (const auto& [name, bytes] : want) {
    if (name == "confs.dat") {
      expect_records("confs.dat", after.count(name) ? after.at(name) : "", bytes, 126, 50, 10);
    } else {
      EXPECT_EQ(after.count(name) ? after.at(name) : "<missing>", bytes) << name;
    }
  }
  // The loop above looks at expected names only; equal counts rule out an additional file such as
  // a report.
  EXPECT_EQ(after.size(), want.size());
}


// The area file's path holds at most 249 characters.
TEST(AcceptanceConfig, AreaFilePathIsCutTo249Characters) {
  NodeDir dir;
  set_up_exclusions(dir);
  dir.remove("areas.dat");
  const std::string path = rep('a', 249);
  dir.write(path, kExclAreaFile);
  // Three characters are added behind the 249 of the real file's name. The run succeeds only when
  // they are cut off, and the missing ALPHA shows that the groups were read from that file.
  dir.write("kelvaron.cfg", "FIC=rep\r\nFMAIL=" + path + "XYZ\r\n970310\r\n");
  Expected e;
  e.exit_code = 255;
  e.reports = {{"rep-T.TXT", [](const std::string& cr) {
                  return excl_report(kTotal, cr, "Interval from January 01, 1901 to March 10, 1997", {"BETA", "DELTA", "GAMMA", "alpha"},
                                     kAllNodes);
                }}};
  run_and_check(dir, {"/NO:A", "/GENERAL"}, std::nullopt, e);
}

}  // namespace
}  // namespace kelvaron::e2e
