// The fields all kinds of base share: dates in their three forms, and the
// kludge lines inside a text.
#include <gtest/gtest.h>

#include "bases/base_fields.h"
#include "bases/sample_bases.h"

namespace kelvaron {
namespace {

using sample_bases::time_text;

TEST(BaseFields, DatesOfEachForm) {
  struct Case {
    const char* text;
    const char* want;  // "" when it is no date
  };
  for (const Case& c : std::vector<Case>{
           {"23 Dec 26  18:02:10", "2026-12-23 18:02:10"},
           {" 1 Jan 99  00:00:00", "1999-01-01 00:00:00"},
           {"Wed 23 Dec 26 18:02", "2026-12-23 18:02:00"},
           {"29 Feb 24  12:00:00", "2024-02-29 12:00:00"},
           {"29 Feb 25  12:00:00", ""},
           {"31 Apr 26  12:00:00", ""},
           {"23 Dez 26  18:02:10", ""},
           {"23 Dec 26  24:00:00", ""},
           {"23 Dec 26  18:02:10 x", ""},
           {"23 Dec 26", ""},
           {"", ""},
       }) {
    EXPECT_EQ(time_text(fts_date(c.text)), c.want) << c.text;
  }
  // Unix seconds, leap days and the end of the 32 bits included.
  EXPECT_EQ(time_text(unix_time(0x6b2c0ca2)), "2026-12-23 18:02:10");
  EXPECT_EQ(time_text(unix_time(1709208000)), "2024-02-29 12:00:00");
  EXPECT_EQ(time_text(unix_time(951782400)), "2000-02-29 00:00:00");
  EXPECT_EQ(time_text(unix_time(0xffffffffu)), "2106-02-07 06:28:15");
  EXPECT_EQ(time_text(unix_time(0)), "");
  // DOS stamps: 2-second steps; no date, or an impossible one, is none.
  EXPECT_EQ(time_text(dos_time(0x5d97, 0x9045)), "2026-12-23 18:02:10");
  EXPECT_EQ(time_text(dos_time(0, 0x9045)), "");
  EXPECT_EQ(time_text(dos_time(0x5d80, 0)), "");             // day 0
  EXPECT_EQ(time_text(dos_time(0x5d97, 0xc000)), "");        // hour 24
  EXPECT_EQ(time_text(dos_time(0x5d97, 0x903e)), "");        // second 60
}

TEST(BaseFields, KludgeLinesOutOfTheText) {
  struct Case {
    const char* body;
    std::vector<std::string> kludges;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{
           {"\x01MSGID: 1:2/3 4\rHi\r--- x\r * Origin: o (1:2/3)\rSEEN-BY: 2/3\r\x01PATH: 2/3\r",
            {"MSGID: 1:2/3 4", "SEEN-BY: 2/3", "PATH: 2/3"},
            "Hi\r--- x\r * Origin: o (1:2/3)\r"},
           {"\x01PID: a\r\nHi\r\n\x01" "CHRS: CP866 2\n", {"PID: a", "CHRS: CP866 2"}, "Hi\r\n"},
           {"Hi \x01 there\r AB> SEEN-BY: no\rlast", {}, "Hi \x01 there\r AB> SEEN-BY: no\rlast"},
           {"\x01\r\r", {}, "\r"},
           // Line ends of all kinds mixed: each line is cut where it ends.
           {"a\nb\rc\r\n\rd\n\r\x01K\r\nSEEN-BY: 1/2\n\x01L", {"K", "SEEN-BY: 1/2", "L"}, "a\nb\rc\r\n\rd\n\r"},
       }) {
    std::vector<std::string> kludges;
    std::string text;
    split_body(c.body, kludges, text);
    EXPECT_EQ(kludges, c.kludges);
    EXPECT_EQ(text, c.text);
  }
}

TEST(BaseFields, Addresses) {
  EXPECT_EQ(node_address(2, 250, 17, 0), "2:250/17");
  EXPECT_EQ(node_address(2, 250, 17, 1), "2:250/17.1");
  EXPECT_EQ(node_address(0, 0, 0, 0), "");
}

}  // namespace
}  // namespace kelvaron
