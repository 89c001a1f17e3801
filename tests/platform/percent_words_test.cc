/*
 * Checks that percent escaping and its reverse undo each other for all 256 byte values, and that
 * malformed escapes give nullopt.
 */
#include "platform/percent_words.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace kelvaron {
namespace {

TEST(PercentWords, EscapeEveryByteThatIsNotVisibleAsciiAndComeBackWhole) {
  struct Case {
    std::string bytes;
    std::string word;
  };
  const Case cases[] = {
      {"", ""},
      {"plain/Path-1.jhr", "plain/Path-1.jhr"},
      {"fido test", "fido%20test"},
      {"100%", "100%25"},
      {std::string("\0\x1f\x7f\xff", 4), "%00%1F%7F%FF"},
      {"a b\tc\r\n", "a%20b%09c%0D%0A"},
      {"%%", "%25%25"},
  };
  for (const Case& c : cases) {
    // Text already in the string must survive unescaped, as the function appends.
    std::string out = "x ";
    append_percent_escaped(out, c.bytes);
    EXPECT_EQ(out, "x " + c.word);
    EXPECT_EQ(percent_unescaped(c.word), std::optional<std::string>(c.bytes)) << c.word;
  }
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string word;
  append_percent_escaped(word, all + all);
  EXPECT_EQ(percent_unescaped(word), std::optional<std::string>(all + all));
}

TEST(PercentWords, AWordWithABrokenEscapeIsNoWord) {
  // Hex digits must be upper case: "%4a" is refused although "%4A" would be well-formed. In "%%41"
  // the first percent sign has no digits after it.
  for (const char* word : {"%", "a%", "%4", "ab%4", "%4g", "%g4", "%4a", "x%2", "%%41"}) {
    EXPECT_EQ(percent_unescaped(word), std::nullopt) << word;
  }
}

}  // namespace
}  // namespace kelvaron
