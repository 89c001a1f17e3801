// kelvaron-dump: the printed records, the check of damaged files, the
// command line, and that it never opens anything for writing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "store/records.h"

namespace kelvaron::e2e {
namespace {

#ifdef KELVARON_DUMP_BINARY
// The build passes the program's path in this macro when it builds kelvaron-dump; the tests start
// it as a separate process from there.
const std::string kDump = KELVARON_DUMP_BINARY;
#else
// An empty path stands for a program that was not built; SetUp() tests for it before a test can
// try to run it.
const std::string kDump;
#endif

// Runs kelvaron-dump (after `wrapper`, if any) in `dir`.
RunResult dump(const NodeDir& dir, const std::vector<std::string>& args, std::vector<std::string> wrapper = {}) {
  // With a wrapper the tool is started by that command instead of directly, which is how the tests
  // below put strace or a shell redirection around an otherwise unchanged command line.
  return dir.run_program(kDump, args, wrapper);
}

class Dump : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp() also keeps the test body from running, so without the binary each
    // test of this fixture is reported as skipped, not failed.
    if (kDump.empty()) GTEST_SKIP() << "kelvaron-dump is not built";
  }
};

using Dates = std::array<const char*, 5>;

// Builds one area record. `c` holds pairs of msgs and dupes for day, week, month, year and total,
// and `d` holds week_start, month_start, year_start, first_day and last_day. Counters left out of
// the braces are zero, so area("A") is a record with no traffic and five valid dates.
AreaRecord area(const std::string& name, std::array<std::int32_t, 10> c = {}, Dates d = {"961031", "961031", "961031", "961031", "961031"}) {
  AreaRecord r;
  r.name.fill('x');  // bytes beyond the length are never printed
  // Set after the fill, so that the name overwrites the filler and not the other way round.
  r.name.set(name);
  r.day.msgs = c[0], r.day.dupes = c[1], r.week.msgs = c[2], r.week.dupes = c[3], r.month.msgs = c[4];
  r.month.dupes = c[5], r.year.msgs = c[6], r.year.dupes = c[7], r.total.msgs = c[8], r.total.dupes = c[9];
  r.week_start.set(d[0]), r.month_start.set(d[1]), r.year_start.set(d[2]), r.first_day.set(d[3]), r.last_day.set(d[4]);
  return r;
}

// Builds one node record. The first ten counters are pairs of received and dupes, as in area();
// the five sent counters follow as a block in c[10] to c[14]. The printed columns are ordered
// differently: there each sent figure stands beside its own period.
NodeRecord node(const std::string& address, std::array<std::int32_t, 15> c = {}, Dates d = {"961031", "961031", "961031", "961031", "961031"}) {
  NodeRecord r;
  r.address.set(address);
  r.day.received = c[0], r.day.dupes = c[1], r.week.received = c[2], r.week.dupes = c[3], r.month.received = c[4];
  r.month.dupes = c[5], r.year.received = c[6], r.year.dupes = c[7], r.total.received = c[8], r.total.dupes = c[9];
  // For {1, ..., 15} the sent figures are 11 to 15, so the printed row begins 1,2,11 and goes on
  // 3,4,12.
  r.day.sent = c[10], r.week.sent = c[11], r.month.sent = c[12], r.year.sent = c[13], r.total.sent = c[14];
  r.week_start.set(d[0]), r.month_start.set(d[1]), r.year_start.set(d[2]), r.first_day.set(d[3]), r.last_day.set(d[4]);
  return r;
}

// Lays the encoded records end to end with no header or separator, record i at byte i * kSize. A
// file's size is therefore a whole multiple of the record size, and no records give an empty file.
std::string image(const std::vector<AreaRecord>& recs) {
  std::string out(recs.size() * AreaRecord::kSize, '\0');
  for (std::size_t i = 0; i < recs.size(); ++i) encode_area(recs[i], reinterpret_cast<unsigned char*>(out.data()) + i * AreaRecord::kSize);
  return out;
}

// The same layout for nodes, with their own record size. The element type of the braces at the
// call picks the overload, so one image() call cannot mix areas and nodes.
std::string image(const std::vector<NodeRecord>& recs) {
  std::string out(recs.size() * NodeRecord::kSize, '\0');
  for (std::size_t i = 0; i < recs.size(); ++i) encode_node(recs[i], reinterpret_cast<unsigned char*>(out.data()) + i * NodeRecord::kSize);
  return out;
}

// Three areas: plain, one with a comma and quotes and extreme counters, one
// with CR LF, a high byte, a control byte and an empty date.
std::string area_fixture() {
  // Three records of 126 bytes make 378 bytes, a figure CommandLine relies on: adding or removing
  // an area here changes the size in its expected message. The lowest counter is written as
  // -2147483647 - 1 because 2147483648 by itself does not fit a 32-bit int.
  return image({
      area("BOOKS", {1, 0, 2, 0, 3, 1, 40, 2, 500, 3}, {"961028", "961001", "960101", "950612", "961031"}),
      area("SAY \"HI\", ALL", {-3, 2147483647, 0, 0, 0, 0, 0, 0, -2147483647 - 1, 0}),
      area("LINE\r\nTWO\xe9\x01", {}, {"", "961001", "960101", "961031", "961031"}),
  });
}

TEST_F(Dump, AreasAsCsvAndJson) {
  NodeDir dir;
  dir.write("confs.dat", area_fixture());
  const RunResult csv = dump(dir, {"confs.dat"});
  EXPECT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_EQ(csv.err, "");
  // Names holding a comma, a quote or a line break are quoted, with inner quotes doubled. The
  // bytes 0xe9 and 0x01 pass through as they are, and the empty date leaves nothing between its
  // two commas. The CR LF stays inside the quotes, so this one record covers two lines of text.
  EXPECT_EQ(csv.out,
            "area,msgs_day,dupes_day,msgs_week,dupes_week,msgs_month,dupes_month,msgs_year,dupes_year,msgs_total,dupes_total,week_start,month_start,year_start,first_day,last_day\n"
            "BOOKS,1,0,2,0,3,1,40,2,500,3,961028,961001,960101,950612,961031\n"
            "\"SAY \"\"HI\"\", ALL\",-3,2147483647,0,0,0,0,0,0,-2147483648,0,961031,961031,961031,961031,961031\n"
            "\"LINE\r\nTWO\xe9\x01\",0,0,0,0,0,0,0,0,0,0,,961001,960101,961031,961031\n");
  // CSV is the default form, so naming it must change nothing.
  EXPECT_EQ(dump(dir, {"--csv", "confs.dat"}).out, csv.out);

  const RunResult json = dump(dir, {"--json", "confs.dat"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"area\":\"BOOKS\",\"msgs_day\":1,\"dupes_day\":0,\"msgs_week\":2,\"dupes_week\":0,\"msgs_month\":3,\"dupes_month\":1,"
            "\"msgs_year\":40,\"dupes_year\":2,\"msgs_total\":500,\"dupes_total\":3,\"week_start\":\"961028\",\"month_start\":\"961001\","
            "\"year_start\":\"960101\",\"first_day\":\"950612\",\"last_day\":\"961031\"}\n"
            "{\"area\":\"SAY \\\"HI\\\", ALL\",\"msgs_day\":-3,\"dupes_day\":2147483647,\"msgs_week\":0,\"dupes_week\":0,"
            "\"msgs_month\":0,\"dupes_month\":0,\"msgs_year\":0,\"dupes_year\":0,\"msgs_total\":-2147483648,\"dupes_total\":0,"
            "\"week_start\":\"961031\",\"month_start\":\"961031\",\"year_start\":\"961031\",\"first_day\":\"961031\",\"last_day\":\"961031\"}\n"
            "{\"area\":\"LINE\\u000d\\u000aTWO\\u00e9\\u0001\",\"msgs_day\":0,\"dupes_day\":0,\"msgs_week\":0,\"dupes_week\":0,"
            "\"msgs_month\":0,\"dupes_month\":0,\"msgs_year\":0,\"dupes_year\":0,\"msgs_total\":0,\"dupes_total\":0,"
            "\"week_start\":\"\",\"month_start\":\"961001\",\"year_start\":\"960101\",\"first_day\":\"961031\",\"last_day\":\"961031\"}\n");
}

TEST_F(Dump, NodesAsCsvAndJson) {
  NodeDir dir;
  // Fifteen different counters make any two swapped columns visible; the second record does the
  // same for the dates.
  dir.write("nodes.dat", image({node("2:250/17", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}),
                                node("2:250/17.1", {}, {"961028", "961001", "960101", "950612", "961030"})}));
  const RunResult csv = dump(dir, {"nodes.dat"});
  EXPECT_EQ(csv.exit_code, 0) << csv.err;
  EXPECT_EQ(csv.out,
            "node,received_day,dupes_day,sent_day,received_week,dupes_week,sent_week,received_month,dupes_month,"
            "sent_month,received_year,dupes_year,sent_year,received_total,dupes_total,sent_total,"
            "week_start,month_start,year_start,first_day,last_day\n"
            "2:250/17,1,2,11,3,4,12,5,6,13,7,8,14,9,10,15,961031,961031,961031,961031,961031\n"
            "2:250/17.1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,961028,961001,960101,950612,961030\n");
  // Here the option follows the file name, while the area test puts it first: both orders must
  // work.
  const RunResult json = dump(dir, {"nodes.dat", "--json"});
  EXPECT_EQ(json.exit_code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"node\":\"2:250/17\",\"received_day\":1,\"dupes_day\":2,\"sent_day\":11,\"received_week\":3,"
            "\"dupes_week\":4,\"sent_week\":12,\"received_month\":5,\"dupes_month\":6,\"sent_month\":13,"
            "\"received_year\":7,\"dupes_year\":8,\"sent_year\":14,\"received_total\":9,\"dupes_total\":10,"
            "\"sent_total\":15,\"week_start\":\"961031\",\"month_start\":\"961031\","
            "\"year_start\":\"961031\",\"first_day\":\"961031\",\"last_day\":\"961031\"}\n"
            "{\"node\":\"2:250/17.1\",\"received_day\":0,\"dupes_day\":0,\"sent_day\":0,\"received_week\":0,"
            "\"dupes_week\":0,\"sent_week\":0,\"received_month\":0,\"dupes_month\":0,\"sent_month\":0,"
            "\"received_year\":0,\"dupes_year\":0,\"sent_year\":0,\"received_total\":0,\"dupes_total\":0,"
            "\"sent_total\":0,\"week_start\":\"961028\",\"month_start\":\"961001\","
            "\"year_start\":\"960101\",\"first_day\":\"950612\",\"last_day\":\"961030\"}\n");
}

TEST_F(Dump, EmptyFileIsAHeaderOrNothing) {
  NodeDir dir;
  dir.write("nodes.dat", "");
  // With no records to go by, the column names must come from the kind of file alone.
  EXPECT_EQ(dump(dir, {"nodes.dat"}).out,
            "node,received_day,dupes_day,sent_day,received_week,dupes_week,sent_week,received_month,dupes_month,"
            "sent_month,received_year,dupes_year,sent_year,received_total,dupes_total,sent_total,"
            "week_start,month_start,year_start,first_day,last_day\n");
  const RunResult json = dump(dir, {"--json", "nodes.dat"});
  EXPECT_EQ(json.exit_code, 0);
  // JSON output has no header, so no records means no output at all, still with exit code 0.
  EXPECT_EQ(json.out, "");
}

// Works on its own copy of the bytes, so the caller's image stays whole. `at` must lie inside the
// image; it is an offset from the start of the file, not from a field.
std::string with_byte(std::string bytes, std::size_t at, unsigned char value) {
  bytes[at] = static_cast<char>(value);
  return bytes;
}

// Only last_day varies; the other four dates are valid, so a date problem found in this record can
// come from last_day alone.
AreaRecord area_dated(const char* datefin) {
  return area("A", {}, {"961028", "961001", "960101", "950612", datefin});
}

TEST_F(Dump, CheckFindsEachKindOfDamage) {
  struct Case {
    const char* what;
    const char* file;
    std::string bytes;
    std::string problems;  // expected standard output
  };
  // Three records are 378 bytes, so the five bytes appended in a case below give the reported size
  // of 383.
  const std::string sorted = image({area("BOOKS"), area("CARS"), area("ZOO")});
  // The byte offsets follow the area record: a length byte and 50 name bytes, ten 4-byte counters
  // from 51, then five dates from 91, each a length byte and six characters. So 91 is the length
  // of week_start and 112 = 91 + 3 * 7 that of first_day; setting it to 3 cuts "961031" to "961".
  // Areas compare by unsigned bytes and against the record just before: after ZOO, BOOKS is
  // reported but CARS is not. Nodes compare by key: as plain text "2:250/17" would precede
  // "2:250/9", but 017 follows 009.
  const std::vector<Case> cases = {
      {"sorted areas", "confs.dat", sorted, ""},
      {"empty file", "confs.dat", "", ""},
      {"upper case before lower case, prefix first", "confs.dat",
       image({area("ABC"), area("ABCD"), area("ZETA"), area("alpha")}), ""},
      {"names differing in case are distinct", "confs.dat", image({area("A"), area("B"), area("a")}), ""},
      {"size not whole records", "confs.dat", sorted + "12345",
       "confs.dat: size 383 is not a multiple of 126 bytes\n"},
      {"records before a broken end are checked", "confs.dat", with_byte(image({area("A")}), 112, 3) + "x",
       "confs.dat: size 127 is not a multiple of 126 bytes\n"
       "confs.dat: record 0: first_day: \"961\" is not a date YYMMDD\n"},
      {"name length above capacity", "confs.dat", with_byte(image({area("A")}), 0, 51),
       "confs.dat: record 0: area: length 51 is above the capacity 50\n"},
      {"node length above capacity", "nodes.dat", with_byte(image({node("1:2/3")}), 0, 255),
       "nodes.dat: record 0: node: length 255 is above the capacity 24\n"},
      {"date length above capacity", "confs.dat", with_byte(image({area("A")}), 91, 7),
       "confs.dat: record 0: week_start: length 7 is above the capacity 6\n"},
      {"duplicate area", "confs.dat", image({area("A"), area("A"), area("B")}),
       "confs.dat: record 1: duplicate area \"A\", first in record 0\n"},
      {"duplicate node", "nodes.dat", image({node("1:2/3"), node("2:250/17"), node("2:250/17")}),
       "nodes.dat: record 2: duplicate node \"2:250/17\", first in record 1\n"},
      {"area out of order", "confs.dat", image({area("ZOO"), area("BOOKS"), area("CARS")}),
       "confs.dat: record 1: out of order: area \"BOOKS\" sorts before record 0 area \"ZOO\"\n"},
      {"high bytes sort after ASCII", "confs.dat", image({area("A"), area("\xe9t\xe9"), area("Z")}),
       "confs.dat: record 2: out of order: area \"Z\" sorts before record 1 area \"\\xe9t\\xe9\"\n"},
      {"two records out of order", "confs.dat", image({area("ZOO"), area("BOOKS")}),
       "confs.dat: record 1: out of order: area \"BOOKS\" sorts before record 0 area \"ZOO\"\n"},
      {"nodes by node key", "nodes.dat", image({node("2:1000/5"), node("2:250/17"), node("2:250/17.0"), node("2:250/17.1")}),
       ""},
      {"node out of order", "nodes.dat", image({node("2:250/17"), node("2:250/9"), node("3:1/1")}),
       "nodes.dat: record 1: out of order: node \"2:250/9\" (key \"002250009000\") sorts before record 0 "
       "node \"2:250/17\" (key \"002250017000\")\n"},
      {"every problem of a record, in field order", "confs.dat",
       image({area("B"), area("C"), area("A", {}, {"96", "961031", "961031", "961031", "961331"}), area("A")}),
       "confs.dat: record 2: week_start: \"96\" is not a date YYMMDD\n"
       "confs.dat: record 2: last_day: \"961331\" is not a date YYMMDD\n"
       "confs.dat: record 2: out of order: area \"A\" sorts before record 1 area \"C\"\n"
       "confs.dat: record 3: duplicate area \"A\", first in record 2\n"},
  };
  // A fresh directory for each case keeps the files of one from reaching the next.
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write(c.file, c.bytes);
    const RunResult r = dump(dir, {"--check", c.file});
    EXPECT_EQ(r.out, c.problems) << c.what;
    // Damage found by --check is a result, not a failure to run: it goes to standard output with
    // exit code 1 and leaves standard error empty. Code 2 is kept for runs that could not do their
    // work.
    EXPECT_EQ(r.exit_code, c.problems.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(r.err, "") << c.what;
  }
}

// A file of many pieces is printed whole, record by record; a check lists
// its first hundred problems and counts the others.
TEST_F(Dump, ManyRecordsArePrintedWholeAndProblemsAreBounded) {
  // 10001 records of 126 bytes are 1260126 bytes, far more than one small read would return.
  std::vector<AreaRecord> same(10001, area("A"));
  NodeDir dir;
  dir.write("confs.dat", image(same));
  const RunResult csv = dump(dir, {"confs.dat"});
  EXPECT_EQ(csv.exit_code, 0) << csv.err;
  // One header line and 10001 rows. Counting line ends counts rows only because the name "A" holds
  // no line break.
  EXPECT_EQ(std::count(csv.out.begin(), csv.out.end(), '\n'), 10002);
  // The last row is the first row again: no record lost at a piece's edge.
  const std::size_t first_row = csv.out.find('\n') + 1;
  // The first data row with its line end, cut from between the first and second line ends. The
  // line end is kept so that the comparison also proves the output ends with one.
  const std::string row = csv.out.substr(first_row, csv.out.find('\n', first_row) + 1 - first_row);
  EXPECT_EQ(csv.out.substr(csv.out.size() - row.size()), row);
  const RunResult json = dump(dir, {"--json", "confs.dat"});
  EXPECT_EQ(std::count(json.out.begin(), json.out.end(), '\n'), 10001);

  const RunResult check = dump(dir, {"--check", "confs.dat"});
  EXPECT_EQ(check.exit_code, 1);
  std::string expected;
  // Record 0 is the original and the other 10000 repeat it, so the listed problems start at record
  // 1. With 100 listed, 9900 are left for the closing count.
  for (int i = 1; i <= 100; ++i) {
    expected += "confs.dat: record " + std::to_string(i) + ": duplicate area \"A\", first in record 0\n";
  }
  expected += "confs.dat: 9900 more problems not listed\n";
  EXPECT_EQ(check.out, expected);
}

TEST_F(Dump, CheckKnowsTheCalendar) {
  struct Case {
    const char* date;
    bool valid;
  };
  // Year 00 has a 29 February, as 2000 does and 1900 does not. The empty date, which printing
  // accepts, is a problem here. The byte 0xb3 is the digit 3 (0x33) with its high bit set: a check
  // that dropped that bit would read the valid 961031. The literal is split because a \x escape
  // takes in every hex digit that follows it.
  const std::vector<Case> cases = {
      {"961031", true},  {"960229", true},  {"000229", true},   {"970228", true},  {"991231", true},
      {"800101", true},  {"970229", false}, {"960230", false},  {"960431", false}, {"961301", false},
      {"960001", false}, {"961100", false}, {"96101", false},   {"9610 1", false}, {"", false},
      {"96", false},     {"96-10-", false}, {"9610\xb3" "1", false},
  };
  for (const Case& c : cases) {
    NodeDir dir;
    dir.write("confs.dat", image({area_dated(c.date)}));
    const RunResult r = dump(dir, {"--check", "confs.dat"});
    EXPECT_EQ(r.exit_code, c.valid ? 0 : 1) << c.date;
    // The field name must appear exactly when the date is bad, so an exit code of 1 for some other
    // reason does not pass as a date problem.
    EXPECT_EQ(r.out.find("last_day") != std::string::npos, !c.valid) << c.date << ": " << r.out;
  }
}

TEST_F(Dump, CommandLine) {
  NodeDir dir;
  dir.write("confs.dat", area_fixture());
  // The same bytes as confs.dat under a name that does not tell the kind, so the outcome depends
  // on --areas alone.
  dir.write("stats.bin", area_fixture());
  // This file and the directory nodes.dat made below differ only in case, so the test needs a file
  // system that keeps such names apart.
  dir.write("NODES.DAT", image({node("1:2/3")}));
  dir.write("broken/confs.dat", image({area("A")}) + "x");
  ::mkdir(dir.at("nodes.dat").c_str(), 0755);

  // Taken from the tool itself as the reference for the forced kind; AreasAsCsvAndJson checks the
  // text in full.
  const std::string csv = dump(dir, {"confs.dat"}).out;
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    std::string out;  // "*" for any non-empty output
    std::string err;
  };
  const std::string try_help = "Try 'kelvaron-dump --help' for more information.\n";
  // Mistakes in the command line, and a name that does not tell the kind, end with the hint to
  // --help; trouble with the file itself does not. A size of 127 bytes is a finding for --check
  // (code 1) but stops printing before any output (code 2). Read as nodes, 378 bytes are three
  // records of 120 and 18 bytes over, hence the refusal. After "--" even "--check" is a file name.
  const std::vector<Case> cases = {
      {"version", {"--version"}, 0, "kelvaron-dump (Kelvaron) 1.00\n", ""},
      {"help", {"--help"}, 0, "*", ""},
      {"short help", {"-h"}, 0, "*", ""},
      {"kind forced for any name", {"--areas", "stats.bin"}, 0, csv, ""},
      {"name in upper case", {"--check", "NODES.DAT"}, 0, "", ""},
      {"kind from the base name", {"--check", "broken/confs.dat"}, 1, "broken/confs.dat: size 127 is not a multiple of 126 bytes\n", ""},
      {"no file", {"--json"}, 2, "", "kelvaron-dump: no FILE given\n" + try_help},
      {"two files", {"confs.dat", "stats.bin"}, 2, "", "kelvaron-dump: one FILE at a time\n" + try_help},
      {"unknown option", {"--jsn", "confs.dat"}, 2, "", "kelvaron-dump: unknown option '--jsn'\n" + try_help},
      {"unknown kind", {"stats.bin"}, 2, "",
       "kelvaron-dump: stats.bin: cannot tell areas from nodes by this name; use --areas or --nodes\n" + try_help},
      {"missing file", {"--check", "sub/confs.dat"}, 2, "", "kelvaron-dump: sub/confs.dat: No such file or directory\n"},
      {"directory", {"nodes.dat"}, 2, "", "kelvaron-dump: nodes.dat: is a directory\n"},
      {"size not whole records", {"broken/confs.dat"}, 2, "",
       "kelvaron-dump: broken/confs.dat: size 127 is not a multiple of 126 bytes; nothing printed (--check examines it)\n"},
      {"wrong kind forced", {"--nodes", "confs.dat"}, 2, "",
       "kelvaron-dump: confs.dat: size 378 is not a multiple of 120 bytes; nothing printed (--check examines it)\n"},
      {"options end at --", {"--", "--check"}, 2, "",
       "kelvaron-dump: --check: cannot tell areas from nodes by this name; use --areas or --nodes\n" + try_help},
  };
  for (const Case& c : cases) {
    const RunResult r = dump(dir, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.what;
    // The help text may change freely; only its first line is fixed, by the check after this loop.
    if (c.out == "*") {
      EXPECT_NE(r.out, "") << c.what;
    } else {
      EXPECT_EQ(r.out, c.out) << c.what;
    }
    EXPECT_EQ(r.err, c.err) << c.what;
  }
  // A search allowed to match only at position 0 is a test for how the text starts.
  EXPECT_EQ(dump(dir, {"--help"}).out.rfind("Usage: kelvaron-dump [OPTION]... FILE\n", 0), 0U);

  // The shell receives the program as $0 and its arguments as "$@". The redirection has to happen
  // inside the wrapper, because the harness captures standard output. With exec the tool replaces
  // the shell, so the exit code seen is its own. Each write to /dev/full fails for lack of space,
  // and the tool must report that.
  const RunResult full = dump(dir, {"confs.dat"}, {"sh", "-c", "exec \"$0\" \"$@\" >/dev/full"});
  EXPECT_EQ(full.exit_code, 2);
  EXPECT_EQ(full.err, "kelvaron-dump: write error: No space left on device\n");
}

// Under strace: no open for writing, creating or truncating, and no call that
// changes a name or a size, for any file, in every mode.
TEST_F(Dump, OpensNothingForWriting) {
  // Having strace installed is not enough, as tracing may be forbidden; a trial run on a trivial
  // command shows whether it works.
  if (::system("strace -o /dev/null true >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace cannot run here";
  NodeDir dir;
  // The trace files get a directory of their own, or they would show up as changes in the snapshot
  // comparison at the end.
  NodeDir traces;
  dir.write("confs.dat", area_fixture());
  // These nodes are out of order and hold a duplicate, so --check is also watched while it has
  // problems to report.
  dir.write("nodes.dat", image({node("2:250/17"), node("1:1/1"), node("1:1/1")}));
  const auto before = dir.snapshot();
  // The file name must stay last in each list, since the check of the trace below takes it from
  // args.back().
  const std::vector<std::vector<std::string>> runs = {
      {"confs.dat"}, {"--json", "confs.dat"}, {"--check", "confs.dat"}, {"--check", "nodes.dat"}, {"nodes.dat"}};
  for (const auto& args : runs) {
    const std::string trace = traces.at("trace");
    const RunResult r = dump(dir, args,
                             {"strace", "-f", "-qq", "-o", trace, "-e",
                              "trace=open,openat,openat2,creat,truncate,ftruncate,rename,renameat,renameat2,unlink,"
                              "unlinkat,link,linkat,mkdir,mkdirat,chmod,fchmod,fchmodat"});
    // 127 is the shell's usual code for a command that could not be started.
    ASSERT_NE(r.exit_code, 127) << "strace did not start";
    const std::string log = traces.read("trace");
    // Proves that the trace really caught the tool opening its input; an empty log would otherwise
    // pass the loop below without a single check.
    EXPECT_NE(log.find("\"" + args.back() + "\", O_RDONLY"), std::string::npos) << "the trace misses the file: " << log;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
      // The filter admits only opens and calls that change a name, a size or a mode, so a line
      // without "open" is one of the latter and fails. The -qq option keeps strace's own notices
      // about exits out of the log, where they would fail the same way.
      const bool opens = line.find("open") != std::string::npos;
      EXPECT_TRUE(opens) << "a call that changes files: " << line;
      for (const char* flag : {"O_WRONLY", "O_RDWR", "O_CREAT", "O_TRUNC"}) {
        EXPECT_EQ(line.find(flag), std::string::npos) << line;
      }
    }
  }
  // Compares the directory itself as well, independently of which calls the trace filter names.
  EXPECT_EQ(dir.snapshot(), before);
}

// A read-only file in a read-only directory is printed and checked as usual.
TEST_F(Dump, ReadsAReadOnlyDirectory) {
  NodeDir dir;
  dir.write("confs.dat", area_fixture());
  // Both reference outputs are taken while the directory is still writable, so that the
  // permissions are the only difference between the two rounds.
  const std::string expected = dump(dir, {"confs.dat"}).out;
  const RunResult checked = dump(dir, {"--check", "confs.dat"});
  ASSERT_EQ(::chmod(dir.at("confs.dat").c_str(), 0444), 0);
  // Without write permission on the directory no temporary or lock file could be created beside
  // the input.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const RunResult r = dump(dir, {"confs.dat"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  const RunResult rechecked = dump(dir, {"--check", "confs.dat"});
  // Compared with the earlier run, not with 0, because this fixture does have problems: the area
  // beginning LINE comes after SAY and has an empty week_start.
  EXPECT_EQ(rechecked.exit_code, checked.exit_code);
  EXPECT_EQ(rechecked.out, checked.out);
}

}  // namespace
}  // namespace kelvaron::e2e
