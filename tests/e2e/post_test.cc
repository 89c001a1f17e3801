// kelvaron-post end to end: packets tossed by the real CrashMail into a JAM
// and a *.MSG area and sent on to a second node; and the bad input that must
// leave nothing behind.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "platform/little_endian.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

// The shell's `command -v` exits 0 when it finds the program, so this needs no run of CrashMail
// itself. The redirections keep the lookup out of the test output.
bool have_crashmail() { return std::system("command -v crashmail >/dev/null 2>&1") == 0; }

// Runs the tool inside the node's directory, so the relative names in args (out, report.txt,
// crashmail.prefs) are the node's own files. A wrapper is a command that gets the tool and its
// arguments after its own words, as `sh -c` and strace do below.
RunResult post(const NodeDir& dir, const std::vector<std::string>& args, const std::vector<std::string>& wrapper = {}) {
  return dir.run_program(KELVARON_POST_BINARY, args, wrapper);
}

// A CrashMail node: its prefs, with one *.MSG and one JAM area exported to
// its link, and a directory `post/` for the packets it tosses from the node.
class CrashmailNode {
 public:
  // Both addresses must come without a point, since the prefs text appends ".0" to them:
  // "2:250/17" becomes "2:250/17.0". Swapping the two arguments gives the node at the other end of
  // the link.
  CrashmailNode(const std::string& address, const std::string& link) {
    // These are the directories the prefs below name, plus post/. The JAM area's path is
    // jam/stats, a stem rather than a directory: its files are jam/stats.jhr, jam/stats.jdt and so
    // on.
    for (const char* d : {"inb", "outb", "tmp", "pkt", "data", "post", "msg/bad", "msg/netmail", "msg/stats", "jam"}) {
      fs::create_directories(dir.at(d));
    }
    const std::string p = dir.path();
    // Paths are written absolute from the node's directory, so two nodes in one test share
    // nothing. Both echo areas carry an EXPORT to the link; without it nothing would reach pkt/
    // for the second node to toss. The log file named here is the one expect_clean_log() reads.
    dir.write("crashmail.prefs",
              "SYSOP \"Lab Sysop\"\nLOGFILE \"" + p + "/crashmail.log\"\nLOGLEVEL 6\nDUPEFILE \"" + p +
                  "/data/dupes\" 200\nDUPEMODE BAD\nDEFAULTZONE 2\nINBOUND \"" + p + "/inb\"\nOUTBOUND \"" + p +
                  "/outb\"\nTEMPDIR \"" + p + "/tmp\"\nCREATEPKTDIR \"" + p + "/tmp\"\nPACKETDIR \"" + p +
                  "/pkt\"\nSTATSFILE \"" + p + "/data/stats\"\nGROUPNAME L \"Local\"\nAKA " + address +
                  ".0\nDOMAIN \"FidoNet\"\nNODE " + link + ".0 \"\" \"\"\nDEFAULTGROUP L\n"
                  "NETMAIL \"NETMAIL\" " + address + ".0 MSG \"" + p + "/msg/netmail\"\n"
                  "AREA \"BAD\" " + address + ".0 MSG \"" + p + "/msg/bad\"\n"
                  "AREA \"LAB.STATS\" " + address + ".0 MSG \"" + p + "/msg/stats\"\nEXPORT " + link +
                  ".0\nGROUP L\n"
                  "AREA \"LAB.JAM\" " + address + ".0 JAM \"" + p + "/jam/stats\"\nEXPORT " + link + ".0\nGROUP L\n");
  }

  // The SETTINGS pair goes in front of the action, so each call uses this node's prefs and not a
  // configuration installed on the machine.
  RunResult crashmail(const std::vector<std::string>& args) const {
    std::vector<std::string> all = {"SETTINGS", "crashmail.prefs"};
    all.insert(all.end(), args.begin(), args.end());
    return dir.run_program("crashmail", all);
  }

  // The files of a directory of the node, by name.
  std::vector<std::string> files(const std::string& sub) const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.at(sub))) out.push_back(e.path().filename().string());
    // Directory order is unspecified, so the names are sorted, shorter ones first. That puts
    // numbered messages in number order: 2.msg comes before 10.msg, which plain text order would
    // reverse.
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return out;
  }

  NodeDir dir;
};

// The common form of a message from either base. msg_message() and jam_messages() both fill it, so
// has_kludge(), body_of() and expect_tail() work on both formats.
struct Message {
  std::string from, to, subject;
  std::vector<std::string> kludges;  // without the ^A
  std::vector<std::string> lines;    // the text lines after the kludges
};

// The lines of a text with CR line ends.
std::vector<std::string> cr_lines(std::string text) {
  std::vector<std::string> out;
  // The last CR ends a line and does not begin an empty one: "a\rb\r" gives "a" and "b". Just one
  // is dropped, so "a\r\r" still gives "a" and an empty line.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  for (std::size_t at = 0;;) {
    const std::size_t cr = text.find('\r', at);
    // When no CR is left, cr is npos and the count is far too large; substr cuts it at the end of
    // the text. So the last line is stored before the return below.
    out.push_back(text.substr(at, cr - at));
    if (cr == std::string::npos) return out;
    at = cr + 1;
  }
}

// Appends to what the message already holds, so kludges that jam_messages() took from subfields
// stay in front. A ^A line counts as a kludge wherever it stands in the text, also after the
// origin line, and so never gets into the compared body.
void take_text(Message& m, const std::string& text) {
  for (const std::string& line : cr_lines(text)) {
    if (line.starts_with("\x01")) {
      m.kludges.push_back(line.substr(1));
    } else {
      m.lines.push_back(line);
    }
  }
}

// A *.MSG file: from, to and subject at 0, 36 and 72 (each ends at a NUL),
// the text after the 190-byte header.
Message msg_message(const std::string& bytes) {
  // Takes the fixed-width field first and cuts at the NUL second, so a search cannot run on into
  // the next field. A field filled to its last byte has no NUL: find gives npos and the whole
  // field is kept.
  const auto field = [&](std::size_t at, std::size_t size) {
    const std::string f = bytes.substr(at, size);
    return f.substr(0, f.find('\0'));
  };
  Message m{field(0, 36), field(36, 36), field(72, 72), {}, {}};
  // For a file shorter than its header substr throws, which googletest reports as a failed test.
  // The text itself ends at its first NUL, so what may follow that is ignored.
  std::string text = bytes.substr(190);
  text = text.substr(0, text.find('\0'));
  take_text(m, text);
  return m;
}

// The messages of a JAM base: the headers in the .jhr after its 1024-byte
// header (76 bytes each, then their subfields), the text in the .jdt.
std::vector<Message> jam_messages(const std::string& jhr, const std::string& jdt) {
  std::vector<Message> out;
  // Headers have no fixed stride: each is followed by its own subfields, so the next position is
  // known only after this one is read. The condition stops the walk when less than a whole fixed
  // header is left.
  for (std::size_t at = 1024; at + 76 <= jhr.size();) {
    // The signature holds a NUL, so the expected string needs its length given. A mismatch here
    // means the walk has lost its place, for example through a wrong subfield length.
    EXPECT_EQ(jhr.substr(at, 4), std::string("JAM\0", 4));
    // The total length of the subfields that follow this header. With 40 bytes of them, the header
    // at 1024 is followed by the next at 1024 + 76 + 40 = 1140.
    const std::uint32_t subfields = le32_at(jhr, at + 8);
    Message m;
    for (std::size_t s = at + 76; s < at + 76 + subfields;) {
      // A subfield is an 8-byte head and then its data: the id in bytes 0 and 1, the data size in
      // bytes 4 to 7. There is no padding, so 5 bytes of data move s on by 13.
      const std::uint16_t id = le16_at(jhr, s);
      const std::uint32_t size = le32_at(jhr, s + 4);
      const std::string data = jhr.substr(s + 8, size);
      // JAM keeps the sender, addressee and subject as subfields, and the MSGID and PID without
      // their names. The names are put back so that a prefix given to has_kludge() fits both
      // formats. Id 2000 holds other kludges with their names; ids not listed are passed over.
      if (id == 2) m.from = data;
      if (id == 3) m.to = data;
      if (id == 6) m.subject = data;
      if (id == 4) m.kludges.push_back("MSGID: " + data);
      if (id == 7) m.kludges.push_back("PID: " + data);
      if (id == 2000) m.kludges.push_back(data);
      s += 8 + size;
    }
    // The header gives the text's offset in the .jdt at byte 60 and its length at byte 64. The
    // text has no end mark to search for, so both are needed.
    take_text(m, jdt.substr(le32_at(jhr, at + 60), le32_at(jhr, at + 64)));
    out.push_back(m);
    at += 76 + subfields;
  }
  return out;
}

// A report as Kelvaron writes one: its header, a caption, a table.
std::string report(int rows) {
  // The first 12 lines are fixed, then come the rows and a closing rule: report(20) has 33 lines
  // and report(120) has 133. The caption "Daily Report" and the "Day is" line are what the tests
  // expect back as the subject when no --subject is given.
  std::vector<std::string> lines = {"",
                                    "                       Traffic Statistics (Kelvaron) v1.00",
                                    "                                  OS/2 version",
                                    "                           Echomail traffic statistics",
                                    "                                  ------------",
                                    "                                  Daily Report",
                                    "                                     ------",
                                    "                           Day is December 24, 2026",
                                    "                                     ------",
                                    "",
                                    "Area name                                            Grp       Msgs      Dupes",
                                    std::string(78, '-')};
  for (int i = 0; i < rows; ++i) {
    char row[96];
    // Each row is as wide as the rules of dashes: 8 for the name, 45 blanks, 3 for the group and
    // two numbers of 11 make 78. That holds for up to 1000 rows, where the name still has three
    // digits, and leaves room in the buffer.
    std::snprintf(row, sizeof row, "AREA.%03d%45s%-3s%11d%11d", i, "", "A", 100 + i, i % 7);
    lines.push_back(row);
  }
  lines.push_back(std::string(78, '-'));
  return crlf(lines);
}

// Turns a report back into lines without line ends, the form body_of() gives, since the file has
// CR LF and the stored message only CR. Each line, the last one too, is expected to end in CR LF.
std::vector<std::string> report_lines(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    out.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

// Compares prefixes because the ends of some kludges change from run to run, such as the serial in
// a MSGID or the offset in TZUTC.
bool has_kludge(const Message& m, const std::string& prefix) {
  for (const std::string& k : m.kludges) {
    if (k.starts_with(prefix)) return true;
  }
  return false;
}

// The text lines up to the tearline, and the tearline and origin line.
std::vector<std::string> body_of(const Message& m) {
  // Works on a copy and drops lines from the end until the last tearline. The space in "--- "
  // matters: the report's own rules are unbroken dashes or start with blanks, so they do not
  // match. Without a tearline nothing is left, and a comparison with the report fails.
  std::vector<std::string> body = m.lines;
  while (!body.empty() && !body.back().starts_with("--- ")) body.pop_back();
  if (!body.empty()) body.pop_back();
  return body;
}

// Gathers everything from the first tearline on and compares it whole. A second tearline, a
// missing origin line or a stray line after the origin thus fails, which body_of() alone would not
// show.
void expect_tail(const Message& m, const std::string& origin) {
  std::vector<std::string> tail;
  bool seen = false;
  for (const std::string& l : m.lines) {
    if (l.starts_with("--- ")) seen = true;
    if (seen) tail.push_back(l);
  }
  EXPECT_EQ(tail, (std::vector<std::string>{"--- Kelvaron 1.00", origin}));
}

void expect_clean_log(const CrashmailNode& node) {
  const std::string log = node.dir.read("crashmail.log");
  // Leaves out the first letter so that both "Error" and "error" are found.
  EXPECT_EQ(log.find("rror"), std::string::npos) << log;
  // The exit code alone does not tell whether messages went to the bad area. The summary must be
  // there with both counts at zero, so a log without a summary fails too.
  EXPECT_NE(log.find("Bad messages:      0   Duplicate messages:      0"), std::string::npos) << log;
}

TEST(PostToss, ReportsIntoMsgAndJamAndOnToTheLink) {
  if (!have_crashmail()) GTEST_SKIP() << "crashmail is not installed";
  CrashmailNode node("2:250/17", "2:250/1");
  const std::string daily = report(20), long_one = report(120);
  node.dir.write("rep-J.TXT", daily);
  node.dir.write("rep-M.TXT", long_one);
  const std::vector<std::string> common = {"--config", "crashmail.prefs", "--from-address", "2:250/17",
                                           "--outbound", "post", "--origin", "Lab node reports"};
  std::vector<std::string> to_msg = common, to_jam = common;
  // The area is named in lower case while the prefs have LAB.STATS. The toss must still put the
  // message into the configured area, so the match has to ignore case.
  to_msg.insert(to_msg.end(), {"--area", "lab.stats", "rep-J.TXT"});
  // The 120 rows alone are 120 * 78 = 9360 characters, more than two messages of 4000 bytes can
  // hold, so this report has to be split. The daily report goes out without a limit of its own and
  // stays whole.
  to_jam.insert(to_jam.end(), {"--area", "LAB.JAM", "--max-size", "4000", "rep-M.TXT"});
  const RunResult one = post(node.dir, to_msg);
  ASSERT_EQ(one.exit_code, 0) << one.err;
  const RunResult three = post(node.dir, to_jam);
  ASSERT_EQ(three.exit_code, 0) << three.err;
  // The compared start is 42 characters long and ends inside "post", before the packet's name,
  // which differs from run to run.
  EXPECT_EQ(three.out.substr(0, 42), "kelvaron-post: 3 messages to LAB.JAM in po");
  // One packet per run of the tool, not per message: the three parts for LAB.JAM share the second
  // packet.
  ASSERT_EQ(node.files("post").size(), 2U);
  // The packets in post/ are the node's own and not mail from its link, so the toss is told to
  // skip the security checks. The link's node further down tosses with the checks on.
  const RunResult tossed = node.crashmail({"TOSSDIR", "post", "NOSECURITY"});
  ASSERT_EQ(tossed.exit_code, 0) << tossed.out << tossed.err;
  expect_clean_log(node);
  EXPECT_TRUE(node.files("post").empty());

  // *.MSG: the daily report, whole.
  ASSERT_EQ(node.files("msg/stats"), std::vector<std::string>{"2.msg"});
  const Message m = msg_message(node.dir.read("msg/stats/2.msg"));
  EXPECT_EQ(m.from, "Kelvaron");
  EXPECT_EQ(m.to, "All");
  EXPECT_EQ(m.subject, "Daily Report, Day is December 24, 2026");
  EXPECT_TRUE(has_kludge(m, "MSGID: 2:250/17 ")) << testing::PrintToString(m.kludges);
  EXPECT_TRUE(has_kludge(m, "PID: Kelvaron 1.00"));
  EXPECT_TRUE(has_kludge(m, "CHRS: CP437 2"));
  EXPECT_TRUE(has_kludge(m, "TZUTC: "));
  EXPECT_EQ(body_of(m), report_lines(daily));
  expect_tail(m, " * Origin: Lab node reports (2:250/17)");

  // JAM: the long report in three parts, in order.
  const std::vector<Message> parts = jam_messages(node.dir.read("jam/stats.jhr"), node.dir.read("jam/stats.jdt"));
  ASSERT_EQ(parts.size(), 3U);
  // Collects the bodies of the parts in base order. Joined, they must equal the report exactly, so
  // no part may drop, repeat or add a line at the places where the report was cut.
  std::vector<std::string> joined;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].subject, "Daily Report, Day is December 24, 2026 (" + std::to_string(i + 1) + "/3)");
    EXPECT_TRUE(has_kludge(parts[i], "CHRS: CP437 2")) << testing::PrintToString(parts[i].kludges);
    EXPECT_TRUE(has_kludge(parts[i], "PID: Kelvaron 1.00"));
    for (const std::string& k : parts[i].kludges) {
      if (k.starts_with("MSGID: ")) ids.push_back(k);
    }
    expect_tail(parts[i], " * Origin: Lab node reports (2:250/17)");
    const std::vector<std::string> body = body_of(parts[i]);
    joined.insert(joined.end(), body.begin(), body.end());
  }
  EXPECT_EQ(joined, report_lines(long_one));
  ASSERT_EQ(ids.size(), 3U);
  // The ids share the same address, and the serial after it has eight digits, so comparing them as
  // text compares the serials. The parts must carry rising serials in the order of the report.
  EXPECT_LT(ids[0], ids[1]);
  EXPECT_LT(ids[1], ids[2]);

  // The link's node tosses what the first one sent it, as a link's packet.
  CrashmailNode link("2:250/1", "2:250/17");
  const std::vector<std::string> sent = node.files("pkt");
  // The mail of both areas for the link is expected in a single packet.
  ASSERT_EQ(sent.size(), 1U);
  // Stands in for the transfer between the systems: the packet keeps its name and goes into the
  // inbound, where a plain TOSS looks.
  fs::copy_file(node.dir.at("pkt/" + sent[0]), link.dir.at("inb/" + sent[0]));
  const RunResult at_link = link.crashmail({"TOSS"});
  ASSERT_EQ(at_link.exit_code, 0) << at_link.out << at_link.err;
  expect_clean_log(link);
  // The first message is number 2 because 1.msg in an echo area is by convention kept for the
  // high-water mark.
  ASSERT_EQ(link.files("msg/stats"), std::vector<std::string>{"2.msg"});
  const Message there = msg_message(link.dir.read("msg/stats/2.msg"));
  EXPECT_EQ(body_of(there), report_lines(daily));
  EXPECT_EQ(there.subject, m.subject);
  EXPECT_EQ(jam_messages(link.dir.read("jam/stats.jhr"), link.dir.read("jam/stats.jdt")).size(), 3U);
}

// What a failed post must leave: no packet and no temporary in the
// outbound, no serial used.
void expect_nothing_left(const NodeDir& dir, const std::string& outbound = "out") {
  // Some callers may never have made the outbound, and is_empty throws on a path that does not
  // exist.
  if (fs::is_directory(dir.at(outbound))) {
    // The text after << is evaluated only when the check fails, so the iterator is read only when
    // there is an entry to name.
    EXPECT_TRUE(fs::is_empty(dir.at(outbound))) << fs::directory_iterator(dir.at(outbound))->path();
  }
  // The serial file lies in the node's directory and not in the outbound, so it needs a check of
  // its own.
  EXPECT_FALSE(dir.exists("kelvaron-post.serial"));
}

// One refusal: what is added to the command line and what the tool must answer. The name becomes
// part of the test's name, so it may hold only letters, digits and underscores and must be unique.
struct BadCase {
  std::string name;
  // A case overrides a default by giving the option again: with "--area LAB.OTHER" added, the
  // later value is the one that must count.
  std::vector<std::string> args;  // after --area LAB.STATS --from-address 2:250/17 --outbound out
  // 2 for a command line the tool does not accept, 1 for a well-formed one it cannot carry out.
  // The test also derives from this whether the help hint must follow.
  int exit_code;
  // Where this ends in a line feed, the whole line is fixed; otherwise more text may follow on it.
  std::string message;  // the start of the error line
};

// googletest finds this by argument lookup, so it must stay in the namespace of BadCase. Without
// it a failing case would be printed as raw bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class PostRefuses : public testing::TestWithParam<BadCase> {};

TEST_P(PostRefuses, WithOneLineAndNothingWritten) {
  const BadCase& c = GetParam();
  NodeDir dir;
  // Each case gets a fresh node with the full set of input files, and picks among them by its
  // arguments. The outbound exists beforehand, so it can be checked for leftovers even when a case
  // names another one.
  fs::create_directories(dir.at("out"));
  fs::create_directories(dir.at("a-directory"));
  dir.write("out-file", "x");
  dir.write("report.txt", "Daily Report\r\nFIDO.TEST 3\r\n");
  dir.write("empty.txt", "");
  // Blanks, line ends and the DOS end-of-file byte 0x1a: the file has bytes but no text, and must
  // be refused as an empty one is.
  dir.write("blank.txt", "  \r\n\r\n\x1a");
  dir.write("nul.txt", std::string("Daily\r\nFIDO\0TEST\r\n", 19));
  dir.write("escape.txt", "Daily\r\n\x1b[2J\r\n");
  // Valid UTF-8 with a character CP437 lacks. The next file holds a lone 0xf8, which is not UTF-8
  // at all; the two must be told apart in the message.
  dir.write("euro.txt", "Daily\r\nPrice 5 \xe2\x82\xac\r\n");
  dir.write("latin1.txt", "Daily\r\nS\xf8ren\r\n");
  dir.write("fidoconfig",
            "address 2:250/17\nEchoArea LAB.STATS /fido/msg/stats -b msg\nDupeArea DUPES /fido/msg/dupes -b msg\n");
  dir.write("crashmail.prefs", "AKA 2:250/17.0\nAREA \"BAD\" 2:250/17.0 MSG \"/fido/bad\"\nAREA \"LAB.STATS\" 2:250/17.0 MSG \"/x\"\n");
  std::vector<std::string> args = {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult r = post(dir, args);
  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_TRUE(r.err.starts_with("kelvaron-post: " + c.message)) << r.err;
  const std::string try_help = c.exit_code == 2 ? "Try 'kelvaron-post --help' for more information.\n" : "";
  // The first line feed must be the one that ends the error line. With the 49-byte hint and an
  // error line of 100 bytes, err has 149 bytes and the line feed must be at 149 - 1 - 49 = 99.
  // Without a hint it must be the last byte.
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1 - try_help.size()) << r.err;
  EXPECT_TRUE(r.err.ends_with(try_help)) << r.err;
  EXPECT_EQ(r.out, "");
  expect_nothing_left(dir);
}

// The cases with exit code 1 come first, then those with 2. In second_report_bad a good report
// stands before the bad one: it must not be posted on its own, so the inputs have to be checked
// before a packet appears.
INSTANTIATE_TEST_SUITE_P(
    Post, PostRefuses,
    testing::Values(
        BadCase{"unknown_area_fidoconfig", {"--area", "LAB.OTHER", "--config", "fidoconfig", "report.txt"}, 1,
                "cannot post into LAB.OTHER: fidoconfig: the fidoconfig has no such echo area\n"},
        BadCase{"unknown_area_crashmail", {"--area", "LAB.OTHER", "--config", "crashmail.prefs", "report.txt"}, 1,
                "cannot post into LAB.OTHER: crashmail.prefs: the CrashMail configuration has no such echo area\n"},
        BadCase{"bad_area_crashmail", {"--area", "bad", "--config", "crashmail.prefs", "report.txt"}, 1,
                "cannot post into bad: crashmail.prefs: it is the tosser's own area for bad messages, duplicates or "
                "netmail, not an echo area\n"},
        BadCase{"dupe_area_fidoconfig", {"--area", "DUPES", "--config", "fidoconfig", "report.txt"}, 1,
                "cannot post into DUPES: fidoconfig: it is the tosser's own area for bad messages, duplicates or "
                "netmail, not an echo area\n"},
        BadCase{"not_the_nodes_address", {"--from-address", "2:250/99", "--config", "crashmail.prefs", "report.txt"}, 1,
                "not an address of the node: 2:250/99: the CrashMail configuration crashmail.prefs gives 2:250/17"},
        BadCase{"config_missing", {"--config", "nothing.cfg", "report.txt"}, 1,
                "cannot read tosser configuration: nothing.cfg: No such file or directory"},
        BadCase{"report_missing", {"nothing.txt"}, 1, "cannot read: nothing.txt: No such file or directory"},
        BadCase{"report_is_a_directory", {"a-directory"}, 1, "cannot read: a-directory: is a directory"},
        BadCase{"second_report_bad", {"report.txt", "a-directory"}, 1, "cannot read: a-directory: is a directory"},
        BadCase{"empty_report", {"empty.txt"}, 1, "cannot post: empty.txt: it is empty"},
        BadCase{"blank_report", {"blank.txt"}, 1, "cannot post: blank.txt: it is empty"},
        BadCase{"empty_standard_input", {}, 1, "cannot post: standard input: it is empty"},
        BadCase{"nul_byte", {"nul.txt"}, 1, "cannot post: nul.txt: line 2 holds a NUL byte"},
        BadCase{"control_byte", {"escape.txt"}, 1, "cannot post: escape.txt: line 2 holds the control byte 0x1b"},
        BadCase{"not_utf8", {"latin1.txt"}, 1, "cannot post: latin1.txt: line 2 is not UTF-8 text (byte 0xf8 at column 2)"},
        BadCase{"not_in_the_charset", {"euro.txt"}, 1, "cannot post: euro.txt: line 2 holds U+20AC, which CP437 cannot hold"},
        BadCase{"outbound_missing", {"--outbound", "nowhere", "report.txt"}, 1,
                "cannot write in: nowhere: No such file or directory"},
        BadCase{"outbound_a_file", {"--outbound", "out-file", "report.txt"}, 1, "cannot write in: out-file: Not a directory"},
        BadCase{"no_area", {"--area"}, 2, "'--area' needs a value"},
        BadCase{"bad_address", {"--from-address", "2:250", "report.txt"}, 2,
                "--from-address takes an address ZONE:NET/NODE[.POINT], not '2:250'"},
        BadCase{"empty_domain", {"--to-address", "2:250/17@", "report.txt"}, 2,
                "--to-address takes an address ZONE:NET/NODE[.POINT], not '2:250/17@'"},
        BadCase{"empty_from", {"--from", "", "report.txt"}, 2, "--from is empty\n"},
        BadCase{"empty_to", {"--to", "", "report.txt"}, 2, "--to is empty\n"},
        BadCase{"blank_subject", {"--subject", "  ", "report.txt"}, 2, "--subject is empty\n"},
        BadCase{"empty_origin", {"--origin", "", "report.txt"}, 2, "--origin is empty\n"},
        BadCase{"empty_config", {"--config", "", "report.txt"}, 2, "--config takes a file\n"},
        BadCase{"unknown_charset", {"--charset", "KOI8-R", "report.txt"}, 2, "--charset takes CP437, CP866, LATIN-1 or UTF-8"},
        BadCase{"max_size_too_small", {"--max-size", "100", "report.txt"}, 2, "--max-size takes a number of bytes from 512"},
        BadCase{"password_too_long", {"--password", "123456789", "report.txt"}, 2, "--password takes up to 8 characters"},
        BadCase{"name_too_long", {"--from", std::string(36, 'x'), "report.txt"}, 2, "--from is too long: at most 35 bytes"},
        BadCase{"origin_too_long", {"--origin", std::string(70, 'x'), "report.txt"}, 2, "--origin is too long: at most 57 bytes"},
        BadCase{"area_with_space", {"--area", "LAB STATS", "report.txt"}, 2, "--area takes a tag of visible ASCII"},
        BadCase{"unknown_option", {"--reply", "report.txt"}, 2, "unknown option '--reply'"}),
    [](const testing::TestParamInfo<BadCase>& i) { return i.param.name; });

// The serial never comes twice: each post takes the next ones, and the
// packets get names of their own.
TEST(Post, SerialsFollowOnAndPacketsDoNotCollide) {
  NodeDir dir;
  fs::create_directories(dir.at("out"));
  dir.write("report.txt", "Daily Report\r\nFIDO.TEST 3\r\n");
  std::vector<std::string> ids;
  // Three runs with two reports each must give 3 packets and 6 serials. The runs follow closely,
  // so names or serials taken from a clock in seconds alone could repeat.
  for (int i = 0; i < 3; ++i) {
    const RunResult r = post(dir, {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out", "report.txt",
                                   "report.txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
  }
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.at("out"))) {
    const std::string name = e.path().filename().string();
    // Eight characters and ".pkt".
    EXPECT_EQ(name.size(), 12U) << name;
    EXPECT_TRUE(name.ends_with(".pkt")) << name;
    names.push_back(name);
    const std::string bytes = dir.read("out/" + name);
    // Reads the serials straight from the packet's bytes. The searched text is 17 bytes long, ^A
    // included, so the serial is the 8 characters after it, and the same step carries the search
    // past this match.
    for (std::size_t at = 0; (at = bytes.find("\x01MSGID: 2:250/17 ", at)) != std::string::npos; at += 17) {
      ids.push_back(bytes.substr(at + 17, 8));
    }
  }
  EXPECT_EQ(names.size(), 3U);
  ASSERT_EQ(ids.size(), 6U);
  // The packets are read in directory order, which is not the order of posting, so the ids are
  // sorted first. Sorting also puts equal ids side by side, as std::unique needs.
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
  // The file records the last serial used, not the next free one. Equal width makes the greatest
  // text also the greatest number.
  EXPECT_EQ(dir.read("kelvaron-post.serial"), ids.back() + "\n");
}

// A fidoconfig's local area is one the tosser carries: posted into under
// the configuration's spelling.
TEST(Post, IntoALocalAreaOfTheFidoconfig) {
  NodeDir dir;
  fs::create_directories(dir.at("out"));
  dir.write("report.txt", "Daily Report\r\nFIDO.TEST 3\r\n");
  dir.write("fidoconfig", "address 2:250/17\nLocalArea Node.Stats /fido/msg/nodestats -b Jam\n");
  const RunResult r = post(dir, {"--area", "NODE.STATS", "--from-address", "2:250/17", "--config", "fidoconfig",
                                 "--outbound", "out", "report.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("kelvaron-post: 1 message to Node.Stats in out/")) << r.out;
  ASSERT_FALSE(fs::is_empty(dir.at("out")));
  const std::string packet = dir.read("out/" + fs::directory_iterator(dir.at("out"))->path().filename().string());
  // The NUL ends the subject, so this also shows that the AREA line is the first of the text. The
  // length is given because the string begins with a NUL: 1 + 5 + 10 + 1 = 17.
  EXPECT_NE(packet.find(std::string("\0AREA:Node.Stats\r", 17)), std::string::npos);
}

// Standard input is posted like a file.
TEST(Post, StandardInput) {
  NodeDir dir;
  dir.write("report.txt", "Busiest Areas\nFIDO.TEST 3\n");
  // The shell gets the tool as $0 and its arguments as "$@", and exec replaces the shell by the
  // tool, with the file as standard input. No report is named, which makes the tool read from
  // there.
  const RunResult r = post(dir, {"--area", "LAB.STATS", "--from-address", "2:250/17.4", "--subject", "Top"},
                           {"sh", "-c", "exec \"$0\" \"$@\" < report.txt"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string packet;
  // No --outbound was given, so the packet is looked for in the node's directory itself.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().extension() == ".pkt") packet = dir.read(e.path().filename().string());
  }
  EXPECT_NE(packet.find(std::string("Top\0AREA:LAB.STATS\r", 19)), std::string::npos);
  // The input has bare LF line ends and the packet must have CR. With no --origin the tool's
  // default text is expected, and the point of the address must be kept in the origin line.
  EXPECT_NE(packet.find("\rBusiest Areas\rFIDO.TEST 3\r--- Kelvaron 1.00\r * Origin: Echomail traffic statistics (2:250/17.4)\r"),
            std::string::npos);
}

// Standard output that cannot be written once the packet is out: the post
// stands (exit 0, so that nobody posts it twice) and standard error says so.
TEST(Post, UnwritableStandardOutputAfterThePacketIsOut) {
  NodeDir dir;
  fs::create_directories(dir.at("out"));
  dir.write("report.txt", "Daily Report\r\n");
  // Every write to /dev/full fails with "no space left", while opening it succeeds, so the failure
  // comes only when the tool reports the packet.
  const RunResult r = post(dir, {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out", "report.txt"},
                           {"sh", "-c", "exec \"$0\" \"$@\" > /dev/full"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<std::string> packets;
  for (const auto& e : fs::directory_iterator(dir.at("out"))) packets.push_back(e.path().filename().string());
  // The packet must exist before its name can be put into the expected message, which tells the
  // user where the post went.
  ASSERT_EQ(packets.size(), 1U);
  EXPECT_EQ(r.err, "kelvaron-post: cannot write: standard output: No space left on device (posted all the same: out/" +
                       packets[0] + ")\n");
}

TEST(Post, HelpAndVersion) {
  NodeDir dir;
  const RunResult help = post(dir, {"--help"});
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: kelvaron-post --area NAME --from-address ADDRESS")) << help.out;
  const RunResult version = post(dir, {"--version"});
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "kelvaron-post (Kelvaron) 1.00\n");
}

// A full disk or a failing sync while the packet is written: an error
// line, and nothing in the outbound or the node directory changed. (The
// leak checker of a sanitizer build cannot run under strace.)
TEST(Post, FullOutboundLeavesNothingBehind) {
  // Runs strace on a trivial command and does not just look for it, since it may be installed and
  // yet not be allowed to trace, as in some containers.
  if (std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  for (const std::string& call : {"write", "fsync"}) {
    NodeDir dir;
    fs::create_directories(dir.at("out"));
    dir.write("report.txt", "Daily Report\r\nFIDO.TEST 3\r\n");
    const std::vector<std::string> args = {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out",
                                           "report.txt"};
    // The packet's temporary is the first file the tool writes and syncs.
    const std::string err = call == "write" ? "ENOSPC" : "EIO";
    // strace makes the first call of the given kind fail with the chosen error. Its own output
    // goes to /dev/null, because standard error is compared to the letter below.
    const RunResult r = post(dir, args,
                             {"strace", "-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e", "trace=" + call, "-e",
                              "inject=" + call + ":error=" + err + ":when=1"});
    EXPECT_EQ(r.exit_code, 1) << call << r.err;
    EXPECT_EQ(r.err, "kelvaron-post: cannot write in: out: " +
                         std::string(call == "write" ? "No space left on device" : "Input/output error") + "\n");
    // This also fixes the order of work: the serial file may be written only after the packet's
    // temporary is written and synced.
    expect_nothing_left(dir);
  }
}

// A packet that cannot get its name after the serials were recorded: its
// temporary goes, the serials stay used (a gap, never a repeat).
TEST(Post, FailedRenameLeavesNoTemporary) {
  if (std::system("strace -o /dev/null -e trace=none true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no strace";
  NodeDir dir;
  fs::create_directories(dir.at("out"));
  dir.write("report.txt", "Daily Report\r\n");
  // There is no when= here, so each renameat2 and each link fails, and trying the second after the
  // first does not help.
  const RunResult r = post(dir, {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out", "report.txt"},
                           {"strace", "-f", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null", "-e", "trace=renameat2,link", "-e",
                            "inject=renameat2,link:error=EIO"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_TRUE(r.err.starts_with("kelvaron-post: cannot rename: out/.kelvaron-")) << r.err;
  EXPECT_TRUE(r.err.ends_with(".pkt: Input/output error\n")) << r.err;
  EXPECT_TRUE(fs::is_empty(dir.at("out")));
  // For this reason expect_nothing_left() does not fit here: the serials are recorded before the
  // packet gets its name, and a used serial is not given back.
  EXPECT_TRUE(dir.exists("kelvaron-post.serial"));
}

TEST(Post, DamagedSerialFileStopsThePost) {
  struct Case {
    std::string serial;  // "" for a directory
    std::string message;
  };
  // The first content has letters that are not hexadecimal digits; the second has good digits but
  // no line end, as a file cut short would. In the third a directory stands where the file should
  // be.
  for (const Case& c : {Case{"6b2e00zz\n", "damaged serial file: kelvaron-post.serial: it does not hold one hexadecimal "
                                           "number and a line end"},
                        Case{"6b2e0001", "damaged serial file: kelvaron-post.serial: it does not hold one hexadecimal "
                                         "number and a line end"},
                        Case{"", "cannot read: kelvaron-post.serial: is a directory"}}) {
    NodeDir dir;
    fs::create_directories(dir.at("out"));
    dir.write("report.txt", "Daily Report\r\n");
    if (c.serial.empty()) {
      fs::create_directories(dir.at("kelvaron-post.serial"));
    } else {
      dir.write("kelvaron-post.serial", c.serial);
    }
    const RunResult r = post(dir, {"--area", "LAB.STATS", "--from-address", "2:250/17", "--outbound", "out", "report.txt"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "kelvaron-post: " + c.message + "\n");
    EXPECT_TRUE(fs::is_empty(dir.at("out")));
    // The damaged file must stay as it was. Starting afresh over it could give out serials that
    // were used before.
    if (!c.serial.empty()) EXPECT_EQ(dir.read("kelvaron-post.serial"), c.serial);
  }
}

// The cron lines of examples/posting: the tool takes the command line of
// each (it stops at the configuration, which is not there: exit 1, not 2).
TEST(Post, ExampleCronLinesHaveItsCommandLine) {
  std::ifstream in(source_file("examples/posting/crontab"));
  int checked = 0;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find("kelvaron-post --");
    // Takes the example lines whether they are active or commented out with a "#", and passes over
    // prose that mentions the tool.
    if (at == std::string::npos || !(line.starts_with("30 6") || line.starts_with("#30 6"))) continue;
    // Skips the 14 characters of "kelvaron-post " and stops before the redirection. With the name
    // at 20 and " >" at 90, the arguments start at 34 and are 56 long. Without a redirection the
    // count is too large and substr stops at the line's end.
    std::istringstream words(line.substr(at + 14, line.find(" >", at) - at - 14));
    std::vector<std::string> args;
    // Splits at blanks and knows no shell quoting, so an example with a quoted argument would not
    // be read as cron's shell reads it.
    for (std::string w; words >> w;) args.push_back(w);
    NodeDir dir;
    const RunResult r = post(dir, args);
    EXPECT_EQ(r.exit_code, 1) << line << "\n" << r.err;
    EXPECT_TRUE(r.err.starts_with("kelvaron-post: cannot read tosser configuration: /etc/")) << r.err;
    ++checked;
  }
  // Without this count the test would pass with no line checked, for instance when the file cannot
  // be opened or the times in it change.
  EXPECT_EQ(checked, 2);
}

}  // namespace
}  // namespace kelvaron::e2e
