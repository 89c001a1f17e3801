// The pieces of a post: the checks and conversion of a text, its
// subject and parts, the serials, and what the tossers' configurations say.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "post/message.h"
#include "post/serial.h"
#include "post/tosser_config.h"

namespace kelvaron {
namespace {

// Each text is either split into lines or refused with a Failure that names the file, the line and
// the reason. Lines and columns count from 1, so the bad byte after "ab" is at column 3.
TEST(TextLines, WhatCannotBePosted) {
  struct Case {
    std::string text;
    std::string reason;  // "" when it is posted
  };
  // The UTF-8 rows cover an overlong form (c0 af), a surrogate (ed a0 80) and a sequence cut off
  // by the end of the text. U+0085 is well-formed but refused as a control character. A text of
  // blank lines only, or one that begins with Ctrl-Z, counts as empty.
  const std::vector<Case> cases = {
      {"Report\r\n\tFIDO.TEST 3\r\n", ""},
      {"Report\nLF only\n", ""},
      {"Report\r\nend\x1a" "after the end\0", ""},
      {std::string("Report\r\nA\0B\r\n", 12), "line 2 holds a NUL byte"},
      {"Report\r\nA\rB\r\n", "line 2 holds the control byte 0x0d"},
      {"Report\r\nA\x7f\r\n", "line 2 holds the control byte 0x7f"},
      {"\x01MSGID: 1:1/1 1\r\n", "line 1 holds the control byte 0x01"},
      {"Report\r\nA \xc2\x85\r\n", "line 2 holds the control character U+0085"},
      {"Report\r\n\xc0\xaf\r\n", "line 2 is not UTF-8 text (byte 0xc0 at column 1)"},
      {"Report\r\nab\xed\xa0\x80\r\n", "line 2 is not UTF-8 text (byte 0xed at column 3)"},
      {"Report\r\nab\xe2\x82", "line 2 is not UTF-8 text (byte 0xe2 at column 3)"},
      {"", "it is empty"},
      {"\r\n  \t\r\n", "it is empty"},
      {"\x1aReport\r\n", "it is empty"},
  };
  for (const Case& c : cases) {
    try {
      const std::vector<std::string> lines = text_lines(c.text, "r.txt");
      // Reached only when nothing was thrown, so a case with a reason fails here if its text is
      // accepted.
      EXPECT_EQ(c.reason, "") << testing::PrintToString(c.text);
    } catch (const Failure& f) {
      EXPECT_EQ(f.what(), "cannot post: r.txt: " + c.reason) << testing::PrintToString(c.text);
    }
  }
  // Ctrl-Z ends the text, empty lines between others are kept, and a leading byte order mark is
  // dropped.
  EXPECT_EQ(text_lines("Report\r\nend\x1a" "after", "r"), (std::vector<std::string>{"Report", "end"}));
  EXPECT_EQ(text_lines("a\n\nb", "r"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(text_lines("\xef\xbb\xbf" "a\r\n", "r"), std::vector<std::string>{"a"});
}

// The name and line number passed in serve the failure message. Each two-byte UTF-8 letter here
// becomes one CP437 byte. The literals are split before "e" because a hex escape would otherwise
// take it as another digit.
TEST(InCharset, ACharacterTheSetCannotHoldIsNamed) {
  EXPECT_EQ(in_charset("Gr\xc3\xbc\xc3\x9f" "e", Charset::cp437, "r", 1), "Gr\x81\xe1" "e");
  EXPECT_EQ(in_charset("\xe2\x96\x88", Charset::cp437, "r", 1), "\xdb");  // the full block
  try {
    // The bytes d0 96 decode to 0x10 * 64 + 0x16 = U+0416, the form the message must show.
    in_charset("ab \xd0\x96", Charset::latin1, "r.txt", 7);
    ADD_FAILURE() << "converted";
  } catch (const Failure& f) {
    EXPECT_STREQ(f.what(), "cannot post: r.txt: line 7 holds U+0416, which LATIN-1 cannot hold");
  }
}

TEST(SubjectOf, TitleAndPeriodOfAReport) {
  // These lines stand at the top of both reports and must not be taken for the title.
  const std::vector<std::string> header = {"",
                                           "                       Traffic Statistics (Kelvaron) v1.00",
                                           "                                  OS/2 version",
                                           "                           Echomail traffic statistics",
                                           "                                  ------------"};
  std::vector<std::string> daily = header;
  daily.insert(daily.end(), {"                                  Daily Report", "                                     ------",
                             "                           Day is November 03, 1996                           ",
                             "                                     ------", "", "Area name"});
  // The title and the period line below its rule are trimmed and joined by a comma.
  EXPECT_EQ(subject_of(daily), "Daily Report, Day is November 03, 1996");
  std::vector<std::string> last_posted = header;
  last_posted.insert(last_posted.end(), {"                   Last posted message Date in Echomail Areas",
                                         "                                     ------", "",
                                         "                                                                Empty since"});
  // A blank line follows the rule here, so there is no period and the title stands alone.
  EXPECT_EQ(subject_of(last_posted), "Last posted message Date in Echomail Areas");
  // Without the report header, the first line that is not blank becomes the subject.
  EXPECT_EQ(subject_of({"", "  ", "  Notes of the week  ", "text"}), "Notes of the week");
}

// The arguments after the subject are the part, the number of parts, whether the text is UTF-8,
// and the most bytes the result may take. The number is added only when there is more than one
// part.
TEST(PartSubject, NumberedAndCutToTheField) {
  EXPECT_EQ(part_subject("Daily Report", 1, 1, false, 71), "Daily Report");
  EXPECT_EQ(part_subject("Daily Report", 2, 3, false, 71), "Daily Report (2/3)");
  const std::string busiest = "Busiest Areas, Last 7 days from October 29, 1996 to November 04, 1996";
  EXPECT_EQ(part_subject(busiest, 1, 1, false, 71), busiest);
  // " (10/12)" takes 8 of the 71 bytes, which leaves 63 for the subject. Cutting the subject and
  // not the number keeps the parts distinguishable.
  EXPECT_EQ(part_subject(busiest, 10, 12, false, 71), busiest.substr(0, 63) + " (10/12)");
  EXPECT_EQ(part_subject(std::string(70, 'x'), 1, 2, false, 71).size(), 71U);
  // UTF-8: a character is not cut in two.
  const std::string s = std::string(64, 'x') + "\xc3\xb8" "yy";
  // " (1/2)" leaves 65 bytes, which would end after the first byte of the two-byte character. In
  // UTF-8 the whole character goes, giving 70 bytes; otherwise the lone byte stays.
  EXPECT_EQ(part_subject(s, 1, 2, true, 71), std::string(64, 'x') + " (1/2)");
  EXPECT_EQ(part_subject(s, 1, 2, false, 71), std::string(64, 'x') + "\xc3" " (1/2)");
}

TEST(SplitParts, AtLineEndsWithinTheRoom) {
  std::vector<std::string> lines;
  for (int i = 0; i < 50; ++i) lines.push_back("line " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 9), '.'));
  lines.push_back("");
  lines.push_back(std::string(130, 'L'));  // longer than a part
  // At 67 bytes this line does not fit a part of 64 either, and its three-byte characters give a
  // cut the chance to fall inside one.
  lines.push_back("x\xe2\x82\xac\xe2\x82\xac" + std::string(60, 'y'));
  for (const bool utf8 : {false, true}) {
    const std::vector<std::string> parts = split_parts(lines, 64, utf8);
    std::string joined;
    for (const std::string& p : parts) {
      // The limit includes the carriage return that ends every line, so a full part of 64 holds at
      // most 63 bytes of text.
      EXPECT_LE(p.size(), 64U);
      EXPECT_FALSE(p.empty());
      EXPECT_EQ(p.back(), '\r');
      joined += p;
    }
    EXPECT_GT(parts.size(), 5U);
    if (utf8) {
      // Every piece is well-formed UTF-8 of its own.
      for (const std::string& p : parts) {
        // A malformed byte has length 0; moving on by at least 1 keeps the loop from standing
        // still on it.
        for (std::size_t at = 0; at < p.size(); at += std::max<std::size_t>(utf8_sequence_length(p, at), 1)) {
          EXPECT_NE(utf8_sequence_length(p, at), 0U) << testing::PrintToString(p);
        }
      }
    }
    // The lines in order; the long ones cut into lines of their own.
    std::string without_cuts;
    // Cutting a line adds nothing but carriage returns, so with those removed the text must match
    // the input byte for byte.
    for (const std::string& l : lines) without_cuts += l;
    std::string joined_text;
    for (const char ch : joined) {
      if (ch != '\r') joined_text += ch;
    }
    EXPECT_EQ(joined_text, without_cuts);
  }
  EXPECT_EQ(split_parts({"a", "b"}, 64, false), std::vector<std::string>{"a\rb\r"});
  // "aaa" and its carriage return fill the 4 bytes exactly, so the next line starts a new part.
  EXPECT_EQ(split_parts({"aaa", "bbb"}, 4, false), (std::vector<std::string>{"aaa\r", "bbb\r"}));
}

// The arguments are the last serial used, how many are wanted and the clock; the result is the
// first of the run, the larger of last + 1 and the clock.
TEST(NextSerials, PastTheLastAndNeverBelowTheClock) {
  EXPECT_EQ(next_serials(0, 1, 0x6b2e0000), 0x6b2e0000U);
  EXPECT_EQ(next_serials(0x6b2e0010, 3, 0x6b2e0000), 0x6b2e0011U);
  EXPECT_EQ(next_serials(0x10, 3, 0x6b2e0000), 0x6b2e0000U);
  // Two serials still fit, 0xfffffffe and 0xffffffff. A third would pass 32 bits, so the next call
  // must throw and not wrap round to 0.
  EXPECT_EQ(next_serials(0xfffffffd, 2, 0), 0xfffffffeU);
  EXPECT_THROW(next_serials(0xfffffffd, 3, 0), Failure);
  EXPECT_EQ(*serial_change(0x6b2e0001).content, "6b2e0001\n");
}

// A directory of configuration files for one test.
class ConfigFiles {
 public:
  ConfigFiles() {
    // A writable array, because mkdtemp puts the final name in place of the X's.
    char name[] = "/tmp/kelvaron-post-test-XXXXXX";
    dir_ = ::mkdtemp(name);
  }
  ~ConfigFiles() { std::filesystem::remove_all(dir_); }
  std::string write(const std::string& name, const std::string& text) const {
    // Binary mode keeps the line ends as given. The temporary stream closes at the end of the
    // statement, so the file is complete before its path is returned.
    std::ofstream(dir_ + "/" + name, std::ios::binary) << text;
    return dir_ + "/" + name;
  }

 private:
  std::string dir_;
};

std::vector<std::string> addresses_of(const TosserCarries& c) {
  std::vector<std::string> out;
  for (const FtnAddress& a : c.addresses) out.push_back(a.text());
  return out;
}

TEST(TosserConfig, TheSampleNodesConfigurations) {
  const std::string samples = KELVARON_SAMPLES;
  const TosserCarries hpt = read_tosser_config(samples + "/hpt/config");
  EXPECT_EQ(hpt.kind, "fidoconfig");
  EXPECT_EQ(hpt.areas, (std::vector<std::string>{"FIDO.TEST", "NET.NEWS", "LOCAL.CHAT"}));
  // The links' "aka" lines are theirs, not the node's.
  EXPECT_EQ(addresses_of(hpt), std::vector<std::string>{"2:250/17"});
  const TosserCarries crash = read_tosser_config(samples + "/crashmail/crashmail.prefs");
  EXPECT_EQ(crash.kind, "CrashMail configuration");
  EXPECT_EQ(crash.areas, (std::vector<std::string>{"FIDO.TEST", "NET.NEWS", "LOCAL.CHAT"}));
  EXPECT_EQ(addresses_of(crash), std::vector<std::string>{"2:250/17"});
  // Names match whatever their case, and the result is the spelling in the configuration. BAD is
  // listed apart among own_areas and so is not carried, and the beginning of a name, as in "FIDO",
  // is no match.
  EXPECT_EQ(carried_area(crash, "fido.test"), "FIDO.TEST");
  EXPECT_FALSE(carried_area(crash, "BAD"));
  EXPECT_EQ(crash.own_areas, (std::vector<std::string>{"BAD", "NETMAIL"}));
  EXPECT_FALSE(carried_area(crash, "FIDO"));
}

TEST(TosserConfig, IncludesPointsAndWhatIsRefused) {
  const ConfigFiles files;
  // Written before the configuration that includes it, since reading that one opens this file too.
  // The include line gives no directory, and the file is found beside the configuration.
  files.write("areas", "EchoArea LAB.STATS /fido/stats -b Jam\nLocalArea MY.STATS /fido/mystats -b Squish\n"
                       "BadArea BAD /fido/bad\nNetmailArea NETMAIL /fido/netmail\n");
  const TosserCarries fido =
      read_tosser_config(files.write("config", "Address 2:250/17.3@fidonet\r\nADDRESS 1:105/42\r\ninclude areas\r\n"));
  // A local area has a base of its own: the node's toss takes a post into it.
  EXPECT_EQ(fido.areas, (std::vector<std::string>{"LAB.STATS", "MY.STATS"}));
  EXPECT_EQ(fido.own_areas, (std::vector<std::string>{"BAD", "NETMAIL"}));
  // Both address lines count, in file order and whatever the keyword's case, and the domain is
  // dropped.
  EXPECT_EQ(addresses_of(fido), (std::vector<std::string>{"2:250/17.3", "1:105/42"}));
  struct Refused {
    std::string text;
    std::string message;
  };
  // A file with no known keyword belongs to neither kind; once a keyword settles the kind, the
  // message names it. The P in each message stands for the path, known only after the file is
  // written.
  for (const Refused& r :
       {Refused{"# nothing here\nsysop Me\n", "cannot read tosser configuration: P: neither a fidoconfig (Address, "
                                               "EchoArea) nor a CrashMail prefs file (AKA, AREA)"},
        Refused{"AREA \"X\" 2:1/1.0 MSG \"/x\"\n", "cannot read CrashMail configuration: P: it gives no address of the node"},
        Refused{"AKA 2:250\n", "cannot read CrashMail configuration: P: the address '2:250' is not ZONE:NET/NODE[.POINT]"},
        Refused{"EchoArea A /a\n", "cannot read fidoconfig: P: it gives no address of the node"}}) {
    const std::string path = files.write("refused", r.text);
    try {
      read_tosser_config(path);
      ADD_FAILURE() << r.text;
    } catch (const Failure& f) {
      std::string want = r.message;
      // Searching with the colons and spaces around it finds the placeholder and not a P elsewhere
      // in the message.
      want.replace(want.find(": P: "), 5, ": " + path + ": ");
      EXPECT_EQ(f.what(), want);
    }
  }
}

}  // namespace
}  // namespace kelvaron
