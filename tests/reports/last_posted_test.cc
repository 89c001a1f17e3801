/*
 * Checks the report that gives, for each area, the date of its last message and a mark for how
 * long it has been silent. A table first tests the two text helpers on their own. The fixture
 * tests then write whole reports to a temporary directory and read them back, comparing bytes and
 * line counts. The fixture's inputs stay in place between runs within a test, while each run
 * replaces the report file.
 */
#include "reports/last_posted.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reports/report_fixture.h"

namespace kelvaron {
namespace {

using testing_support::area;
using testing_support::ReportTest;
using testing_support::sp;

const std::string kNone(10, ' ');
const std::string kMonths = "XX" + std::string(8, ' ');
const std::string kYears = std::string(8, ' ') + "XX";

TEST(LastPosted, DateColumnAndSilenceMark) {
  struct Case {
    const char* today;
    const char* last;
    const char* column;
    // A reference, so it must name one of the constants above: a string built inside the table
    // would be gone before the loop reads it.
    const std::string& mark;
  };
  // The mark counts calendar months and ignores the days: 961031 against 960930 is one month and
  // gets no mark, while 970228 against 961231 is two. Two to eleven months mark the first column,
  // twelve or more the second.
  const std::vector<Case> cases = {
      {"961015", "961012", "12/10/1996", kNone},    // 0 months
      {"961015", "960915", "15/09/1996", kNone},    // 1
      {"961015", "960815", "15/08/1996", kMonths},  // 2
      {"961015", "951115", "15/11/1995", kMonths},  // 11
      {"961015", "951015", "15/10/1995", kYears},   // 12
      {"961015", "851015", "15/10/1985", kYears},
      {"961001", "960930", "30/09/1996", kNone},
      {"961031", "960930", "30/09/1996", kNone},
      {"970102", "961231", "31/12/1996", kNone},    // a year boundary is one month
      {"970228", "961231", "31/12/1996", kMonths},
      {"000115", "991231", "31/12/1999", kNone},    // across the century
      {"000115", "990115", "15/01/1999", kYears},
      {"000115", "990215", "15/02/1999", kMonths},
      {"261221", "000105", "05/01/2000", kYears},
      {"961015", "961115", "15/11/1996", kNone},    // after today
      {"961015", "971015", "15/10/1997", kNone},
      {"961015", "9a1015", "15/10/199a", kNone},    // not four digits: no mark
      {"961015", "96 015", "15/ 0/1996", kNone},
      {"96101", "960115", "15/01/1996", kMonths},
      {"961", "950115", "15/01/1995", kNone},
      {"961015", "", "//19", kNone},
      {"961015", "9601", "/01/1996", kMonths},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(last_posted_date(c.last), c.column) << c.last;
    EXPECT_EQ(silence_mark(c.today, c.last), c.mark) << c.today << " " << c.last;
  }
}

class LastPostedReport : public ReportTest {};

TEST_F(LastPostedReport, ByteForByte) {
  group("MYNET.CHAT", 'A');
  group("LINUX.GENERAL", 'B');
  // Group B holds only LINUX.GENERAL, so that area must be missing although its date is the most
  // recent of the four.
  s.excluded = Exclusions("B");
  s.today = "961015";
  s.confs.file.append(area("FIDO.SYSOP", "961012", 1, 1));
  s.confs.file.append(area("LINUX.GENERAL", "961014", 1, 1));
  s.confs.file.append(area(std::string(50, 'F'), "960815", 1, 1));
  s.confs.file.append(area("MYNET.CHAT", "951015", 1, 1));  // the last record is listed too
  const std::string confs = s.confs.file.encode();
  run_last_posted_report(s);
  const std::vector<std::string> expected = {
      "",
      "                       Traffic Statistics (Kelvaron) v1.00",
      "                                  OS/2 version",
      "                           Echomail traffic statistics",
      "                                  ------------",
      "                   Last posted message Date in Echomail Areas",
      "                                     ------",
      "",
      "                                                                Empty since   ",
      "Echomail Name                                        Date       Months Years  ",
      "------------------------------------------------------------------------------",
      "FIDO.SYSOP                                           12/10/1996            ",
      "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF   15/08/1996  XX        ",
      "MYNET.CHAT                                           15/10/1995          XX",
      "------------------------------------------------------------------------------",
      "",
  };
  EXPECT_EQ(report("-D.TXT"), testing_support::crlf(expected));
  EXPECT_EQ(s.confs.file.encode(), confs);
  const auto l = lines("-D.TXT");
  // 50 for the name, 3 spaces, 10 for the date, 2 spaces and 10 for the mark make 75, so a blank
  // mark must still be written as spaces.
  for (std::size_t i = 11; i < 14; ++i) EXPECT_EQ(l[i].size(), 75u) << i;
}

TEST_F(LastPostedReport, EmptyOrSingleRecordFiles) {
  run_last_posted_report(s);
  // Eleven lines stand before the records and two after them, so a report with no record has 13.
  EXPECT_EQ(lines("-D.TXT").size(), 13u);
  s.confs.file.append(area("ONLY", "961015", 0, 0));
  run_last_posted_report(s);
  const auto l = lines("-D.TXT");
  ASSERT_EQ(l.size(), 14u);
  EXPECT_EQ(l[11], "ONLY" + sp(46) + "   15/10/1996  " + kNone);
  // An area absent from the group table has the letter ?, and that letter can be excluded like a
  // real group.
  s.excluded = Exclusions("?");
  run_last_posted_report(s);
  EXPECT_EQ(lines("-D.TXT").size(), 13u);
}

}  // namespace
}  // namespace kelvaron
