/*
 * Checks the text of the placeholder line for a date, and what counting a summary log leaves in
 * the run state. The second test sets up by hand the log, its reader and the two statistics files,
 * since the counting gets all its input from the RunState.
 */
#include "run/working_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/console.h"
#include "run/run_state.h"

namespace kelvaron {
namespace {

TEST(Placeholder, LineLayout) {
  struct Case {
    CivilDate date;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{1996, 10, 15, 2}, "----------  Tue 15 Oct 96"},
      {{1996, 10, 5, 6}, "----------  Sat  5 Oct 96"},
      {{1996, 12, 1, 0}, "----------  Sun  1 Dec 96"},
      {{2003, 1, 31, 5}, "----------  Fri 31 Jan 03"},
      {{2000, 2, 29, 2}, "----------  Tue 29 Feb 00"},
      {{2026, 12, 22, 2}, "----------  Tue 22 Dec 26"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(placeholder_line(c.date), c.line);
    // Blank-padded days and two-digit years keep the width fixed: 12 characters of dashes and
    // blanks, then 3 + 1 + 2 + 1 + 3 + 1 + 2 make 25.
    EXPECT_EQ(placeholder_line(c.date).size(), 25u);
  }
}

// Counting consumes the tosser's log (its deletion is staged for the commit)
// and closes it; a placeholder log is counted but never staged for deletion.
TEST(SummaryLog, CountingStagesTheDeletionOfTheTossersLogOnly) {
  for (const bool placeholder : {false, true}) {
    FixedClock clock{{1996, 10, 15, 2}};
    RecordingConsole con;
    RunState s{clock, con};
    s.summary_text = "----------  Tue 15 Oct 96\r\nh1\r\nh2\r\nh3\r\nh4\r\n  1234 AREA\r\n";
    // The text must be set first, since the reader is built from it.
    s.summary = LineReader(s.summary_text);
    s.summary_open = true;
    s.placeholder = placeholder;
    s.line = s.summary.read_line();
    s.today = "961015";
    // Both files count as loaded but hold no records, so AREA has to be added as a new one.
    s.confs.loaded = s.confs.exists = true;
    s.nodes.loaded = s.nodes.exists = true;
    count_and_consume_summary_log(s);
    EXPECT_EQ(s.delete_summary, !placeholder);
    EXPECT_FALSE(s.summary_open);
    EXPECT_TRUE(s.areas_added);
    EXPECT_FALSE(s.nodes_added);
    ASSERT_EQ(s.confs.file.size(), 1u);
    EXPECT_EQ(s.confs.file[0].name.get(), "AREA");
  }
}

}  // namespace
}  // namespace kelvaron
