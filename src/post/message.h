// The text of a posted report: its lines checked and converted, its subject,
// its parts, and the echomail text of each part (AREA line, kludges, the
// lines, tearline, origin line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ftn_address.h"
#include "post/charset.h"

namespace kelvaron {

// The lines of a text file (LF or CR LF line ends; a Ctrl-Z ends the text; a
// leading byte order mark is dropped),
// checked: well-formed UTF-8, no control character but the tab. A Failure
// naming `name` for an empty text or a bad line.
std::vector<std::string> text_lines(std::string_view text, const std::string& name);

// Why a line cannot be posted ("holds a NUL byte", "holds the control byte
// 0x1b", "is not UTF-8 text (...)"), or "" when it can.
std::string line_fault(std::string_view line);

// `text` in `charset`; a character it cannot hold is a Failure naming
// `name` and `line` (counted from 1).
std::string in_charset(std::string_view text, Charset charset, const std::string& name, std::size_t line);

// The subject of a report: its title and period ("Daily Report, Day is
// November 03, 1996") when it opens with Kelvaron's report header,
// otherwise its first line that is not blank; trimmed.
std::string subject_of(const std::vector<std::string>& lines);

// `subject` with " (PART/PARTS)" when there are several parts, cut (at a
// character's start for UTF-8) so that the whole holds at most `limit` bytes.
std::string part_subject(const std::string& subject, std::size_t part, std::size_t parts, bool utf8,
                         std::size_t limit);

// The lines, each ending in CR, split at line ends into parts of at most
// `room` bytes; a line longer than `room` is cut (at a character's start for
// UTF-8). At least one part.
std::vector<std::string> split_parts(const std::vector<std::string>& lines, std::size_t room, bool utf8);

struct EchoText {
  std::string area;
  FtnAddress address;      // of the MSGID and the origin line
  std::string pid;         // the program and its version
  Charset charset = Charset::cp437;
  std::string utc_offset;  // the TZUTC kludge's value: "0100", "-0500"
  std::string origin;      // the origin line's text, in the charset
};

// " * Origin: TEXT (ADDRESS)".
std::string origin_line(const std::string& origin, const FtnAddress& address);

// A message's whole text: the AREA line, the MSGID, PID, CHRS and TZUTC
// kludges, `body`, the tearline and the origin line, each ending in CR.
std::string echo_text(const EchoText& e, std::uint32_t serial, const std::string& body);

}  // namespace kelvaron
