// Messages are one line of text whatever bytes the names in them hold.
#include "platform/failure.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvaron {
namespace {

// Well-formed UTF-8 passes through, except control characters: U+009B is escaped byte by byte
// though validly encoded, while U+00A0 next to it stays. A backslash is not escaped, so the result
// cannot be turned back into the original bytes without doubt.
TEST(Failure, MessagesEscapeControlsAndBytesThatAreNotUtf8) {
  // The text with a NUL is given its length, 14, since a string made from the bare literal would
  // end at the NUL.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"plain ASCII ~!", "plain ASCII ~!"},
      {std::string("nul\0tab\tlf\ncr\r", 14), "nul\\0tab\\tlf\\ncr\\r"},
      {"esc\x1b[2J del\x7f", "esc\\x1b[2J del\\x7f"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xac", "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x93\xac"},
      {"csi \x9b byte ff \xff", "csi \\x9b byte ff \\xff"},
      {"C1 as UTF-8 \xc2\x9b, NBSP \xc2\xa0", "C1 as UTF-8 \\xc2\\x9b, NBSP \xc2\xa0"},
      {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"beyond U+10FFFF \xf4\x90\x80\x80", "beyond U+10FFFF \\xf4\\x90\\x80\\x80"},
      {"cut \xe6\x97", "cut \\xe6\\x97"},
      {"lone continuation \x80", "lone continuation \\x80"},
      {"backslash \\x41 stays", "backslash \\x41 stays"},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_controls(text), escaped) << escaped;
  // The three parts are joined by ": ", and the stray byte in the file name comes out escaped.
  EXPECT_STREQ(Failure("cannot write", "rep\xff-J.TXT", "Is a directory").what(),
               "cannot write: rep\\xff-J.TXT: Is a directory");
}

}  // namespace
}  // namespace kelvaron
