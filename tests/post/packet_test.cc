// Packets as kelvaron-post writes them, byte by byte against the layout:
// the type 2+ header, each packed message's header, its text with the
// kludges, tearline and origin line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/little_endian.h"
#include "post/post.h"

namespace kelvaron {
namespace {

// Two lower-case hex digits a byte with no separators, so a byte at offset n starts at character
// 2n of the result.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // The cast to unsigned char comes before the shift: where char is signed, a byte such as 0xea
    // is negative and its shifted value would index outside kDigits.
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

constexpr PacketTime kChristmas{2026, 12, 25, 6, 30, 5};

// An empty `to` addresses the packet to its own sender. The parse results are dereferenced at
// once, so both strings must be valid addresses.
PostOptions options(const std::string& from, const std::string& to = "") {
  PostOptions o;
  o.area = "FIDO.STATS";
  o.from_address = *parse_ftn_address(from, AddressRange::packet);
  o.to_address = *parse_ftn_address(to.empty() ? from : to, AddressRange::packet);
  return o;
}

// One row of the table: what goes into post_parts and post_packet, then what must come out. The
// headers are kept as hex because a mismatch is then readable; names, subject and text are the raw
// bytes after conversion to the packet's charset.
struct PacketCase {
  std::string name;
  PostOptions options;
  PacketTime time;
  int utc_offset;
  std::vector<std::string> lines;  // UTF-8
  std::string header;              // the 58 bytes of the packet header, in hex
  std::string message_header;      // type, nodes, nets, attributes, cost, in hex
  std::string date;
  std::string to, from, subject;
  std::string text;                // the message text as the packet holds it
};

// GoogleTest finds this by argument-dependent lookup and prints the name for a failing case;
// without it the parameter would show as a dump of its bytes.
void PrintTo(const PacketCase& c, std::ostream* os) { *os << c.name; }

// Fills the inputs only. The expected fields stay empty until the caller sets them, and the
// options can still be changed on the returned case.
PacketCase make_case(std::string name, PostOptions o, PacketTime time, int utc_offset, std::vector<std::string> lines) {
  PacketCase c;
  c.name = std::move(name);
  c.options = std::move(o);
  c.time = time;
  c.utc_offset = utc_offset;
  c.lines = std::move(lines);
  return c;
}

std::vector<PacketCase> packet_cases() {
  std::vector<PacketCase> cases;
  {
    PacketCase c = make_case("node_cp437", options("2:250/17"), kChristmas, 60, {"Daily figures", "FIDO.TEST  3"});
    // Numbers are little-endian, low byte first: 2026 is 0x07ea and appears as ea07, net 250 is
    // fa00. The month counts from 0, so December is 11.
    c.header =
        "1100" "1100" "ea07" "0b00" "1900" "0600" "1e00" "0500"  // nodes, 2026, December (11), 25th, 06:30:05
        "0000" "0200" "fa00" "fa00" "fe" "01"                    // baud, type 2, nets, product FE, version 1
        "0000000000000000"                                       // no password
        "0200" "0200" "0000" "0001" "00" "00" "0100"             // zones, auxNet, capability word 0001 (and swapped)
        "0200" "0200" "0000" "0000" "00000000";                  // zones, points, product data
    c.message_header = "0200" "1100" "1100" "fa00" "fa00" "0000" "0000";
    c.date = "25 Dec 26  06:30:05";
    // None of these three is set in the options, so the case also fixes the defaults: the subject
    // is the first line of the text.
    c.to = "All", c.from = "Kelvaron", c.subject = "Daily figures";
    // The literal is split before CHRS because a hex escape takes every hex digit that follows:
    // "\x01C" would be read as the single escape 0x1c. M, P and T are not hex digits, so the other
    // kludges need no split.
    c.text = "AREA:FIDO.STATS\r\x01MSGID: 2:250/17 6b2e0001\r\x01PID: Kelvaron 1.00\r\x01" "CHRS: CP437 2\r"
             "\x01TZUTC: 0100\rDaily figures\rFIDO.TEST  3\r--- Kelvaron 1.00\r"
             " * Origin: Echomail traffic statistics (2:250/17)\r";
    cases.push_back(c);
  }
  {
    // The point of the sample packets, at the sample's time: the header as
    // another tosser's packet writer wrote it (its version 1.7, ours 1.0).
    PacketCase c = make_case("point_as_the_sample", options("2:250/17.1", "2:250/17"), {2026, 12, 24, 4, 50, 0}, -300, {"Hi"});
    c.options.from_name = "Lisa Nord";
    c.options.to_name = "Jon Smit";
    c.options.subject = "Re: Christmas test";
    c.options.origin = "Lisa at home";
    c.header = "11001100ea070b00180004003200000000000200fa00fa00fe010000000000000000020002000000000100070100020002000100000000000000";
    // Two characters a byte, so byte 43 starts at character 86; the sample's 07 there becomes 00.
    c.header.replace(2 * 43, 2, "00");  // the minor version
    c.message_header = "0200" "1100" "1100" "fa00" "fa00" "0000" "0000";
    c.date = "24 Dec 26  04:50:00";
    c.to = "Jon Smit", c.from = "Lisa Nord", c.subject = "Re: Christmas test";
    c.text = "AREA:FIDO.STATS\r\x01MSGID: 2:250/17.1 6b2e0001\r\x01PID: Kelvaron 1.00\r\x01" "CHRS: CP437 2\r"
             "\x01TZUTC: -0500\rHi\r--- Kelvaron 1.00\r * Origin: Lisa at home (2:250/17.1)\r";
    cases.push_back(c);
  }
  {
    // With equal addresses, as in the first case, swapped origin and destination fields would go
    // unnoticed. Here node, net and zone all differ: 17 and 42 (2a), 250 (fa) and 105 (69), 2 and
    // 1.
    PacketCase c = make_case("password_and_other_destination", options("2:250/17", "1:105/42"), kChristmas, 0, {"x"});
    c.options.password = "Secret1";
    c.header =
        "11002a00ea070b001900060" "01e0005000000" "0200fa006900fe01"
        "5365637265743100"                                       // "Secret1", NUL-padded
        "0200" "0100" "0000" "0001" "0000" "0100" "0200" "0100" "0000" "0000" "00000000";
    c.message_header = "0200" "1100" "2a00" "fa00" "6900" "0000" "0000";
    c.date = "25 Dec 26  06:30:05";
    c.to = "All", c.from = "Kelvaron", c.subject = "x";
    c.text = "AREA:FIDO.STATS\r\x01MSGID: 2:250/17 6b2e0001\r\x01PID: Kelvaron 1.00\r\x01" "CHRS: CP437 2\r"
             "\x01TZUTC: 0000\rx\r--- Kelvaron 1.00\r * Origin: Echomail traffic statistics (2:250/17)\r";
    cases.push_back(c);
  }
  // Each charset: the same words, the kludge and the bytes of the set.
  struct Set {
    std::string name;
    Charset charset;
    std::string line, bytes, chrs;
  };
  // The line is the text, the sender's name and, being the first line, the subject, so the
  // conversion is checked in three places. "Gr\x81\xe1" is closed before the "e" to keep that
  // letter out of the escape.
  for (const Set& s : {Set{"cp437", Charset::cp437, "Grüße, café", "Gr\x81\xe1" "e, caf\x82", "CP437 2"},
                       Set{"cp866", Charset::cp866, "Привет", "\x8f\xe0\xa8\xa2\xa5\xe2", "CP866 2"},
                       Set{"latin1", Charset::latin1, "Søren Holm", "S\xf8ren Holm", "LATIN-1 2"},
                       Set{"utf8", Charset::utf8, "Søren €", "S\xc3\xb8ren \xe2\x82\xac", "UTF-8 4"}}) {
    PacketCase c = make_case("charset_" + s.name, options("2:250/17"), kChristmas, 60, {s.line});
    c.options.charset = s.charset;
    c.options.from_name = s.line;
    // Relies on node_cp437 being the first case pushed and on the same addresses, time and empty
    // password; the charset must not change either binary header.
    c.header = cases.front().header;
    c.message_header = cases.front().message_header;
    c.date = "25 Dec 26  06:30:05";
    c.to = "All", c.from = s.bytes, c.subject = s.bytes;
    c.text = "AREA:FIDO.STATS\r\x01MSGID: 2:250/17 6b2e0001\r\x01PID: Kelvaron 1.00\r\x01" "CHRS: " + s.chrs +
             "\r\x01TZUTC: 0100\r" + s.bytes + "\r--- Kelvaron 1.00\r * Origin: Echomail traffic statistics (2:250/17)\r";
    cases.push_back(c);
  }
  return cases;
}

class PacketLayout : public testing::TestWithParam<PacketCase> {};

TEST_P(PacketLayout, FieldByField) {
  const PacketCase& c = GetParam();
  const std::vector<PostPart> parts = post_parts(c.options, {PostText{"report", c.lines}});
  ASSERT_EQ(parts.size(), 1U);
  const std::string p = post_packet(c.options, parts, 0x6b2e0001, c.time, c.utc_offset);
  // 58 bytes of packet header, then 14 of message header and 20 of date. A shorter packet has to
  // stop here, since substr throws when its start lies past the end.
  ASSERT_GE(p.size(), 58U + 34U);
  EXPECT_EQ(hex(p.substr(0, 58)), c.header);
  EXPECT_EQ(hex(p.substr(58, 14)), c.message_header);
  std::size_t at = 58 + 14;
  // The date is 19 characters and a NUL. The NUL is added as a string of length 1, because
  // appending the literal "\0" would add nothing.
  EXPECT_EQ(p.substr(at, 20), c.date + std::string(1, '\0'));
  at += 20;
  // These four fields have no fixed width: each ends at its NUL and the next starts right behind
  // it. The ASSERT matters, as npos + 1 would wrap to 0 and restart at the packet header.
  for (const std::string* want : {&c.to, &c.from, &c.subject, &c.text}) {
    const std::size_t nul = p.find('\0', at);
    ASSERT_NE(nul, std::string::npos);
    EXPECT_EQ(p.substr(at, nul - at), *want);
    at = nul + 1;
  }
  // The packet ends with a zero message type.
  EXPECT_EQ(hex(p.substr(at)), "0000");
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Post, PacketLayout, testing::ValuesIn(packet_cases()),
                         [](const testing::TestParamInfo<PacketCase>& i) { return i.param.name; });

// A long report: parts of at most --max-size bytes of text, in order, with
// their part numbers in the subject and serials one after the other.
TEST(PostParts, LongReportInNumberedParts) {
  PostOptions o = options("2:250/17");
  // The 31 lines take 1114 bytes with their CRs, which two parts could hold if only the body
  // counted. The kludges, tearline and origin line add 158 bytes a message, leaving 442 for the
  // body, hence three parts.
  o.max_size = 600;
  std::vector<std::string> lines = {"Weekly Report"};
  for (int i = 0; i < 30; ++i) lines.push_back("AREA.NUMBER." + std::to_string(i) + std::string(20, ' ') + "17");
  const std::vector<PostPart> parts = post_parts(o, {PostText{"report", lines}});
  ASSERT_EQ(parts.size(), 3U);
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    EXPECT_EQ(parts[i].subject, "Weekly Report (" + std::to_string(i + 1) + "/3)");
    joined += parts[i].body;
  }
  // The bodies put together must give back the report exactly: no line lost, repeated or cut, and
  // the title in the first part alone.
  std::string want;
  for (const std::string& l : lines) want += l + "\r";
  EXPECT_EQ(joined, want);

  // The serials run fffffffd, fffffffe, ffffffff: the last part gets the highest 32-bit value
  // without wrapping.
  const std::string p = post_packet(o, parts, 0xfffffffd, kChristmas, 0);
  std::size_t at = 58, count = 0;
  // A message starts with type 2; the zero type that closes the packet ends the loop.
  while (le16_at(p, at) == 2) {
    at += 14 + 20;
    // Steps over the two names and the subject, which end in a NUL and have no fixed length.
    for (int field = 0; field < 3; ++field) at = p.find('\0', at) + 1;
    const std::size_t end = p.find('\0', at);
    const std::string text = p.substr(at, end - at);
    EXPECT_LE(text.size(), o.max_size);
    char id[32];
    std::snprintf(id, sizeof id, "\x01MSGID: 2:250/17 %08x\r", static_cast<unsigned>(0xfffffffd + count));
    EXPECT_NE(text.find(id), std::string::npos) << text;
    at = end + 1;
    ++count;
  }
  EXPECT_EQ(count, 3U);
  // Only the two bytes of the closing zero type may remain after the last message.
  EXPECT_EQ(at + 2, p.size());
}

}  // namespace
}  // namespace kelvaron
