/*
 * Feeds texts held in memory to LineReader and checks the lines it yields and when at_end() turns
 * true. Callers loop on at_end() before each read, since a read at the end gives an empty line
 * that looks like a real one.
 */
#include "platform/line_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Testing at_end() first is what makes an empty text give no lines instead of one empty line.
std::vector<std::string> all_lines(const std::string& text) {
  LineReader r(text);
  std::vector<std::string> lines;
  while (!r.at_end()) lines.push_back(r.read_line());
  return lines;
}

struct LineCase {
  const char* name;
  std::string text;
  std::vector<std::string> lines;
};

TEST(LineReader, SplitsLinesAsTheConventionsSay) {
  const std::string long_line(300, 'x');
  // CR LF counts as one end, but LF CR as two, hence the empty line in "a\n\rb". Of the 300 x's,
  // the 45 past the limit are dropped and do not begin a new line.
  const std::vector<LineCase> cases = {
      {"empty text", "", {}},
      {"crlf", "a\r\nb\r\n", {"a", "b"}},
      {"no final line end", "a\r\nb", {"a", "b"}},
      {"lone lf", "a\nb\n", {"a", "b"}},
      {"lone cr", "a\rb\r", {"a", "b"}},
      {"lf then cr is two ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines kept", "a\r\n\r\nb", {"a", "", "b"}},
      {"only a line end", "\r\n", {""}},
      {"cut after 255", long_line + "\r\nnext", {std::string(255, 'x'), "next"}},
      {"ctrl-z ends the text", "a\r\nbc\x1a" "de\r\n", {"a", "bc"}},
      {"ctrl-z after a line end", "a\r\n\x1a" "b", {"a"}},
      {"ctrl-z first", "\x1a" "abc", {}},
      {"nul and high bytes kept", std::string("a\0\xff\r\n", 5), {std::string("a\0\xff", 3)}},
  };
  for (const LineCase& c : cases) {
    EXPECT_EQ(all_lines(c.text), c.lines) << c.name;
  }
}

TEST(LineReader, ReadingAtTheEndGivesEmptyLines) {
  const std::string text = "only";
  LineReader r(text);
  EXPECT_FALSE(r.at_end());
  EXPECT_EQ(r.read_line(), "only");
  EXPECT_TRUE(r.at_end());
  EXPECT_EQ(r.read_line(), "");
  EXPECT_EQ(r.read_line(), "");
  EXPECT_TRUE(r.at_end());
}

TEST(LineReader, AtEndAsSoonAsTheLastLineIsRead) {
  const std::string text = "a\r\nb\r\n";
  LineReader r(text);
  r.read_line();
  EXPECT_FALSE(r.at_end());
  r.read_line();
  EXPECT_TRUE(r.at_end());
}

}  // namespace
}  // namespace kelvaron
