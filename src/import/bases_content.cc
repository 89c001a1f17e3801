#include "import/bases_content.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "import/bases_rules.h"
#include "platform/clock.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

// A line of a text: its bytes without the line end, where it starts and the
// bytes it takes with its end (CR, LF or CR LF).
struct TextLine {
  std::string_view line;
  std::size_t at = 0;
  std::size_t size = 0;
};

// The lines of a text one after the other; the next CR and the next LF are
// each searched for again only once passed.
class TextLines {
 public:
  explicit TextLines(std::string_view all) : all_(all), cr_(all.find('\r')), lf_(all.find('\n')) {}

  bool next(TextLine& l) {
    constexpr std::size_t npos = std::string_view::npos;
    if (at_ >= all_.size()) return false;
    if (cr_ != npos && cr_ < at_) cr_ = all_.find('\r', at_);
    if (lf_ != npos && lf_ < at_) lf_ = all_.find('\n', at_);
    const std::size_t end = std::min(cr_, lf_);
    l.line = all_.substr(at_, end == npos ? npos : end - at_);
    l.at = at_;
    l.size = end == npos ? all_.size() - at_ : end - at_ + 1;
    if (end != npos && all_.compare(end, 2, "\r\n") == 0) ++l.size;
    at_ += l.size;
    return true;
  }

 private:
  std::string_view all_;
  std::size_t at_ = 0;
  std::size_t cr_;
  std::size_t lf_;
};

// The length of the well-formed UTF-8 sequence at `i` (no overlong form,
// no surrogate, nothing above U+10FFFF); 0 when there is none.
std::size_t utf8_sequence(std::string_view s, std::size_t i) {
  const auto at = [&s](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = at(i);
  if (c < 0x80) return 1;
  const std::size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  if (n == 0 || i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 0;
  }
  const unsigned second = at(i + 1);
  if (c == 0xE0 && second < 0xA0) return 0;   // overlong
  if (c == 0xED && second > 0x9F) return 0;   // a surrogate
  if (c == 0xF0 && second < 0x90) return 0;   // overlong
  if (c == 0xF4 && second > 0x8F) return 0;   // above U+10FFFF
  return n;
}

bool valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Text that says it is UTF-8: each byte that is no part of a well-formed
// sequence becomes U+FFFD.
std::string repaired_utf8(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

bool plain_ascii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// The iconv name of the charset a CHRS kludge names; empty for UTF-8 and
// for none that is known.
std::string iconv_name(std::string_view chrs) {
  const std::string id = ascii_upper(std::string(chrs.substr(0, chrs.find(' '))));
  if (id == "UTF-8" || id == "UTF8") return "UTF-8";
  if (id == "LATIN-1" || id == "LATIN1" || id == "ISO-8859-1") return "ISO-8859-1";
  if (id == "LATIN-2" || id == "LATIN2" || id == "ISO-8859-2") return "ISO-8859-2";
  if (id == "LATIN-5" || id == "LATIN5" || id == "ISO-8859-9") return "ISO-8859-9";
  if (id == "LATIN-9" || id == "LATIN9" || id == "ISO-8859-15") return "ISO-8859-15";
  if (id == "IBMPC" || id == "CP437") return "CP437";
  if (id == "CP850" || id == "CP852" || id == "CP866" || id == "CP1250" || id == "CP1251" || id == "CP1252" ||
      id == "KOI8-R" || id == "KOI8-U") {
    return id;
  }
  if (id == "ASCII") return "ASCII";
  return "";
}

// `bytes` from `charset` to UTF-8; a byte it cannot take becomes U+FFFD.
std::string convert(std::string_view bytes, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return repaired_utf8(bytes);
  std::string out;
  std::string in(bytes);
  char* from = in.data();
  std::size_t left = in.size();
  char buffer[256];
  while (left > 0) {
    char* to = buffer;
    std::size_t room = sizeof buffer;
    const std::size_t r = iconv(cd, &from, &left, &to, &room);
    out.append(buffer, static_cast<std::size_t>(to - buffer));
    if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
      out += "\xEF\xBF\xBD";
      ++from;
      --left;
    }
  }
  iconv_close(cd);
  return out;
}

// The software a tearline names: its first word and the version after it
// (the words up to the first that begins with a digit, or "v" and a digit;
// four at most), else its first word.
std::string tearline_software(std::string_view line) {
  line.remove_prefix(3);
  std::vector<std::string_view> words;
  while (!line.empty() && words.size() < 4) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const std::string_view w = line.substr(0, line.find(' '));
    words.push_back(w);
    line.remove_prefix(w.size());
  }
  if (words.empty()) return "";
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (digit(w[0]) || (w.size() >= 2 && (w[0] == 'v' || w[0] == 'V') && digit(w[1]))) {
      std::string out(words[0]);
      for (std::size_t k = 1; k <= i; ++k) out.append(" ").append(words[k]);
      return out;
    }
  }
  return std::string(words[0]);
}

}  // namespace

std::string to_utf8(std::string_view bytes, std::string_view chrs) {
  if (plain_ascii(bytes)) return std::string(bytes);
  std::string charset = iconv_name(chrs);
  if (charset.empty()) charset = valid_utf8(bytes) ? "UTF-8" : "CP437";
  if (charset == "UTF-8") return repaired_utf8(bytes);
  return convert(bytes, charset);
}

bool quoted_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && i < 2 && (line[i] == ' ' || line[i] == '\t')) ++i;
  const std::size_t initials = i;
  while (i < line.size() && i - initials < 5) {
    const char c = line[i];
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) break;
    ++i;
  }
  return i < line.size() && line[i] == '>';
}

PostedMessage posted_message(const BaseMessage& m, std::string_view area) {
  PostedMessage p;
  p.area = std::string(area);
  std::string_view chrs = kludge_value(m, "CHRS").value_or(std::string_view());
  if (chrs.empty()) chrs = kludge_value(m, "CHARSET").value_or(std::string_view());
  p.poster = to_utf8(m.from, chrs);
  p.subject = to_utf8(m.subject, chrs);
  if (const std::optional<FtnAddress> origin = origin_of(m)) p.address = origin->text();
  if (const std::optional<std::string_view> pid = kludge_value(m, "PID")) p.software = to_utf8(*pid, chrs);

  // The text ends at the message's own tearline and Origin line: the last
  // Origin line and a tearline right before it (blank lines between them
  // aside), or with no Origin line a tearline that only SEEN-BY lines
  // follow. A forwarded message's tearline and Origin, or "---" as a
  // separator, are text.
  const auto tearline = [](std::string_view line) { return line == "---" || line.starts_with("--- "); };
  std::size_t text_end = m.text.size();
  std::string_view tear;
  {
    std::size_t origin_end = std::string_view::npos, last_tear = std::string_view::npos;
    bool have_previous = false;  // the last line that is not blank, where it starts
    std::size_t previous = 0;
    std::string_view previous_line, last_tear_line;
    TextLines lines(m.text);
    for (TextLine l; lines.next(l);) {
      const std::string_view line = l.line;
      const std::size_t at = l.at;
      if (line.starts_with(" * Origin:")) {
        const bool torn = have_previous && tearline(previous_line);
        origin_end = torn ? previous : at;
        tear = torn ? previous_line : std::string_view();
      }
      if (tearline(line)) {
        last_tear = at;
        last_tear_line = line;
      } else if (!line.empty() && !line.starts_with("SEEN-BY:")) {
        last_tear = std::string_view::npos;
      }
      if (!line.empty()) {
        have_previous = true;
        previous = at;
        previous_line = line;
      }
    }
    if (origin_end != std::string_view::npos) {
      text_end = origin_end;
    } else if (last_tear != std::string_view::npos) {
      text_end = last_tear;
      tear = last_tear_line;
    }
  }
  if (p.software.empty() && !tear.empty()) p.software = to_utf8(tearline_software(tear), chrs);

  std::uint64_t text = 0;
  std::uint64_t quoted = 0;
  TextLines body(std::string_view(m.text).substr(0, text_end));
  for (TextLine l; body.next(l);) {
    const std::string_view line = l.line;
    const std::size_t size = l.size;
    text += size;
    if (quoted_line(line)) quoted += size;
  }
  p.text_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(text, UINT32_MAX));
  p.quoted_bytes = static_cast<std::uint32_t>(std::min<std::uint64_t>(quoted, UINT32_MAX));

  if (m.written && m.written->month >= 1 && m.written->month <= 12 && m.written->day >= 1 && m.written->day <= 31 &&
      m.written->hour >= 0 && m.written->hour <= 23) {
    const BaseTime& w = *m.written;
    const long days = days_from_civil(w.year, w.month, w.day);
    const CivilDate back = civil_from_days(days);
    if (back.year == w.year && back.month == w.month && back.day == w.day) {
      p.written_day = w.year * 10000 + w.month * 100 + w.day;
      p.written_hour = w.hour;
      p.written_weekday = back.weekday;
    }
  }
  return p;
}

}  // namespace kelvaron
