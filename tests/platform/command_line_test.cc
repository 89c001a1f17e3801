// The tools' command lines: options by exact name in their place among the
// operands, what ends them, and what is refused.
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvaron {
namespace {

// Each item as one word: "o<place>=<value>", "a:<operand>", "?<text>",
// "m<place>" (no value).
std::string items_of(const std::vector<std::string>& args, bool dashdash_ends) {
  // Items name an option by its index here: days 0, wide 1, wider 2. One name being the start of
  // another shows that a match must be exact.
  static constexpr LongOption kOptions[] = {{"days", true, 'd'}, {"wide", false, 'w'}, {"wider", false}};
  std::string out;
  for (const CommandLineItem& i : read_command_line(args, kOptions, dashdash_ends)) {
    switch (i.kind) {
      case CommandLineItem::Kind::option: out.append("o").append(std::to_string(i.option)).append("=").append(i.value).append(" "); break;
      case CommandLineItem::Kind::operand: out += "a:" + i.text + " "; break;
      case CommandLineItem::Kind::unknown: out += "?" + i.text + " "; break;
      case CommandLineItem::Kind::missing_value: out.append("m").append(std::to_string(i.option)).append(" "); break;
    }
  }
  return out;
}

// An option with a value takes the next argument whatever it looks like, so "--days --wide
// --wider" reads as days with the value "--wide", then wider. At the end of the arguments it
// becomes a missing value instead. Reading stops at the first unknown item: "--day 3 x" yields
// nothing for "3" or "x". With dashdash_ends false, "--" is itself such an unknown; with true it
// vanishes and what follows is operands, dashes or not.
TEST(CommandLine, ItemsInTheirOrder) {
  const struct {
    std::vector<std::string> args;
    bool dashdash_ends;
    const char* items;
  } cases[] = {
      {{}, true, ""},
      {{"x", "--days", "7", "y", "--wide", "-w"}, true, "a:x o0=7 a:y o1= o1= "},
      {{"--days", "--wide", "--wider"}, true, "o0=--wide o2= "},
      {{"--days", ""}, true, "o0= "},
      {{"-d", "3", "-", ""}, true, "o0=3 a:- a: "},
      {{"x", "--", "--wide", "-d"}, true, "a:x a:--wide a:-d "},
      {{"x", "--", "--wide"}, false, "a:x ?-- "},
      {{"--days"}, true, "m0 "},
      {{"-w", "-d"}, true, "o1= m0 "},
      {{"--day", "3", "x"}, true, "?--day "},
      {{"--wid"}, true, "?--wid "},
      {{"--days=3", "x"}, true, "?--days=3 "},
      {{"--wide=1"}, true, "?--wide=1 "},
      {{"-d3"}, true, "?-d3 "},
      {{"-wd", "3"}, true, "?-wd "},
      {{"-x", "y"}, true, "?-x "},
      {{"---wide"}, true, "?---wide "},
      {{"--nope"}, false, "?--nope "},
  };
  for (const auto& c : cases) {
    // Brackets keep an empty argument visible in a failure's message, as "[]".
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    EXPECT_EQ(items_of(c.args, c.dashdash_ends), c.items) << shown;
  }
  // A second reading starts afresh.
  EXPECT_EQ(items_of({"-w", "x"}, true), "o1= a:x ");
}

}  // namespace
}  // namespace kelvaron
