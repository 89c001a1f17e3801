// The content lists of kelvaron-history over a small history: the text
// tables, their order, the areas chosen, the window, and the CSV.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "history/content_recording.h"
#include "history/content_reports.h"
#include "history/database.h"
#include "history/page_content.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// The written day is the same for all messages and lies outside the windows listed here, so a
// message is counted by the day of its import record. The weekday is passed in and not derived
// from that date: 0 is Sunday, 1 Monday and 6 Saturday.
PostedMessage posted(const char* area, const char* poster, const char* address, const char* subject,
                     const char* software, std::uint32_t text, std::uint32_t quoted, int weekday, int hour) {
  PostedMessage m;
  m.area = area;
  m.poster = poster;
  m.address = address;
  m.subject = subject;
  m.software = software;
  m.text_bytes = text;
  m.quoted_bytes = quoted;
  m.written_day = 20261201;
  m.written_weekday = weekday;
  m.written_hour = hour;
  return m;
}

// Two days of two areas: 20261223 and 20261224.
class ContentLists : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // directory.
    dir_ = fs::temp_directory_path() / ("kelvaron-lists-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run with the same process id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "history.sqlite").string();
    HistoryDb::create(path_);
    HistoryDb db(path_, HistoryDb::Mode::write);
    ContentDay older;
    older.day = 20261223;
    // The one message of the earlier day: inside a window of seven days, outside a window of one.
    older.messages = {posted("FIDO.SYSOP", "Old Timer", "2:250/9", "Gone", "FastEcho 1.46", 100, 0, 1, 9)};
    record_content_day(db, older, "import1");
    ContentDay day;
    day.day = 20261224;
    // With the earlier message the history holds 7 messages, 3400 bytes of text and 1220 quoted
    // bytes. The percentages expected below follow from these sums.
    day.messages = {
        posted("FIDO.SYSOP", "Jörg Weiß", "2:250/1", "Re: Nodelist", "GoldED+ 1.1.5", 1000, 600, 4, 23),
        posted("FIDO.SYSOP", "Jörg Weiß", "2:250/1", "Re^2: Nodelist", "GoldED+ 1.1.5", 1000, 400, 4, 23),
        posted("FIDO.SYSOP", "Ann Smith", "1:103/705", "Nodelist", "", 500, 0, 0, 7),
        posted("LINUX.GENERAL", "Ann Smith", "1:103/705", "Kernel, \"new\"", "hpt 1.9", 300, 30, 6, 7),
        posted("LINUX.GENERAL", "Ann Smith", "1:103/705", "", "hpt 1.9", 300, 0, 6, 8),
        posted("LINUX.GENERAL", "Bob", "2:250/17.1", "Kernel, \"new\"", "hpt 1.9", 200, 190, 1, 8)};
    record_content_day(db, day, "import2");
    // The lists are read through handles of their own, which see the messages only once they are
    // committed.
    db.commit();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Opens the history anew for each list, so a test that adds messages must commit them before it
  // calls this or body.
  std::string list(ContentOptions o) {
    HistoryDb db(path_, HistoryDb::Mode::read);
    return compose_content(db, o);
  }
  // The lines of the table below its heading, without the line ends.
  std::string body(ContentOptions o) {
    const std::string text = list(o);
    // The heading has several rules of dashes, so the search starts at the window line, goes on to
    // the rule below it and then to the blank line after the areas. The 4 skips the two line ends
    // found there.
    const std::size_t start = text.find("\r\n\r\n", text.find("------\r\n", text.find("Last ")));
    std::string out = text.substr(start + 4);
    // Drops every carriage return so that the expected tables can be written with plain newlines.
    // The line ends themselves are checked where the whole text is compared.
    for (std::size_t at; (at = out.find('\r')) != std::string::npos;) out.erase(at, 1);
    return out;
  }

  fs::path dir_;
  std::string path_;
};

TEST_F(ContentLists, PostersAsATableLikeTheReports) {
  // The defaults are posters, seven days and all areas. The window ends on the last recorded day,
  // so December 24 gives December 18 as its start. Messages decide the order before text bytes: 3
  // messages with 1100 bytes stand above 2 with 2000. The shares add up to 100.01 by rounding,
  // while the total line shows 100.00. Names are padded by characters, so one with two-byte
  // letters keeps its column.
  ContentOptions o;
  const std::string text = list(o);
  EXPECT_EQ(text,
            "\r\n"
            "                       Traffic Statistics (Kelvaron) v1.00\r\n"
            "                                  OS/2 version\r\n"
            "                           Echomail traffic statistics\r\n"
            "                                  ------------\r\n"
            "                                Busiest Posters\r\n"
            "                                     ------\r\n"
            "            Last 7 days from December 18, 2026 to December 24, 2026            \r\n"
            "                                     ------\r\n"
            "                                   All areas\r\n"
            "\r\n"
            "Poster                         Address                 Msgs      %  Text bytes\r\n"
            "------------------------------------------------------------------------------\r\n"
            "Ann Smith                      1:103/705                  3  42.86        1100\r\n"
            "J\xC3\xB6rg Wei\xC3\x9F                      2:250/1                    2  28.57        2000\r\n"
            "Bob                            2:250/17.1                 1  14.29         200\r\n"
            "Old Timer                      2:250/9                    1  14.29         100\r\n"
            "------------------------------------------------------------------------------\r\n"
            "Total of the 7 days: 4 posters                            7 100.00        3400\r\n"
            "\r\n");
}

TEST_F(ContentLists, EachListInItsOrder) {
  // Builds the options of one case from the defaults, the list and a change made by the given
  // function.
  const auto with = [](ContentList l, auto change) {
    ContentOptions o;
    o.list = l;
    change(o);
    return o;
  };
  const auto as_is = [](ContentOptions&) {};
  // A limit or a minimum of messages hides lines but leaves the totals alone: the quoters case
  // drops two posters with one message each, yet its last line still has 1220 of 3400 bytes,
  // 35.88%. Three hours have 2 messages, 07, 08 and 23, and a limit of 2 keeps the earlier ones.
  // Weekdays without messages are listed with 0.
  const struct {
    const char* name;
    ContentOptions options;
    const char* want;
  } cases[] = {
      {"subjects: replies folded, an empty subject named",
       with(ContentList::subjects, as_is),
       "Subject                                                           Msgs       %\n"
       "------------------------------------------------------------------------------\n"
       "Nodelist                                                             3   42.86\n"
       "Kernel, \"new\"                                                        2   28.57\n"
       "(no subject)                                                         1   14.29\n"
       "Gone                                                                 1   14.29\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 7 days: 4 subjects                                      7  100.00\n\n"},
      {"quoters: the largest share first, at least 2 messages",
       with(ContentList::quoters, [](ContentOptions& o) { o.min_msgs = 2; }),
       "Poster                         Address                 Msgs  Text bytes Quoted\n"
       "------------------------------------------------------------------------------\n"
       "J\xC3\xB6rg Wei\xC3\x9F                      2:250/1                    2        2000 50.00%\n"
       "Ann Smith                      1:103/705                  3        1100  2.73%\n"
       "------------------------------------------------------------------------------\n"
       "All posters, 7 days                                       7        3400 35.88%\n\n"
       "Posters with 2 messages or more; quoted: the share of their text in quoted lines.\n\n"},
      {"software of one area",
       with(ContentList::software, [](ContentOptions& o) { o.areas = {"FIDO.SYSOP"}; }),
       "Software                                                          Msgs       %\n"
       "------------------------------------------------------------------------------\n"
       "GoldED+ 1.1.5                                                        2   50.00\n"
       "(not named)                                                          1   25.00\n"
       "FastEcho 1.46                                                        1   25.00\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 7 days: 3 programs                                      4  100.00\n\n"},
      {"posters of the last day only, two areas named, one line",
       with(ContentList::posters,
            [](ContentOptions& o) {
              // One day leaves out the message of December 23, so 6 messages, 3 posters and 3300
              // bytes remain. The limit then cuts the table to one line, and 3 of 6 is 50.00.
              o.days = 1;
              o.areas = {"LINUX.GENERAL", "FIDO.SYSOP"};
              o.limit = 1;
            }),
       "Poster                         Address                 Msgs      %  Text bytes\n"
       "------------------------------------------------------------------------------\n"
       "Ann Smith                      1:103/705                  3  50.00        1100\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 1 day: 3 posters                             6 100.00        3300\n\n"},
      {"a tie at the last line: the names decide",
       with(ContentList::posters, [](ContentOptions& o) { o.limit = 3; }),
       "Poster                         Address                 Msgs      %  Text bytes\n"
       "------------------------------------------------------------------------------\n"
       "Ann Smith                      1:103/705                  3  42.86        1100\n"
       "J\xC3\xB6rg Wei\xC3\x9F                      2:250/1                    2  28.57        2000\n"
       "Bob                            2:250/17.1                 1  14.29         200\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 7 days: 4 posters                            7 100.00        3400\n\n"},
      {"the two busiest hours",
       with(ContentList::hours, [](ContentOptions& o) { o.limit = 2; }),
       "Hour written                                                      Msgs       %\n"
       "------------------------------------------------------------------------------\n"
       "07:00-07:59                                                          2   28.57\n"
       "08:00-08:59                                                          2   28.57\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 7 days                                                  7  100.00\n\n"},
      {"weekdays from Monday",
       with(ContentList::weekdays, [](ContentOptions& o) { o.areas = {"LINUX.GENERAL"}; }),
       "Weekday written                                                   Msgs       %\n"
       "------------------------------------------------------------------------------\n"
       "Monday                                                               1   33.33\n"
       "Tuesday                                                              0    0.00\n"
       "Wednesday                                                            0    0.00\n"
       "Thursday                                                             0    0.00\n"
       "Friday                                                               0    0.00\n"
       "Saturday                                                             2   66.67\n"
       "Sunday                                                               0    0.00\n"
       "------------------------------------------------------------------------------\n"
       "Total of the 7 days                                                  3  100.00\n\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(body(c.options), c.want) << c.name;
}

// An area named twice counts once, and its caption names it once.
TEST_F(ContentLists, AnAreaNamedTwiceIsOneArea) {
  ContentOptions twice;
  twice.areas = {"FIDO.SYSOP", "LINUX.GENERAL", "FIDO.SYSOP"};
  ContentOptions once;
  once.areas = {"FIDO.SYSOP", "LINUX.GENERAL"};
  const std::string text = list(twice);
  // Comparing the whole text covers the counts as well as the caption: an area read twice would
  // double its messages.
  EXPECT_EQ(text, list(once));
  EXPECT_NE(text.find(" Areas FIDO.SYSOP, LINUX.GENERAL\r\n"), std::string::npos) << text;
  ContentOptions alone;
  // Once the repeat is dropped a single area remains, and the caption changes from Areas to Area.
  alone.areas = {"FIDO.SYSOP", "FIDO.SYSOP"};
  EXPECT_NE(list(alone).find(" Area FIDO.SYSOP\r\n"), std::string::npos) << list(alone);
}

// Subjects that differ only in ASCII case are one line, spelt as in most of
// the messages counted (a tie: the first in byte order); the page's lists
// are the same.
TEST_F(ContentLists, SubjectsThatDifferOnlyInCaseAreOne) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    ContentDay d;
    d.day = 20261224;
    // Gives one message for each subject, alike in all else, so the number of times a spelling is
    // listed is its weight.
    const auto add = [&d](const char* area, std::initializer_list<const char*> subjects) {
      for (const char* s : subjects) d.messages.push_back(posted(area, "Ann Smith", "1:103/705", s, "", 10, 0, 1, 9));
    };
    // Without the reply marks these are Hello, HELLO, HELLO and hello: four messages of one
    // subject, with HELLO seen most.
    add("MOST", {"Re: Hello", "re: HELLO", "RE^2: HELLO", "hello"});
    // Three spellings with one message each. Capitals come before small letters in byte order, so
    // Hello wins over hELLO and hello.
    add("TIE", {"hello", "Hello", "Re: hELLO"});
    // Only ASCII letters are folded. The first and third differ in ASCII letters alone and become
    // one subject, while the small umlaut of the second is another byte and keeps it apart.
    add("UTF8", {"\xC3\x84rger", "\xC3\xA4rger", "\xC3\x84RGER"});
    add("SPACES", {"Nodelist", " NODELIST ", "Node list"});
    add("ONE", {"Kernel", "Kernel"});
    // KERNEL has 3 of these 4 messages. Together with the two of the area ONE it still leads, 3
    // against 2 and 1, and the line counts 6.
    add("OTHER", {"KERNEL", "KERNEL", "kernel", "KERNEL"});
    record_content_day(db, d, "import3");
    db.commit();
  }
  const struct {
    const char* name;
    std::vector<std::string> areas;
    const char* want;
  } cases[] = {
      {"the spelling seen most", {"MOST"}, "subject,msgs\r\nHELLO,4\r\n"},
      {"a tie: the first in byte order", {"TIE"}, "subject,msgs\r\nHello,3\r\n"},
      {"bytes above 127 as they are", {"UTF8"}, "subject,msgs\r\n\xC3\x84RGER,2\r\n\xC3\xA4rger,1\r\n"},
      {"spaces and replies folded first, inner spaces kept", {"SPACES"}, "subject,msgs\r\nNODELIST,2\r\nNode list,1\r\n"},
      {"the spelling of the areas chosen", {"ONE"}, "subject,msgs\r\nKernel,2\r\n"},
      {"the spelling of all the areas chosen", {"ONE", "OTHER"}, "subject,msgs\r\nKERNEL,6\r\n"},
      {"among other subjects", {"FIDO.SYSOP", "SPACES"},
       "subject,msgs\r\nNodelist,5\r\nGone,1\r\nNode list,1\r\n"},
  };
  for (const auto& c : cases) {
    ContentOptions o;
    o.list = ContentList::subjects;
    o.areas = c.areas;
    // The CSV has no heading, window or total, so the whole output can be compared.
    o.csv = true;
    EXPECT_EQ(list(o), c.want) << c.name;
  }
  // The total counts subjects as listed.
  ContentOptions o;
  // These two areas hold six different spellings, which fold to three lines: hello, and the two
  // umlaut forms that stay apart.
  o.list = ContentList::subjects;
  o.areas = {"TIE", "UTF8"};
  EXPECT_NE(body(o).find("\nTotal of the 7 days: 3 subjects  "), std::string::npos) << body(o);

  HistoryDb db(path_, HistoryDb::Mode::read);
  const std::optional<Window> w = content_window(db, 7);
  // The window is empty when the history has no day to end it on, so it is checked before it is
  // used.
  ASSERT_TRUE(w);
  // Entry 0 of the page's lists is the whole node. The areas follow from 1 in the order they are
  // passed here.
  const PageContent page = read_page_content(db, *w, {"ONE", "OTHER"});
  // Using at() makes an empty list fail the test with an exception where plain indexing would read
  // past the end.
  const auto first = [](const Ranking<NamedTotal>& r) { return r.rows.at(0).name + " " + std::to_string(r.rows.at(0).msgs); };
  // Each area of the page chooses its own spelling, so ONE keeps Kernel although KERNEL leads when
  // both areas are counted together.
  EXPECT_EQ(first(page.subjects[1]), "Kernel 2");
  EXPECT_EQ(first(page.subjects[2]), "KERNEL 4");
  EXPECT_EQ(page.subjects[0].count, 9);  // of the node, as the subjects command counts them
  // Across the node hello has 7 messages, ahead of Kernel with 6 and Nodelist with 5. The page and
  // the ranking must agree on its spelling as well as on its count.
  EXPECT_EQ(first(subject_ranking(db, ContentFilter{*w, {}}, 1)), first(page.subjects[0]));
}

// --area names an area in any ASCII case and counts every spelling of it;
// the page, whose areas come from the history, counts each apart.
TEST_F(ContentLists, AreasNamedInAnyCase) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    ContentDay d;
    d.day = 20261224;
    // The three empty area names are filled in below. They cannot be passed to posted, because a C
    // string ends at its first NUL byte. The explicit length of 5 keeps the byte behind it.
    d.messages = {posted("Fido.Sysop", "Bob", "2:250/17.1", "Other", "hpt 1.9", 40, 0, 1, 9),
                  posted("", "Bob", "2:250/17.1", "Other", "hpt 1.9", 40, 0, 1, 9),
                  posted("", "Bob", "2:250/17.1", "Other", "hpt 1.9", 40, 0, 1, 9),
                  posted("", "Bob", "2:250/17.1", "Other", "hpt 1.9", 40, 0, 1, 9)};
    // Names that differ only after a NUL byte are two areas.
    d.messages[1].area = std::string("NUL\0A", 5);
    d.messages[2].area = std::string("NUL\0B", 5);
    d.messages[3].area = std::string("NUL\0B", 5);
    record_content_day(db, d, "import3");
    db.commit();
  }
  for (const ContentList l : {ContentList::posters, ContentList::subjects, ContentList::quoters, ContentList::software,
                              ContentList::hours, ContentList::weekdays}) {
    ContentOptions exact;
    exact.list = l;
    // With a minimum of 1 the quoters list also shows posters with a single message, so a spelling
    // that was not counted would be noticed there.
    exact.min_msgs = 1;
    exact.areas = {"FIDO.SYSOP", "Fido.Sysop"};
    ContentOptions any = exact;
    any.areas = {"fido.sysop"};
    // Only the tables are compared, because the caption repeats the area as the caller spelt it
    // and so differs between the two.
    EXPECT_EQ(body(any), body(exact)) << content_list_name(l);
    EXPECT_NE(list(any).find("  Area fido.sysop\r\n"), std::string::npos) << list(any);
  }
  ContentOptions nul;
  // Matches NUL, zero byte, B in another case. The result must be 2 messages: 3 would mean that
  // the comparison stopped at the zero byte and took in the area ending in A.
  nul.areas = {std::string("nul\0b", 5)};
  EXPECT_NE(body(nul).find("\nTotal of the 7 days: 1 poster                             2 "), std::string::npos)
      << body(nul);
  ContentOptions twice;
  twice.areas = {"fido.sysop", "FIDO.SYSOP", "FIDO.sysop"};
  // Of several spellings of one area, the caption keeps the one named first.
  EXPECT_NE(list(twice).find("  Area fido.sysop\r\n"), std::string::npos) << list(twice);

  HistoryDb db(path_, HistoryDb::Mode::read);
  const PageContent page = read_page_content(db, *content_window(db, 7), {"FIDO.SYSOP", "Fido.Sysop"});
  // FIDO.SYSOP has three messages of December 24 and one of December 23. The single message of
  // Fido.Sysop is the next entry and is not added here.
  EXPECT_EQ(page.posters[1].msgs, 4);
  EXPECT_EQ(page.posters[2].msgs, 1);
}

TEST_F(ContentLists, Csv) {
  const auto csv_of = [this](ContentList l, std::optional<std::size_t> limit = std::nullopt) {
    ContentOptions o;
    o.list = l;
    o.csv = true;
    // Needed for the quoters case below: its first line is a poster with one message, whose 190
    // quoted bytes of 200 make 95.00.
    o.min_msgs = 1;
    o.limit = limit;
    return list(o);
  };
  EXPECT_EQ(csv_of(ContentList::posters, 2),
            "poster,address,msgs,text_bytes,quoted_bytes\r\n"
            "Ann Smith,1:103/705,3,1100,30\r\n"
            "J\xC3\xB6rg Wei\xC3\x9F,2:250/1,2,2000,1000\r\n");
  // Names as they are: the empty subject empty, quotes doubled.
  EXPECT_EQ(csv_of(ContentList::subjects),
            "subject,msgs\r\nNodelist,3\r\n\"Kernel, \"\"new\"\"\",2\r\n,1\r\nGone,1\r\n");
  EXPECT_EQ(csv_of(ContentList::quoters, 1),
            "poster,address,msgs,text_bytes,quoted_bytes,quoted_percent\r\nBob,2:250/17.1,1,200,190,95.00\r\n");
  EXPECT_EQ(csv_of(ContentList::software, 1), "software,msgs\r\nhpt 1.9,3\r\n");
  // Monday, Thursday and Saturday have two messages each, and Monday comes first.
  EXPECT_EQ(csv_of(ContentList::weekdays, 1), "weekday,msgs\r\nMonday,2\r\n");
  // Without a limit the hours run in clock order and include those without messages, starting with
  // 00. In the CSV an hour is two digits, not the span that the table prints.
  const std::string hours = csv_of(ContentList::hours);
  EXPECT_TRUE(hours.starts_with("hour,msgs\r\n00,0\r\n")) << hours;
  EXPECT_NE(hours.find("\r\n23,2\r\n"), std::string::npos) << hours;
}

TEST_F(ContentLists, NamesFitTheirColumn) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    ContentDay d;
    d.day = 20261224;
    // The control byte is printed as the four characters \x01. They count towards the column of
    // 30, so the name is cut after 17 + 4 + 9 characters, at "doe".
    d.messages = {posted("FIDO.SYSOP", "A very long name \x01 that does not fit in", "2:250/1", "s", "p", 1, 0, 0, 0)};
    record_content_day(db, d, "import3");
    db.commit();
  }
  const ContentOptions o;
  EXPECT_NE(body(o).find("\nA very long name \\x01 that doe 2:250/1  "), std::string::npos) << body(o);
}

TEST_F(ContentLists, UnknownAreasAndEmptyHistoriesAreFailures) {
  ContentOptions o;
  // One known and one unknown area: the whole list is refused and the unknown name is not passed
  // over.
  o.areas = {"FIDO.SYSOP", "NO.SUCH"};
  try {
    list(o);
    ADD_FAILURE() << "listed";
  } catch (const Failure& f) {
    EXPECT_NE(std::string(f.what()).find("no area NO.SUCH"), std::string::npos) << f.what();
  }
  // A newly made history has no day recorded, so there is no last day for a window to end on, and
  // the list fails where it might have come out empty.
  fs::remove(path_);
  HistoryDb::create(path_);
  EXPECT_THROW(list(ContentOptions{}), Failure);
}

TEST(ContentPercent, TwoDecimalsRoundedHalfUp) {
  // A whole of 0 gives 0.00 and no division by zero. 1 of 20000 is exactly 0.005 percent and
  // rounds up to 0.01, while 1 of 80000 is 0.00125 and rounds down. Half of the largest 64-bit
  // value would overflow if it were simply multiplied by 10000 in 64 bits.
  const struct {
    std::int64_t part, whole;
    const char* want;
  } cases[] = {{0, 0, "0.00"},           {1, 3, "33.33"},        {2, 3, "66.67"},  {1, 8, "12.50"},
               {1, 80000, "0.00"},       {1, 20000, "0.01"},     {7, 7, "100.00"}, {INT64_MAX / 2, INT64_MAX, "50.00"},
               {3, 1LL << 60, "0.00"}};
  for (const auto& c : cases) EXPECT_EQ(percent_text(c.part, c.whole), c.want) << c.part << "/" << c.whole;
}

}  // namespace
}  // namespace kelvaron
