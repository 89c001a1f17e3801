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

#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_state.h"

namespace kelvaron {
namespace {

const std::string kDateLine = "----------  Tue 15 Oct 96";
const std::string kTerm = "----- ------- -----";
const std::string kCaption = "-------------------------- -----  -----";

std::string pad(std::string s, std::size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}

std::string right(const std::string& s, std::size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }

// An area line: the name in columns 8 to 57, messages in 60 to 64,
// duplicates in 67 to 71.
std::string area(const std::string& name, const std::string& msgs = "0", const std::string& dupes = "0") {
  return "  1234 " + pad(name, 50) + "  " + right(msgs, 5) + "  " + right(dupes, 5);
}

// A node line: the address first, messages in columns 27 to 31, duplicates
// in 34 to 38.
std::string node(const std::string& address, const std::string& msgs = "0", const std::string& dupes = "0") {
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
  if (std::all_of(v.begin(), v.end(), [&](std::int32_t x) { return x == *v.begin(); })) {
    return std::to_string(*v.begin());
  }
  std::string out;
  for (const std::int32_t x : v) out += (out.empty() ? "" : ",") + std::to_string(x);
  return out;
}

std::string show(const CONF_REC& r) {
  return r.NAME.get() + ":" + counters({r.MSGJOUR, r.MSGSEM, r.MSGMOIS, r.MSGAN, r.MSGTOT}) + "/" +
         counters({r.DUPJOUR, r.DUPSEM, r.DUPMOIS, r.DUPAN, r.DUPTOT});
}

std::string show(const NODE_REC& r) {
  return r.NODE.get() + ":" + counters({r.MSGJOURR, r.MSGSEMR, r.MSGMOISR, r.MSGANR, r.MSGTOTR}) + "/" +
         counters({r.DUPJOURR, r.DUPSEMR, r.DUPMOISR, r.DUPANR, r.DUPTOTR}) + "," +
         counters({r.MSGJOURS, r.MSGSEMS, r.MSGMOISS, r.MSGANS, r.MSGTOTS});
}

// A run state with the log open after its date line and the two files in
// memory, as the run sequence hands them to ingestion.
struct Ingestion {
  FixedClock clock{{1996, 10, 15, 2}};
  RecordingConsole con;
  RunState s{clock, con};

  explicit Ingestion(const std::string& log, ConfFile confs = {}, NodeFile nodes = {}) {
    s.summary_text = log;
    s.summary = LineReader(s.summary_text);
    s.summary_open = true;
    s.LIGNE = s.summary.read_line();
    s.AUJOURDHUI = "961015";
    s.confs.loaded = s.confs.exists = true;
    s.confs.file = std::move(confs);
    s.nodes.loaded = s.nodes.exists = true;
    s.nodes.file = std::move(nodes);
    s.stats_open = true;
  }

  void run() { TRAITE_SUMMARY(s); }

  std::vector<std::string> areas() const {
    std::vector<std::string> out;
    for (const CONF_REC& r : s.confs.file.records()) out.push_back(show(r));
    return out;
  }
  std::vector<std::string> nodes() const {
    std::vector<std::string> out;
    for (const NODE_REC& r : s.nodes.file.records()) out.push_back(show(r));
    return out;
  }
};

struct LogCase {
  const char* name;
  std::string log;
  std::vector<std::string> areas;  // "name:messages/duplicates", in file order
  std::vector<std::string> nodes;  // "address:received/duplicates,sent"
};

const std::string kTermName = kTerm.substr(7);  // columns 8 to 57 of the terminator

std::vector<LogCase> log_cases() {
  const std::string long_line = area("LONG", "4", "1") + std::string(300, 'x') + kTerm;
  const std::string over_255 = pad(area("CUT", "1"), 255) + kTerm;  // the terminator lies past column 255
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

TEST(TraiteSummary, ReadsTheBlocksOfTheLog) {
  for (const LogCase& c : log_cases()) {
    Ingestion in(c.log);
    in.run();
    EXPECT_EQ(in.areas(), c.areas) << c.name;
    EXPECT_EQ(in.nodes(), c.nodes) << c.name;
    EXPECT_EQ(in.s.NEWCONF, !c.areas.empty()) << c.name;
    EXPECT_EQ(in.s.NEWNODE, !c.nodes.empty()) << c.name;
    EXPECT_TRUE(in.s.delete_summary) << c.name;
    EXPECT_FALSE(in.s.summary_open) << c.name;
  }
}

// Logs that end inside each block, with and without a line end after their
// last line, and with an empty line after it.
TEST(TraiteSummary, LogEndingInsideEachBlock) {
  struct EndCase {
    const char* name;
    std::vector<std::string> body;
    std::vector<std::string> areas;
    std::vector<std::string> nodes;
    std::vector<std::string> areas_with_empty_line;  // when the log ends with an empty line
  };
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
    std::string logs[3] = {log_text(c.body, "\r\n", false), log_text(c.body), ""};
    std::vector<std::string> with_empty = c.body;
    with_empty.push_back("");
    logs[2] = log_text(with_empty);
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
      EXPECT_TRUE(in.s.delete_summary) << c.name;
    }
  }
}

TEST(TraiteSummary, ExistingRecordsGetTheCountsAddedAndOnlyDateFinChanges) {
  ConfFile confs;
  CONF_REC a;
  a.NAME.fill('#');
  a.NAME.set("OLD");
  a.MSGJOUR = 1, a.MSGSEM = 10, a.MSGMOIS = 100, a.MSGAN = 1000, a.MSGTOT = std::numeric_limits<std::int32_t>::max() - 1;
  a.DUPJOUR = 2, a.DUPSEM = 20, a.DUPMOIS = 200, a.DUPAN = 2000, a.DUPTOT = 20000;
  a.PREDS.set("961014"), a.PREDM.set("961001"), a.PREDA.set("960101"), a.DATEDEB.set("950101"),
      a.DATEFIN.set("961014");
  confs.append(a);
  NodeFile nodes;
  NODE_REC n;
  n.NODE.fill('#');
  n.NODE.set("1:1/1");
  n.MSGJOURR = 1, n.MSGSEMR = 2, n.MSGMOISR = 3, n.MSGANR = 4, n.MSGTOTR = 5;
  n.DUPJOURR = 6, n.DUPSEMR = 7, n.DUPMOISR = 8, n.DUPANR = 9, n.DUPTOTR = 10;
  n.MSGJOURS = 11, n.MSGSEMS = 12, n.MSGMOISS = 13, n.MSGANS = 14, n.MSGTOTS = 15;
  n.PREDS.set("961014"), n.PREDM.set("961001"), n.PREDA.set("960101"), n.DATEDEB.set("950101"),
      n.DATEFIN.set("9610149");
  nodes.append(n);

  Ingestion in(log_text({area("OLD", "5", "-1"), kTerm, "Received", kCaption, node("1:1/1", "100", "3"), "", "Sent",
                         kCaption, node("1:1/1", "7"), ""}),
               confs, nodes);
  in.run();
  EXPECT_FALSE(in.s.NEWCONF);
  EXPECT_FALSE(in.s.NEWNODE);
  CONF_REC want_a = a;
  want_a.MSGJOUR = 6, want_a.MSGSEM = 15, want_a.MSGMOIS = 105, want_a.MSGAN = 1005;
  want_a.MSGTOT = std::numeric_limits<std::int32_t>::max();
  want_a.DUPJOUR = 1, want_a.DUPSEM = 19, want_a.DUPMOIS = 199, want_a.DUPAN = 1999, want_a.DUPTOT = 19999;
  want_a.DATEFIN.set("961015");
  ASSERT_EQ(in.s.confs.file.size(), 1u);
  EXPECT_EQ(in.s.confs.file[0], want_a);
  NODE_REC want_n = n;
  want_n.MSGJOURR = 101, want_n.MSGSEMR = 102, want_n.MSGMOISR = 103, want_n.MSGANR = 104, want_n.MSGTOTR = 105;
  want_n.DUPJOURR = 9, want_n.DUPSEMR = 10, want_n.DUPMOISR = 11, want_n.DUPANR = 12, want_n.DUPTOTR = 13;
  want_n.MSGJOURS = 18, want_n.MSGSEMS = 19, want_n.MSGMOISS = 20, want_n.MSGANS = 21, want_n.MSGTOTS = 22;
  want_n.DATEFIN.set("961015");
  ASSERT_EQ(in.s.nodes.file.size(), 1u);
  EXPECT_EQ(in.s.nodes.file[0], want_n);
}

TEST(TraiteSummary, NewRecordsStartAsZeroBytesWithTheDayInEveryDate) {
  Ingestion in(log_text({area("NEW", "2", "1"), kTerm, "Received", kCaption, node("1:1/1", "3", "4"), "", "Sent",
                         kCaption, node("2:2/2", "5"), ""}));
  in.run();
  ASSERT_EQ(in.s.confs.file.size(), 1u);
  std::string conf = in.s.confs.file.encode();
  const std::string date = "\x06" "961015";
  EXPECT_EQ(conf.substr(0, 51), "\x03" "NEW" + std::string(47, ' '));
  EXPECT_EQ(conf.substr(91), date + date + date + date + date);
  EXPECT_EQ(in.areas(), std::vector<std::string>{"NEW:2/1"});

  ASSERT_EQ(in.s.nodes.file.size(), 2u);
  std::string nodes = in.s.nodes.file.encode();
  EXPECT_EQ(nodes.substr(0, 25), "\x05" "1:1/1" + std::string(19, '\0'));
  EXPECT_EQ(nodes.substr(85, 35), date + date + date + date + date);
  EXPECT_EQ(nodes.substr(120, 25), "\x05" "2:2/2" + std::string(19, '\0'));
  EXPECT_EQ(in.nodes(), (std::vector<std::string>{"1:1/1:3/4,0", "2:2/2:0/0,5"}));
}

TEST(TraiteSummary, APlaceholderLogIsNotStagedForDeletion) {
  Ingestion in(log_text({area("A")}));
  in.s.BIDON = true;
  in.run();
  EXPECT_FALSE(in.s.delete_summary);
  EXPECT_FALSE(in.s.summary_open);
}

TEST(TraiteSummary, BinaryGarbageNeverBreaksIngestion) {
  std::mt19937 rng(12345);
  const std::vector<std::string> pieces = {"\r", "\n", "\r\n", "----- ", "Received", "Sent", " ", "$", "-",
                                           std::string(1, '\0'), "\x1a", "1:1/1 ", "12345", std::string(300, 'y')};
  for (int round = 0; round < 300; ++round) {
    std::string log = kDateLine + "\r\n";
    const int n = static_cast<int>(rng() % 60);
    for (int i = 0; i < n; ++i) {
      if (rng() % 2) {
        log += pieces[rng() % pieces.size()];
      } else {
        log += static_cast<char>(rng() % 256);
      }
    }
    Ingestion in(log);
    in.run();
    EXPECT_TRUE(in.s.delete_summary);
    for (const CONF_REC& r : in.s.confs.file.records()) EXPECT_LE(r.NAME.length(), 50u);
    for (const NODE_REC& r : in.s.nodes.file.records()) EXPECT_FALSE(r.NODE.view().empty());
  }
  // A NUL byte is a character like any other.
  Ingestion in(log_text({area(std::string("A\0B", 3), "1"), kTerm, "Received", kCaption,
                         std::string("1:1\0/1 x", 8), ""}));
  in.run();
  EXPECT_EQ(in.areas(), std::vector<std::string>{std::string("A\0B:1/0", 7)});
  EXPECT_EQ(in.nodes(), std::vector<std::string>{std::string("1:1\0/1:0/0,0", 12)});
}

TEST(TraiteSummary, AreaRecordsAppendedEarlierInTheLogAreFoundAfterManyOthers) {
  std::vector<std::string> body;
  for (int i = 0; i < 2000; ++i) body.push_back(area("AREA" + std::to_string(i), "1"));
  for (int i = 0; i < 2000; i += 7) body.push_back(area("AREA" + std::to_string(i), "2"));
  body.push_back(kTerm);
  Ingestion in(log_text(body));
  in.run();
  ASSERT_EQ(in.s.confs.file.size(), 2000u);
  for (int i = 0; i < 2000; ++i) {
    EXPECT_EQ(in.s.confs.file[static_cast<std::size_t>(i)].MSGTOT, i % 7 == 0 ? 3 : 1) << i;
  }
}

// Lists of every length around the ingestion's batches of lines, each naming
// keys of the file, keys new in the list and keys repeated within and across
// batches: every line counts once, in log order, as a line-by-line reading
// gives it.
TEST(TraiteSummary, ListsOfAnyLengthCountEveryLineOnce) {
  for (const int length : {1, 255, 256, 257, 511, 512, 513, 800}) {
    ConfFile confs;
    NodeFile nodes;
    for (int k = 0; k < 40; ++k) {
      CONF_REC c;
      c.NAME.set("KNOWN" + std::to_string(k));
      confs.append(c);
      NODE_REC n;
      n.NODE.set("9:9/" + std::to_string(k));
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
    for (int i = 0; i < length; ++i) body.push_back(node(node_keys[static_cast<std::size_t>(i)], "1"));
    Ingestion in(log_text(body), std::move(confs), std::move(nodes));
    in.run();

    // What a plain reading gives: the keys in order of first appearance
    // after the file's own, each with the sum of its lines.
    std::vector<std::string> want_areas, want_nodes;
    std::map<std::string, int> area_sum, node_sum, sent_sum;
    std::vector<std::string> area_order, node_order;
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
