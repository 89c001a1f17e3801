/*
 * Checks how the two-key configuration text is parsed into a RunState, and how its new text is
 * made when a day is recorded. Each parse works on a fresh Fixture, so a field filled by one case
 * can't make the next one pass. The last test parses first, because record_new_day takes all it
 * needs from the state.
 */
#include "run/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_state.h"

namespace kelvaron {
namespace {

struct Fixture {
  FixedClock clock{CivilDate{1996, 10, 15, 2}};
  RecordingConsole console;
  // Members are initialised in the order they are declared, so clock and console must stay above
  // s, whose initialiser uses them.
  RunState s{clock, console};
};

TEST(ParseConfig, CorrectFiles) {
  struct Case {
    const char* name;
    std::string text;
    std::string report_prefix, area_file, last_day;
  };
  // Blanks around values survive, and the third line needn't be a date. The two length limits
  // differ by one: 300 characters leave 250 of the prefix but 249 of the area path.
  const std::vector<Case> cases = {
      {"two lines", "FIC=rep\r\nFMAIL=a.dat\r\n", "rep", "a.dat", ""},
      {"three lines", "FIC=rep\r\nFMAIL=a.dat\r\n961015\r\n", "rep", "a.dat", "961015"},
      {"empty third line", "FIC=rep\r\nFMAIL=a.dat\r\n\r\n", "rep", "a.dat", ""},
      {"fourth line ignored", "FIC=rep\r\nFMAIL=a.dat\r\n961015\r\nmore\r\n", "rep", "a.dat", "961015"},
      {"no final line end", "FIC=rep\r\nFMAIL=a.dat", "rep", "a.dat", ""},
      {"empty values", "FIC=\r\nFMAIL=\r\n", "", "", ""},
      {"spaces kept", "FIC= r p \r\nFMAIL= a \r\n 9610 \r\n", " r p ", " a ", " 9610 "},
      {"lf line ends", "FIC=rep\nFMAIL=a\n961015\n", "rep", "a", "961015"},
      {"third line taken whole", "FIC=rep\r\nFMAIL=a\r\nnot a date\r\n", "rep", "a", "not a date"},
      {"prefix cut to 250", "FIC=" + std::string(300, 'p') + "\r\nFMAIL=a\r\n", std::string(250, 'p'), "a", ""},
      {"area path cut to 249", "FIC=r\r\nFMAIL=" + std::string(300, 'f') + "\r\n", "r", std::string(249, 'f'), ""},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_TRUE(parse_config(c.text, f.s)) << c.name;
    EXPECT_EQ(f.s.report_prefix, c.report_prefix) << c.name;
    EXPECT_EQ(f.s.area_file, c.area_file) << c.name;
    EXPECT_EQ(f.s.last_day, c.last_day) << c.name;
  }
}

TEST(ParseConfig, IncorrectFiles) {
  // Both keys must match exactly, in this order and from the first column; "FMAIL a" fails for
  // want of its '='.
  const std::vector<std::pair<const char*, std::string>> cases = {
      {"empty file", ""},
      {"lower-case key", "fic=rep\r\nFMAIL=a\r\n"},
      {"space before key", " FIC=rep\r\nFMAIL=a\r\n"},
      {"lines swapped", "FMAIL=a\r\nFIC=rep\r\n"},
      {"first line only", "FIC=rep\r\n"},
      {"first line only, no line end", "FIC=rep"},
      {"second key wrong", "FIC=rep\r\nFMAIL a\r\n"},
      {"second key lower case", "FIC=rep\r\nfmail=a\r\n"},
      {"empty second line", "FIC=rep\r\n\r\n"},
  };
  for (const auto& [name, text] : cases) {
    Fixture f;
    EXPECT_FALSE(parse_config(text, f.s)) << name;
  }
}

TEST(RecordNewDay, RewritesThreeLinesAndKeepsDernier) {
  Fixture f;
  ASSERT_TRUE(parse_config("FIC=rep\r\nFMAIL=a.dat\r\n961014\r\nextra\r\n", f.s));
  f.s.today = "961015";
  record_new_day(f.s);
  EXPECT_TRUE(f.s.new_day);
  // The state keeps the former day, 961014; only the new text carries 961015, and the fourth line
  // is dropped from it.
  EXPECT_EQ(f.s.last_day, "961014");
  ASSERT_TRUE(f.s.new_config.has_value());
  EXPECT_EQ(*f.s.new_config, "FIC=rep\r\nFMAIL=a.dat\r\n961015\r\n");
}

}  // namespace
}  // namespace kelvaron
