// Three daily runs over three summary logs, with the statistics files read
// back field by field at their byte offsets.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

// After three runs the first test expects exactly these bytes followed by one date line, so the
// text has to end in a line end of its own.
const std::string kConfig = "FIC=rep\r\nFMAIL=areas.dat\r\n";

// Pads on the right and never cuts. A string already n long or longer comes back whole, and
// whatever follows it in the line then shifts right.
std::string pad(std::string s, std::size_t n) {
  if (s.size() < n) s.resize(n, ' ');
  return s;
}
// The size test has to come first: n - s.size() is unsigned and would wrap to a huge count for a
// longer string.
std::string right(const std::string& s, std::size_t n) { return s.size() >= n ? s : std::string(n - s.size(), ' ') + s; }
// Builds a 71-character line: a 7-character lead, the name in columns 7 to 56, msgs right-aligned
// in 59 to 63 and dupes in 66 to 70, counted from 0.
std::string area(const std::string& name, int msgs, int dupes) {
  return "  1234 " + pad(name, 50) + "  " + right(std::to_string(msgs), 5) + "  " + right(std::to_string(dupes), 5);
}
// The address and its blank fill columns 0 to 25, msgs 26 to 30 and dupes 33 to 37. The blank is
// added before padding, so it still parts address and count when the address is too long for its
// field.
std::string node(const std::string& address, int msgs, int dupes) {
  return pad(address + " ", 26) + right(std::to_string(msgs), 5) + "  " + right(std::to_string(dupes), 5);
}

// Reads four bytes, lowest first: 0A 00 00 00 gives 10. Going through unsigned char stops a byte
// of 80 hex or more from being sign-extended over its neighbours, and at() throws when the data
// ends early.
std::int32_t i32(const std::string& b, std::size_t off) {
  const auto u = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(b.at(off + i))); };
  return static_cast<std::int32_t>(u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24);
}
// The byte at off holds the length and the text follows it. A length above cap is cut to cap, so a
// damaged length byte cannot pull in the fields behind the text.
std::string str(const std::string& b, std::size_t off, std::size_t cap) {
  const std::size_t len = std::min<std::size_t>(static_cast<unsigned char>(b.at(off)), cap);
  return b.substr(off + 1, len);
}

// Expected records are written as brace lists, so the order of the members matters. The defaulted
// comparison covers all three, and one EXPECT_EQ on a vector thus checks whole files.
struct Area {
  std::string name;
  // Ten values, msgs at even and dupes at odd indexes; index 8 is the total of msgs that the
  // second test looks at.
  std::vector<std::int32_t> counters;  // msgs_day, dupes_day, msgs_week ... dupes_total
  std::vector<std::string> dates;      // week_start, month_start, year_start, first_day, last_day
  bool operator==(const Area&) const = default;
};
struct Node {
  std::string address;
  // Fifteen values: received and dupes alternate in 0 to 9, and the five sent counts follow in 10
  // to 14.
  std::vector<std::int32_t> counters;  // received_day ... dupes_total, sent_day ... sent_total
  std::vector<std::string> dates;
  bool operator==(const Node&) const = default;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failed comparison would show raw object bytes.
void PrintTo(const Area& a, std::ostream* os) {
  *os << a.name << " [";
  for (auto c : a.counters) *os << c << ' ';
  *os << "] [";
  for (const auto& d : a.dates) *os << d << ' ';
  *os << ']';
}
void PrintTo(const Node& n, std::ostream* os) {
  *os << n.address << " [";
  for (auto c : n.counters) *os << c << ' ';
  *os << "] [";
  for (const auto& d : n.dates) *os << d << ' ';
  *os << ']';
}

// A record is 126 bytes: 1 + 50 for the name, 10 * 4 for counters from offset 51, and 5 * 7 for
// dates from offset 91.
std::vector<Area> read_areas(const std::string& b) {
  EXPECT_EQ(b.size() % 126, 0u);
  std::vector<Area> out;
  // A partial record at the end is left out here; the size check above has already reported it.
  for (std::size_t r = 0; r + 126 <= b.size(); r += 126) {
    Area a{str(b, r, 50), {}, {}};
    for (std::size_t i = 0; i < 10; ++i) a.counters.push_back(i32(b, r + 51 + 4 * i));
    for (std::size_t i = 0; i < 5; ++i) a.dates.push_back(str(b, r + 91 + 7 * i, 6));
    // A new area's name bytes beyond its length are spaces.
    EXPECT_EQ(b.substr(r + 1 + a.name.size(), 50 - a.name.size()), std::string(50 - a.name.size(), ' '));
    out.push_back(a);
  }
  return out;
}

// A record is 120 bytes: 1 + 24 for the address, 15 * 4 for counters from offset 25, and 5 * 7 for
// dates from offset 85.
std::vector<Node> read_nodes(const std::string& b) {
  EXPECT_EQ(b.size() % 120, 0u);
  std::vector<Node> out;
  for (std::size_t r = 0; r + 120 <= b.size(); r += 120) {
    Node n{str(b, r, 24), {}, {}};
    for (std::size_t i = 0; i < 15; ++i) n.counters.push_back(i32(b, r + 25 + 4 * i));
    for (std::size_t i = 0; i < 5; ++i) n.dates.push_back(str(b, r + 85 + 7 * i, 6));
    out.push_back(n);
  }
  return out;
}

// "2:N/1" in the order of its net number.
int node_order_key(const std::string& address) { return std::stoi(address.substr(2)); }

// The first four dates are those of the record's creation and only the fifth moves with later
// logs: dates("961015", "961014") is a record made on the 15th and last counted in a log of the
// 14th.
std::vector<std::string> dates(const std::string& created, const std::string& last) {
  return {created, created, created, created, last};
}

// One pair serves all five periods, because no run in the first test starts a new day, week, month
// or year and the periods therefore stay equal.
std::vector<std::int32_t> area_counts(std::int32_t m, std::int32_t d) { return {m, d, m, d, m, d, m, d, m, d}; }
std::vector<std::int32_t> node_counts(std::int32_t r, std::int32_t d, std::int32_t s) {
  return {r, d, r, d, r, d, r, d, r, d, s, s, s, s, s};
}

TEST(IngestRuns, ThreeLogsAddUpSortedIntoBothFiles) {
  // One directory serves the three runs, so each run starts from the statistics files the run
  // before it left.
  NodeDir dir;
  dir.write("kelvaron.cfg", kConfig);

  // First run: everything is new; both files are sorted.
  dir.write("summary.log",
            crlf({"tosser preamble", "----------  Tue 15 Oct 96", "h1", "h2", "h3", "h4", area("ZOO", 10, 1),
                  area("BOOKS", 5, 0), area("CARS", 3, 2), "----- -----", "", "Received from:", "--- caption",
                  node("2:250/17.1", 7, 1), node("2:250/17", 4, 0), "", "Sent to:", "--- caption", node("2:250/17", 2, 0),
                  node("1:1/1", 6, 0), "", "trailer"}));
  RunResult r = dir.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("summary.log"));
  // The log lists ZOO, BOOKS, CARS; the file must hold them by name.
  EXPECT_EQ(read_areas(dir.read("confs.dat")),
            (std::vector<Area>{{"BOOKS", area_counts(5, 0), dates("961015", "961015")},
                               {"CARS", area_counts(3, 2), dates("961015", "961015")},
                               {"ZOO", area_counts(10, 1), dates("961015", "961015")}}));
  // 2:250/17 stands in both lists of the log and must become one record, 4 received and 2 sent.
  // 1:1/1 was only sent to, so its received counts are 0.
  EXPECT_EQ(read_nodes(dir.read("nodes.dat")),
            (std::vector<Node>{{"1:1/1", node_counts(0, 0, 6), dates("961015", "961015")},
                               {"2:250/17", node_counts(4, 0, 2), dates("961015", "961015")},
                               {"2:250/17.1", node_counts(7, 1, 0), dates("961015", "961015")}}));

  // Same day again: counts add up; the log ends on a node line with no line end.
  dir.write("summary.log", crlf({"----------  Tue 15 Oct 96", "h1", "h2", "h3", "h4", area("CARS", 1, 1),
                                 area("alpha", 2, 0), "----- -----", "Received from:", "--- caption",
                                 node("2:250/17", 3, 3)}) +
                               node("9:9/9", 1, 0));
  r = dir.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("summary.log"));
  // CARS goes from 3 and 2 to 4 and 3. The new "alpha" belongs after "ZOO", since names sort by
  // byte value and capitals come before small letters.
  EXPECT_EQ(read_areas(dir.read("confs.dat")),
            (std::vector<Area>{{"BOOKS", area_counts(5, 0), dates("961015", "961015")},
                               {"CARS", area_counts(4, 3), dates("961015", "961015")},
                               {"ZOO", area_counts(10, 1), dates("961015", "961015")},
                               {"alpha", area_counts(2, 0), dates("961015", "961015")}}));
  EXPECT_EQ(read_nodes(dir.read("nodes.dat")),
            (std::vector<Node>{{"1:1/1", node_counts(0, 0, 6), dates("961015", "961015")},
                               {"2:250/17", node_counts(7, 3, 2), dates("961015", "961015")},
                               {"2:250/17.1", node_counts(7, 1, 0), dates("961015", "961015")},
                               {"9:9/9", node_counts(1, 0, 0), dates("961015", "961015")}}));

  // An earlier day resets nothing; the log ends inside its area list; no
  // record is new, so nothing is sorted and "nodes.dat" keeps its bytes.
  const std::string nodes_before = dir.read("nodes.dat");
  dir.write("summary.log", crlf({"----------  Mon 14 Oct 96", "h1", "h2", "h3", "h4", area("ZOO", 1, 0)}));
  r = dir.run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("summary.log"));
  // ZOO gets 10 + 1 = 11 in each period, and its last day goes back to 961014 although 961015
  // stood there.
  EXPECT_EQ(read_areas(dir.read("confs.dat")),
            (std::vector<Area>{{"BOOKS", area_counts(5, 0), dates("961015", "961015")},
                               {"CARS", area_counts(4, 3), dates("961015", "961015")},
                               {"ZOO", area_counts(11, 1), dates("961015", "961014")},
                               {"alpha", area_counts(2, 0), dates("961015", "961015")}}));
  EXPECT_EQ(dir.read("nodes.dat"), nodes_before);
  // The date line still names the 15th: the log of the 14th neither replaced it nor added a second
  // one.
  EXPECT_EQ(dir.read("kelvaron.cfg"), kConfig + "961015\r\n");
  EXPECT_EQ(r.err, "");
}

// A day that appends many times the records the files held: the records
// move to larger room while their first ones are put in order beside the
// count. Every record comes out once, in key order, counted, and the same
// with one thread and with several.
TEST(IngestRuns, ADayAppendingManyTimesTheRecordsComesOutSortedOnAnyThreads) {
  std::vector<std::string> first_log = {"----------  Tue 15 Oct 96", "h1", "h2", "h3", "h4"};
  // Twenty areas with even numbers, AREA.1000 to AREA.1038. Starting at 1000 keeps the numbers
  // four digits long, so byte order and number order agree.
  for (int i = 0; i < 40; i += 2) first_log.push_back(area("AREA." + std::to_string(1000 + i), 1, 0));
  first_log.insert(first_log.end(), {"----- -----", "", "Received from:", "--- caption"});
  for (int i = 0; i < 40; i += 2) first_log.push_back(node("2:" + std::to_string(i) + "/1", 1, 0));
  std::vector<std::string> second_log = {"----------  Tue 15 Oct 96", "h1", "h2", "h3", "h4"};
  // Areas come in falling order, the reverse of the order wanted; 980 of the 1000 are new.
  for (int i = 999; i >= 0; --i) second_log.push_back(area("AREA." + std::to_string(1000 + i), 2, 1));
  second_log.insert(second_log.end(), {"----- -----", "", "Received from:", "--- caption"});
  // 37 and 500 share no factor, so the products modulo 500 hit each net from 0 to 499 once, in
  // scattered order: 0, 37, 74 ... 481, 18.
  for (int i = 0; i < 500; ++i) second_log.push_back(node("2:" + std::to_string((i * 37) % 500) + "/1", 3, 0));
  second_log.push_back("");

  std::vector<std::string> files;
  // Each pass gets a fresh NodeDir below; the second starts the program through env to set the
  // thread count to one.
  for (const std::vector<std::string>& wrapper : {std::vector<std::string>{}, {"env", "KELVARON_THREADS=1"}}) {
    NodeDir dir;
    dir.write("kelvaron.cfg", kConfig);
    dir.write("summary.log", crlf(first_log));
    ASSERT_EQ(dir.run({}, wrapper).exit_code, 0);
    dir.write("summary.log", crlf(second_log));
    const RunResult r = dir.run({}, wrapper);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::vector<Area> areas = read_areas(dir.read("confs.dat"));
    ASSERT_EQ(areas.size(), 1000u);
    for (std::size_t i = 0; i < areas.size(); ++i) {
      EXPECT_EQ(areas[i].name, "AREA." + std::to_string(1000 + i));
      // Areas of both logs have 1 + 2 = 3 messages, the others 2: AREA.1038 has 3, AREA.1039 and
      // AREA.1040 have 2.
      EXPECT_EQ(areas[i].counters[8], i % 2 == 0 && i < 40 ? 3 : 2) << areas[i].name;
    }
    const std::vector<Node> nodes = read_nodes(dir.read("nodes.dat"));
    ASSERT_EQ(nodes.size(), 500u);
    for (std::size_t i = 1; i < nodes.size(); ++i) {
      // Strictly less also rules out a repeated node. Nets are compared as numbers, since as text
      // "2:10/1" would come before "2:9/1".
      EXPECT_LT(node_order_key(nodes[i - 1].address), node_order_key(nodes[i].address)) << nodes[i].address;
    }
    files.push_back(dir.read("confs.dat") + dir.read("nodes.dat"));
  }
  EXPECT_EQ(files[0], files[1]);
}

}  // namespace
}  // namespace kelvaron::e2e
