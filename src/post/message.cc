/*
 * Builds the text side of a message: it checks and splits input into lines, finds a subject, cuts
 * long texts into parts and wraps each part in its kludges, tearline and origin line. Checks run
 * on UTF-8, before conversion; in_charset relies on that, since it decodes the character it
 * reports without testing it again. Splitting and subject cutting count bytes of text already in
 * the target charset, so they come after conversion, and their `utf8` flag tells whether a
 * character can span bytes.
 */
#include "post/message.h"

#include <algorithm>
#include <cstdio>

#include "platform/failure.h"

namespace kelvaron {

namespace {

constexpr char kCtrlZ = '\x1a';

std::string hex_byte(unsigned char c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02x", c);
  return buf;
}

std::string code_point_text(char32_t cp) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

std::string_view trimmed(std::string_view s) {
  const std::size_t first = s.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

bool is_rule(std::string_view line) {
  const std::string_view t = trimmed(line);
  return !t.empty() && t.find_first_not_of('-') == std::string_view::npos;
}

// The longest start of `s` of at most `size` bytes that does not cut a
// UTF-8 character.
std::size_t cut_at(std::string_view s, std::size_t size, bool utf8) {
  // s[size] is the first byte left out. If it continues a character, the cut moves back to that
  // character's lead: for a three-byte character after one letter, size 2 becomes 1.
  if (size >= s.size()) return s.size();
  if (utf8) {
    while (size > 0 && (static_cast<unsigned char>(s[size]) & 0xc0) == 0x80) --size;
  }
  return size;
}

}  // namespace

std::string line_fault(std::string_view line) {
  for (std::size_t i = 0; i < line.size();) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == 0) return "holds a NUL byte";
    if ((c < 0x20 && c != '\t') || c == 0x7f) return "holds the control byte " + hex_byte(c);
    const std::size_t n = utf8_sequence_length(line, i);
    if (n == 0) return "is not UTF-8 text (byte " + hex_byte(c) + " at column " + std::to_string(i + 1) + ")";
    const char32_t cp = utf8_code_point(line, i);
    // U+0080 to U+009F come as two bytes from c2 80 on, so the byte tests above let them through
    // and the decoded value has to be tested.
    if (cp >= 0x80 && cp <= 0x9f) return "holds the control character " + code_point_text(cp);
    i += n;
  }
  return "";
}

std::vector<std::string> text_lines(std::string_view text, const std::string& name) {
  if (const std::size_t z = text.find(kCtrlZ); z != std::string_view::npos) text = text.substr(0, z);
  // A byte order mark that some editors put first is no text.
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  std::vector<std::string> lines;
  bool any_text = false;
  while (!text.empty()) {
    const std::size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    text.remove_prefix(lf == std::string_view::npos ? text.size() : lf + 1);
    // A CR is dropped just before an LF. Elsewhere, as at the end of a last line with no LF, it
    // stays and line_fault refuses it as 0x0d.
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::string why = line_fault(line); !why.empty()) {
      throw Failure("cannot post", name, "line " + std::to_string(lines.size() + 1) + " " + why);
    }
    any_text = any_text || !trimmed(line).empty();
    lines.emplace_back(line);
  }
  if (!any_text) throw Failure("cannot post", name, "it is empty");
  return lines;
}

std::string in_charset(std::string_view text, Charset charset, const std::string& name, std::size_t line) {
  Converted c = convert_from_utf8(text, charset);
  if (c.unrepresentable_at) {
    const std::string where = line == 0 ? "it holds " : "line " + std::to_string(line) + " holds ";
    throw Failure("cannot post", name,
                  where + code_point_text(utf8_code_point(text, *c.unrepresentable_at)) + ", which " +
                      std::string(charset_name(charset)) + " cannot hold");
  }
  return std::move(c.bytes);
}

std::string subject_of(const std::vector<std::string>& lines) {
  // Kelvaron's header: a blank line, three lines of titles, a rule, the
  // report's title, a rule; a period report's caption follows, then a rule.
  if (lines.size() >= 7 && is_rule(lines[4]) && is_rule(lines[6]) && !trimmed(lines[5]).empty()) {
    std::string subject(trimmed(lines[5]));
    if (lines.size() >= 9 && is_rule(lines[8]) && !trimmed(lines[7]).empty()) {
      subject += ", ";
      subject += trimmed(lines[7]);
    }
    return subject;
  }
  for (const std::string& line : lines) {
    if (!trimmed(line).empty()) return std::string(trimmed(line));
  }
  return "";
}

std::string part_subject(const std::string& subject, std::size_t part, std::size_t parts, bool utf8,
                         std::size_t limit) {
  const std::string suffix =
      parts > 1 ? " (" + std::to_string(part) + "/" + std::to_string(parts) + ")" : std::string();
  // The suffix is kept whole and the subject gives way: with a limit of 71, " (2/3)" takes 6 bytes
  // and leaves 65.
  const std::size_t room = limit > suffix.size() ? limit - suffix.size() : 0;
  std::string s = subject.substr(0, cut_at(subject, room, utf8));
  while (!suffix.empty() && !s.empty() && s.back() == ' ') s.pop_back();
  return s + suffix;
}

// `room` counts the CR and must be at least 2, one byte and its CR. With room 5 a line of ten
// letters becomes pieces of 4, 4 and 2, the last sharing its part with the lines after it while
// they fit.
std::vector<std::string> split_parts(const std::vector<std::string>& lines, std::size_t room, bool utf8) {
  std::vector<std::string> parts(1);
  for (std::string_view line : lines) {
    // A line too long for a part of its own goes in pieces.
    while (line.size() + 1 > room) {
      // At least one byte goes per pass, or the loop would not end when cut_at finds no character
      // that fits.
      const std::size_t cut = std::max<std::size_t>(cut_at(line, room - 1, utf8), 1);
      if (!parts.back().empty()) parts.emplace_back();
      parts.back().append(line.substr(0, cut)).push_back('\r');
      parts.emplace_back();
      line.remove_prefix(cut);
    }
    if (parts.back().size() + line.size() + 1 > room) parts.emplace_back();
    parts.back().append(line).push_back('\r');
  }
  if (parts.size() > 1 && parts.back().empty()) parts.pop_back();
  return parts;
}

std::string origin_line(const std::string& origin, const FtnAddress& address) {
  return " * Origin: " + origin + " (" + address.text() + ")";
}

std::string echo_text(const EchoText& e, std::uint32_t serial, const std::string& body) {
  char id[16];
  // Padded to eight digits, so the text's length does not depend on the serial; text_overhead
  // counts on this.
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(serial));
  std::string t;
  t += "AREA:" + e.area + "\r";
  t += "\x01MSGID: " + e.address.text() + " " + id + "\r";
  t += "\x01PID: " + e.pid + "\r";
  // The literal is split because the C would otherwise be read as a further digit of the hex
  // escape.
  t += "\x01" "CHRS: " + chrs_value(e.charset) + "\r";
  t += "\x01TZUTC: " + e.utc_offset + "\r";
  t += body;
  t += "--- " + e.pid + "\r";
  t += origin_line(e.origin, e.address) + "\r";
  return t;
}

}  // namespace kelvaron
