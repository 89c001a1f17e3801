/*
 * Feeds summary logs built in memory to count_summary_log and compares the area and node records
 * that come out. The helpers at the top write lines with their fields in fixed columns, log_text
 * puts the date line and header in front, and Ingestion holds the log with both files and reads
 * the date line away before counting starts. show() turns the records into short strings, so a
 * table can state what a log should give. Later tests look at whole records, at the encoded bytes
 * and at the moment the area list is complete.
 */
#include "ingest/summary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/line_reader.h"

namespace kelvaron {
namespace {

const std::string kDateLine = "----------  Tue 15 Oct 96";
const std::string kTerm = "----- ------- -----";
const std::string kCaption = "-------------------------- -----  -----";

// Fills up but does not cut: a text longer than `n` passes whole and pushes the columns after it
// to the right.
std::string pad(std::string s, std::size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

std::string right(const std::string& s, std::size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }

// An area line: the name in columns 8 to 57, messages in 60 to 64,
// duplicates in 67 to 71.
std::string area(const std::string& name, const std::string& msgs = "0", const std::string& dupes = "0") {
  // The front takes 7 columns, so the name starts in column 8; 7 + 50 + 2 puts the messages at 60,
  // and 5 + 2 more puts the duplicates at 67. The whole line is 71 long.
  return "  1234 " + pad(name, 50) + "  " + right(msgs, 5) + "  " + right(dupes, 5);
}

// A node line: the address first, messages in columns 27 to 31, duplicates
// in 34 to 38.
std::string node(const std::string& address, const std::string& msgs = "0", const std::string& dupes = "0") {
  // The added space ends the address even when it fills the field: 25 characters and the space
  // make 26, and the counts stay at column 27.
  return pad(address + " ", 26) + right(msgs, 5) + "  " + right(dupes, 5);
}

// The log from its date line on: the date line, four header lines, then
// `body`, each line followed by `eol` (the last one only when `final_eol`).
std::string log_text(const std::vector<std::string>& body, const std::string& eol = "\r\n", bool final_eol = true) {
  std::vector<std::string> lines = {kDateLine, "h1", "h2", "h3", "h4"};
  lines.insert(lines.end(), body.begin(), body.end());
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_eol) out += eol;
  }
  return out;
}

// Five counters shown as one value when they are equal, else all five.
std::string counters(std::initializer_list<std::int32_t> v) {
  // Counting adds to day, week, month, year and total alike, so for new records five equal values
  // shrink to one, and a period that was missed shows up as a list such as 3,3,0,3,3. `v` must not
  // be empty, since its first value is read.
  if (std::all_of(v.begin(), v.end(), [&](std::int32_t x) { return x == *v.begin(); })) {
    return std::to_string(*v.begin());
  }
  std::string out;
  for (const std::int32_t x : v) {
    out += out.empty() ? "" : ",";
    out += std::to_string(x);
  }
  return out;
}

std::string show(const AreaRecord& r) {
  return r.name.get() + ":" + counters({r.day.msgs, r.week.msgs, r.month.msgs, r.year.msgs, r.total.msgs}) + "/" +
         counters({r.day.dupes, r.week.dupes, r.month.dupes, r.year.dupes, r.total.dupes});
}

std::string show(const NodeRecord& r) {
  return r.address.get() + ":" + counters({r.day.received, r.week.received, r.month.received, r.year.received, r.total.received}) + "/" +
         counters({r.day.dupes, r.week.dupes, r.month.dupes, r.year.dupes, r.total.dupes}) + "," +
         counters({r.day.sent, r.week.sent, r.month.sent, r.year.sent, r.total.sent});
}

// The log open after its date line and the two files in memory, as the
// run sequence hands them to the counting.
struct Ingestion {
  // Declared before `log`, which is built from it: members are initialised in the order of their
  // declaration, whatever the constructor's list says.
  std::string text;
  LineReader log;
  AreaStatsFile area_stats;
  NodeStatsFile node_stats;
  LogCount result;

  explicit Ingestion(const std::string& log_bytes, AreaStatsFile confs = {}, NodeStatsFile nodes = {})
      : text(log_bytes), log(text), area_stats(std::move(confs)), node_stats(std::move(nodes)) {
    log.read_line();
  }

  // The day given here becomes last_day in the records that are counted, and each of the five
  // dates in a new one.
  void run() { result = count_summary_log(log, area_stats, node_stats, "961015"); }

  std::vector<std::string> areas() const {
    std::vector<std::string> out;
    for (const AreaRecord& r : area_stats.records()) out.push_back(show(r));
    return out;
  }
  std::vector<std::string> nodes() const {
    std::vector<std::string> out;
    for (const NodeRecord& r : node_stats.records()) out.push_back(show(r));
    return out;
  }
};

struct LogCase {
  const char* name;
  std::string log;
  std::vector<std::string> areas;  // "name:messages/duplicates", in file order
  // Duplicates count for the received list alone: 3:3/3 with 7 and 9 in the sent list gives
  // "3:3/3:0/0,7".
  std::vector<std::string> nodes;  // "address:received/duplicates,sent"
};

// Six dashes, a space and five dashes. It has to stand below kTerm, because these constants are
// initialised from top to bottom.
const std::string kTermName = kTerm.substr(7);  // columns 8 to 57 of the terminator

std::vector<LogCase> log_cases() {
  // The area's own fields end at column 71, so its counts survive the cut; the terminator behind
  // the 300 x's is beyond byte 255 and must not end the list.
  const std::string long_line = area("LONG", "4", "1") + std::string(300, 'x') + kTerm;
  const std::string over_255 = pad(area("CUT", "1"), 255) + kTerm;  // the terminator lies past column 255
  // Names come from fixed columns, whatever the line was meant to be: as an area line "Received"
  // leaves its eighth letter, "d", and "Sent" is too short and leaves an empty name. A cut line
  // counts what is left of its fields, so FULL without its last 5 columns has 7 messages and 0
  // duplicates, and 12345 broken off after three digits is 123. The three long addresses differ in
  // their 25th character alone; cut to 24 they are one node, with 1 + 2 received and 3 sent.
  return {
      {"full log",
       log_text({area("AREA.ONE", "3", "1"), area("AREA.TWO", "2"), kTerm, "gap", "", "Received from", kCaption,
                 node("1:1/1", "5", "2"), node("2:2/2", "1"), "", "gap", "Sent to", kCaption, node("1:1/1", "4"),
                 node("3:3/3", "7", "9"), "", "rest", node("9:9/9", "1")}),
       {"AREA.ONE:3/1", "AREA.TWO:2/0"},
       {"1:1/1:5/2,4", "2:2/2:1/0,0", "3:3/3:0/0,7"}},
      {"empty area list: the terminator is the first area line",
       log_text({kTerm, area("X", "1"), kTerm, "Received", kCaption, node("1:1/1", "1")}),
       {kTermName + ":0/0", "X:1/0"},
       {"1:1/1:1/0,0"}},
      {"empty lines in the area list are areas with an empty name",
       log_text({area("A", "1"), "", area("B", "2"), "", kTerm}),
       {"A:1/0", ":0/0", "B:2/0"},
       {}},
      {"short lines count 0",
       log_text({area("SHORT").substr(0, 59), "  1234 X", "123456", area("FULL", "7", "1").substr(0, 66), kTerm}),
       {"SHORT:0/0", "X:0/0", ":0/0", "FULL:7/0"},
       {}},
      {"case and leading spaces make other areas, trailing spaces do not",
       log_text({area("Mixed", "1"), area("MIXED", "2"), area(" Mixed", "4"), area("Mixed   ", "8", "1"),
                 "  1234 Mixed", kTerm}),
       {"Mixed:9/1", "MIXED:2/0", " Mixed:4/0"},
       {}},
      {"count fields",
       log_text({area("NEG", "-3", "-1"), area("HEX", "$1F", "$a"), area("ALONE", "-", "$"), area("BAD", "+5", "1 2"),
                 area("PADDED", " 12  ", "  2"), area("NEG", "-3"), kTerm, "Received", kCaption,
                 node("1:1/1", "$FF", "-2"), node("2:2/2", "x", "-"), ""}),
       {"NEG:-6/-1", "HEX:31/10", "ALONE:0/0", "BAD:0/0", "PADDED:12/2"},
       {"1:1/1:255/-2,0", "2:2/2:0/0,0"}},
      {"only a sent list",
       log_text({area("A"), kTerm, "gap", "Sent to", kCaption, node("1:1/1", "3", "99"), "", "Received", kCaption,
                 node("2:2/2", "1")}),
       {"A:0/0"},
       {"1:1/1:0/0,3"}},
      {"a node in both lists",
       log_text({area("A"), kTerm, "Received", kCaption, node("1:1/1", "3", "1"), "", "Sent", kCaption,
                 node("1:1/1", "2", "5"), ""}),
       {"A:0/0"},
       {"1:1/1:3/1,2"}},
      {"a node twice in one list",
       log_text({area("A"), kTerm, "Received", kCaption, node("1:1/1", "3", "1"), node("1:1/1", "2", "2"), ""}),
       {"A:0/0"},
       {"1:1/1:5/3,0"}},
      {"empty first line of a list is skipped and the list goes on",
       log_text({area("A"), kTerm, "Received", kCaption, "", node("1:1/1", "1"), node("2:2/2", "2"), "",
                 node("3:3/3", "3"), "Sent", kCaption, "", node("4:4/4", "4"), "", node("5:5/5", "5")}),
       {"A:0/0"},
       {"1:1/1:1/0,0", "2:2/2:2/0,0", "4:4/4:0/0,4"}},
      {"the first line of a list is taken whatever it holds",
       log_text({area("A"), kTerm, "Received", kCaption, "Sent to", node("1:1/1", "1"), "", "Sent", kCaption,
                 node("2:2/2", "2"), ""}),
       {"A:0/0"},
       {"Sent:0/0,0", "1:1/1:1/0,0", "2:2/2:0/0,2"}},
      {"node lines without an address are skipped",
       log_text({area("A"), kTerm, "Received", kCaption, node("1:1/1", "1"), " 2:2/2       5", "3:3/3",
                 node("4:4/4", "4"), ""}),
       {"A:0/0"},
       {"1:1/1:1/0,0", "4:4/4:4/0,0"}},
      {"long addresses are cut to 24 and find their record",
       log_text({area("A"), kTerm, "Received", kCaption, node("1:2345/6789.0123456789012", "1"),
                 node("1:2345/6789.0123456789019", "2"), "", "Sent", kCaption, node("1:2345/6789.0123456789015", "3"),
                 ""}),
       {"A:0/0"},
       {"1:2345/6789.012345678901:3/0,3"}},
      {"the area list ignores Received and Sent",
       log_text({area("A"), "Received", "Sent", kTerm, "Received", kCaption, node("1:1/1", "1")}),
       {"A:0/0", "d:0/0", ":0/0"},
       {"1:1/1:1/0,0"}},
      {"a line over 255 bytes is cut and its rest skipped",
       log_text({long_line, over_255, area("AFTER", "2"), kTerm}),
       {"LONG:4/1", "CUT:1/0", "AFTER:2/0"},
       {}},
      {"lone LF", log_text({area("A", "1"), kTerm, "Received", kCaption, node("1:1/1", "1"), "", "x"}, "\n"),
       {"A:1/0"}, {"1:1/1:1/0,0"}},
      {"lone CR", log_text({area("A", "1"), kTerm, "Received", kCaption, node("1:1/1", "1"), "", "x"}, "\r"),
       {"A:1/0"}, {"1:1/1:1/0,0"}},
      {"Ctrl-Z ends the log inside a node line",
       log_text({area("A"), kTerm, "Received", kCaption, node("1:1/1", "1"), node("2:2/2", "9") + "\x1a" + "more",
                 node("3:3/3", "3"), ""}),
       {"A:0/0"},
       {"1:1/1:1/0,0", "2:2/2:9/0,0"}},
      {"Ctrl-Z ends the log inside the area list",
       log_text({area("A", "1"), area("B", "12345").substr(0, 62) + "\x1a" + "45", kTerm}), {"A:1/0", "B:123/0"}, {}},
  };
}

// A node list runs to the next empty line, except that an empty line right after the caption is
// passed over. The sent list closes the reading: a node line behind it, or a received list that
// comes after it, is not counted.
TEST(CountSummaryLog, ReadsTheBlocksOfTheLog) {
  for (const LogCase& c : log_cases()) {
    Ingestion in(c.log);
    in.run();
    EXPECT_EQ(in.areas(), c.areas) << c.name;
    EXPECT_EQ(in.nodes(), c.nodes) << c.name;
    EXPECT_EQ(in.result.areas_added, !c.areas.empty()) << c.name;
    EXPECT_EQ(in.result.nodes_added, !c.nodes.empty()) << c.name;
  }
}

// Logs that end inside each block, with and without a line end after their
// last line, and with an empty line after it.
TEST(CountSummaryLog, LogEndingInsideEachBlock) {
  struct EndCase {
    const char* name;
    std::vector<std::string> body;
    std::vector<std::string> areas;
    std::vector<std::string> nodes;
    std::vector<std::string> areas_with_empty_line;  // when the log ends with an empty line
  };
  // The first area line is taken even when the log has ended, so a log that stops in its header
  // still gives one area with an empty name. Inside the area list an extra empty line is one more
  // such area; behind the terminator it changes nothing.
  const std::vector<EndCase> cases = {
      {"after the date line", {}, {":0/0"}, {}, {":0/0"}},
      {"inside the area list", {area("A", "1"), area("B", "2")}, {"A:1/0", "B:2/0"}, {},
       {"A:1/0", "B:2/0", ":0/0"}},
      {"at the terminator", {area("A", "1"), kTerm}, {"A:1/0"}, {}, {"A:1/0"}},
      {"inside the gap", {area("A", "1"), kTerm, "gap"}, {"A:1/0"}, {}, {"A:1/0"}},
      {"at the received header", {area("A"), kTerm, "Received"}, {"A:0/0"}, {}, {"A:0/0"}},
      {"at the received caption", {area("A"), kTerm, "Received", kCaption}, {"A:0/0"}, {}, {"A:0/0"}},
      {"at the first received line", {area("A"), kTerm, "Received", kCaption, node("1:1/1", "1", "1")},
       {"A:0/0"}, {"1:1/1:1/1,0"}, {"A:0/0"}},
      {"inside the received list",
       {area("A"), kTerm, "Received", kCaption, node("1:1/1", "1"), node("2:2/2", "2", "1")},
       {"A:0/0"}, {"1:1/1:1/0,0", "2:2/2:2/1,0"}, {"A:0/0"}},
      {"at the sent header", {area("A"), kTerm, "Received", kCaption, node("1:1/1", "1"), "", "Sent"},
       {"A:0/0"}, {"1:1/1:1/0,0"}, {"A:0/0"}},
      {"inside the sent list",
       {area("A"), kTerm, "Received", kCaption, node("1:1/1", "1"), "", "Sent", kCaption, node("1:1/1", "3"),
        node("2:2/2", "4", "9")},
       {"A:0/0"}, {"1:1/1:1/0,3", "2:2/2:0/0,4"}, {"A:0/0"}},
      {"in the header, two lines after the date line", {}, {":0/0"}, {}, {":0/0"}},
  };
  for (const EndCase& c : cases) {
    std::vector<std::string> variants[3];
    // One log in three endings: broken off after the last line, closed by a line end, and with an
    // empty line added. The index also picks the wanted areas and the words in `how` below, so the
    // orders must agree.
    std::string logs[3] = {log_text(c.body, "\r\n", false), log_text(c.body), ""};
    std::vector<std::string> with_empty = c.body;
    with_empty.push_back("");
    logs[2] = log_text(with_empty);
    // log_text() writes four header lines every time, so a log that stops after two of them is put
    // together by hand.
    if (std::string(c.name).starts_with("in the header")) {
      logs[0] = kDateLine + "\r\nh1\r\nh2";
      logs[1] = kDateLine + "\r\nh1\r\nh2\r\n";
      logs[2] = kDateLine + "\r\nh1\r\nh2\r\n\r\n";
    }
    for (int v = 0; v < 3; ++v) {
      Ingestion in(logs[v]);
      in.run();
      const char* how[] = {"without a line end", "with a line end", "with an empty line"};
      EXPECT_EQ(in.areas(), v == 2 ? c.areas_with_empty_line : c.areas) << c.name << ", " << how[v];
      EXPECT_EQ(in.nodes(), c.nodes) << c.name << ", " << how[v];
    }
  }
}

// The run starts the sort of the areas when their list is counted: the
// areas are all in by then, and no node has been counted yet.
TEST(CountSummaryLog, TellsWhenTheAreaListIsCountedBeforeTheNodeLists) {
  struct Case {
    const char* name;
    std::string log;
    bool areas_added;
  };
  const Case cases[] = {
      {"new areas", log_text({area("A", "1"), area("B", "2"), kTerm, "Received", kCaption, node("1:1/1", "5")}),
       true},
      {"no area list", log_text({kTerm}), true},  // the terminator line is then an area
      {"log ending in the area list", log_text({area("A", "1")}), true},
  };
  for (const Case& c : cases) {
    Ingestion in(c.log);
    int calls = 0;
    std::size_t areas_then = 0, nodes_then = 0;
    bool added = false;
    // The callback runs in the middle of the counting and reads the sizes through references, so
    // they are those of that moment. Comparing them with the state after the return shows that no
    // area came later.
    in.result = count_summary_log(in.log, in.area_stats, in.node_stats, "961015", nullptr, [&](bool areas_added) {
      ++calls;
      added = areas_added;
      areas_then = in.area_stats.size();
      nodes_then = in.node_stats.size();
    });
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(added, c.areas_added) << c.name;
    EXPECT_EQ(areas_then, in.area_stats.size()) << c.name;
    // The first case has a node line, so 0 here means the callback came before it was counted; the
    // other logs have no node lines.
    EXPECT_EQ(nodes_then, 0u) << c.name;
  }
  // Known areas only.
  AreaStatsFile confs;
  AreaRecord a;
  a.name.set("OLD");
  confs.append(a);
  Ingestion in(log_text({area("OLD", "1"), kTerm}), confs);
  // Starts as true, so that a callback that did not run would fail the test as well.
  bool added = true;
  in.result = count_summary_log(in.log, in.area_stats, in.node_stats, "961015", nullptr,
                                [&](bool areas_added) { added = areas_added; });
  EXPECT_FALSE(added);
}

TEST(CountSummaryLog, ExistingRecordsGetTheCountsAddedAndOnlyDateFinChanges) {
  AreaStatsFile confs;
  AreaRecord a;
  a.name.fill('#');
  a.name.set("OLD");
  // The total starts one below the largest value: 5 more have to stop at the maximum and not wrap
  // around to a negative number.
  a.day.msgs = 1, a.week.msgs = 10, a.month.msgs = 100, a.year.msgs = 1000, a.total.msgs = std::numeric_limits<std::int32_t>::max() - 1;
  a.day.dupes = 2, a.week.dupes = 20, a.month.dupes = 200, a.year.dupes = 2000, a.total.dupes = 20000;
  a.week_start.set("961014"), a.month_start.set("961001"), a.year_start.set("960101"), a.first_day.set("950101"),
      a.last_day.set("961014");
  confs.append(a);
  NodeStatsFile nodes;
  NodeRecord n;
  n.address.fill('#');
  n.address.set("1:1/1");
  n.day.received = 1, n.week.received = 2, n.month.received = 3, n.year.received = 4, n.total.received = 5;
  n.day.dupes = 6, n.week.dupes = 7, n.month.dupes = 8, n.year.dupes = 9, n.total.dupes = 10;
  n.day.sent = 11, n.week.sent = 12, n.month.sent = 13, n.year.sent = 14, n.total.sent = 15;
  n.week_start.set("961014"), n.month_start.set("961001"), n.year_start.set("960101"), n.first_day.set("950101"),
      n.last_day.set("9610149");
  nodes.append(n);

  Ingestion in(log_text({area("OLD", "5", "-1"), kTerm, "Received", kCaption, node("1:1/1", "100", "3"), "", "Sent",
                         kCaption, node("1:1/1", "7"), ""}),
               confs, nodes);
  in.run();
  EXPECT_FALSE(in.result.areas_added);
  EXPECT_FALSE(in.result.nodes_added);
  // Copied from the record before the run, so whatever is not changed below, such as the start
  // dates and the first day, must come out as it was.
  AreaRecord want_a = a;
  want_a.day.msgs = 6, want_a.week.msgs = 15, want_a.month.msgs = 105, want_a.year.msgs = 1005;
  want_a.total.msgs = std::numeric_limits<std::int32_t>::max();
  // A count of -1 is added like any other, which takes the duplicates down: 2 to 1, 20 to 19.
  want_a.day.dupes = 1, want_a.week.dupes = 19, want_a.month.dupes = 199, want_a.year.dupes = 1999, want_a.total.dupes = 19999;
  want_a.last_day.set("961015");
  ASSERT_EQ(in.area_stats.size(), 1u);
  EXPECT_EQ(in.area_stats[0], want_a);
  NodeRecord want_n = n;
  want_n.day.received = 101, want_n.week.received = 102, want_n.month.received = 103, want_n.year.received = 104, want_n.total.received = 105;
  want_n.day.dupes = 9, want_n.week.dupes = 10, want_n.month.dupes = 11, want_n.year.dupes = 12, want_n.total.dupes = 13;
  want_n.day.sent = 18, want_n.week.sent = 19, want_n.month.sent = 20, want_n.year.sent = 21, want_n.total.sent = 22;
  want_n.last_day.set("961015");
  ASSERT_EQ(in.node_stats.size(), 1u);
  EXPECT_EQ(in.node_stats[0], want_n);
}

TEST(CountSummaryLog, NewRecordsStartAsZeroBytesWithTheDayInEveryDate) {
  Ingestion in(log_text({area("NEW", "2", "1"), kTerm, "Received", kCaption, node("1:1/1", "3", "4"), "", "Sent",
                         kCaption, node("2:2/2", "5"), ""}));
  in.run();
  ASSERT_EQ(in.area_stats.size(), 1u);
  std::string conf = in.area_stats.encode();
  // A length byte and six digits. The literal is in two parts because a hex escape takes in the
  // hex digits after it and would swallow the date.
  const std::string date = "\x06" "961015";
  EXPECT_EQ(conf.substr(0, 51), "\x03" "NEW" + std::string(47, ' '));
  // The name's 51 bytes and ten counters of 4 bytes make 91, where the dates begin. Taking the
  // rest of the string also checks that nothing follows them.
  EXPECT_EQ(conf.substr(91), date + date + date + date + date);
  EXPECT_EQ(in.areas(), std::vector<std::string>{"NEW:2/1"});

  ASSERT_EQ(in.node_stats.size(), 2u);
  std::string nodes = in.node_stats.encode();
  // The unused part of an address is zero bytes, where the unused part of an area name is spaces:
  // 1 + 5 + 19 = 25.
  EXPECT_EQ(nodes.substr(0, 25), "\x05" "1:1/1" + std::string(19, '\0'));
  // Three counters for five periods, 15 * 4 = 60 bytes, put the dates at 25 + 60 = 85. They take 5
  // * 7 = 35, so a record is 120 long and the second starts there.
  EXPECT_EQ(nodes.substr(85, 35), date + date + date + date + date);
  EXPECT_EQ(nodes.substr(120, 25), "\x05" "2:2/2" + std::string(19, '\0'));
  EXPECT_EQ(in.nodes(), (std::vector<std::string>{"1:1/1:3/4,0", "2:2/2:0/0,5"}));
}

TEST(CountSummaryLog, BinaryGarbageNeverBreaksIngestion) {
  // The seed is fixed and mt19937 gives the same numbers for it everywhere, so a round that fails
  // will fail again.
  std::mt19937 rng(12345);
  const std::vector<std::string> pieces = {"\r", "\n", "\r\n", "----- ", "Received", "Sent", " ", "$", "-",
                                           std::string(1, '\0'), "\x1a", "1:1/1 ", "12345", std::string(300, 'y')};
  for (int round = 0; round < 300; ++round) {
    std::string log = kDateLine + "\r\n";
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      // About half of the steps add a whole piece and the others a single byte, so line ends and
      // list markers turn up far more often than in plain noise.
      if (rng() % 2) {
        log += pieces[rng() % pieces.size()];
      } else {
        log += static_cast<char>(rng() % 256);
      }
    }
    Ingestion in(log);
    in.run();
    // What must hold for whatever the log contains: a name fits its 50 characters, and a node line
    // without an address makes no record.
    for (const AreaRecord& r : in.area_stats.records()) EXPECT_LE(r.name.length(), 50u);
    for (const NodeRecord& r : in.node_stats.records()) EXPECT_FALSE(r.address.view().empty());
  }
  // A NUL byte is a character like any other.
  Ingestion in(log_text({area(std::string("A\0B", 3), "1"), kTerm, "Received", kCaption,
                         std::string("1:1\0/1 x", 8), ""}));
  in.run();
  EXPECT_EQ(in.areas(), std::vector<std::string>{std::string("A\0B:1/0", 7)});
  EXPECT_EQ(in.nodes(), std::vector<std::string>{std::string("1:1\0/1:0/0,0", 12)});
}

TEST(CountSummaryLog, AreaRecordsAppendedEarlierInTheLogAreFoundAfterManyOthers) {
  std::vector<std::string> body;
  for (int i = 0; i < 2000; ++i) body.push_back(area("AREA" + std::to_string(i), "1"));
  // Every seventh area comes again with 2 messages, which must go to the record it got earlier:
  // 286 more lines, and the file still has 2000 records.
  for (int i = 0; i < 2000; i += 7) body.push_back(area("AREA" + std::to_string(i), "2"));
  body.push_back(kTerm);
  Ingestion in(log_text(body));
  in.run();
  ASSERT_EQ(in.area_stats.size(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(in.area_stats[static_cast<std::size_t>(i)].total.msgs, i % 7 == 0 ? 3 : 1) << i;
  }
}

// Lists of every length around the ingestion's batches of lines, each naming
// keys of the file, keys new in the list and keys repeated within and across
// batches: every line counts once, in log order, as a line-by-line reading
// gives it.
TEST(CountSummaryLog, ListsOfAnyLengthCountEveryLineOnce) {
  for (const int length : {1, 255, 256, 257, 511, 512, 513, 800}) {
    AreaStatsFile confs;
    NodeStatsFile nodes;
    for (int k = 0; k < 40; ++k) {
      AreaRecord c;
      c.name.set("KNOWN" + std::to_string(k));
      confs.append(c);
      NodeRecord n;
      n.address.set("9:9/" + std::to_string(k));
      nodes.append(n);
    }
    std::vector<std::string> body;
    std::vector<std::string> area_keys, node_keys;
    for (int i = 0; i < length; ++i) {
      // Known keys, then new keys that come back a batch or so later.
      area_keys.push_back(i % 3 == 0 ? "KNOWN" + std::to_string(i % 40) : "NEW" + std::to_string(i % 300));
      node_keys.push_back(i % 3 == 0 ? "9:9/" + std::to_string(i % 40) : "1:1/" + std::to_string(i % 300));
      body.push_back(area(area_keys.back(), std::to_string(i % 5 + 1)));
    }
    body.push_back(kTerm);
    body.push_back("Received from");
    body.push_back(kCaption);
    for (int i = 0; i < length; ++i) body.push_back(node(node_keys[static_cast<std::size_t>(i)], std::to_string(i % 5 + 1)));
    body.push_back("");
    body.push_back("Sent to");
    body.push_back(kCaption);
    // No empty line follows, so here the sent list ends with the log itself.
    for (int i = 0; i < length; ++i) body.push_back(node(node_keys[static_cast<std::size_t>(i)], "1"));
    Ingestion in(log_text(body), std::move(confs), std::move(nodes));
    in.run();

    // What a plain reading gives: the keys in order of first appearance
    // after the file's own, each with the sum of its lines.
    std::vector<std::string> want_areas, want_nodes;
    std::map<std::string, int> area_sum, node_sum, sent_sum;
    std::vector<std::string> area_order, node_order;
    // The 40 known keys come first with a sum of 0: those that a short list does not name must
    // still be there, untouched.
    for (int k = 0; k < 40; ++k) {
      area_order.push_back("KNOWN" + std::to_string(k));
      node_order.push_back("9:9/" + std::to_string(k));
      area_sum[area_order.back()] = 0;
      node_sum[node_order.back()] = 0;
      sent_sum[node_order.back()] = 0;
    }
    for (int i = 0; i < length; ++i) {
      const std::string& a = area_keys[static_cast<std::size_t>(i)];
      const std::string& n = node_keys[static_cast<std::size_t>(i)];
      // Asked before the sums below, since [] would enter the key and the order would then miss
      // it.
      if (!area_sum.count(a)) area_order.push_back(a);
      if (!node_sum.count(n)) node_order.push_back(n);
      area_sum[a] += i % 5 + 1;
      node_sum[n] += i % 5 + 1;
      sent_sum[n] += 1;
    }
    for (const std::string& a : area_order) want_areas.push_back(a + ":" + std::to_string(area_sum[a]) + "/0");
    for (const std::string& n : node_order) {
      want_nodes.push_back(n + ":" + std::to_string(node_sum[n]) + "/0," + std::to_string(sent_sum[n]));
    }
    EXPECT_EQ(in.areas(), want_areas) << length;
    EXPECT_EQ(in.nodes(), want_nodes) << length;
  }
}

}  // namespace
}  // namespace kelvaron
