#include "run/working_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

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
    EXPECT_EQ(placeholder_line(c.date).size(), 25u);
  }
}

}  // namespace
}  // namespace kelvaron
