/*
 * Turns the raw fields of message bases into common forms: packed, counted or written dates into a
 * BaseTime, address numbers into text, and a body into kludges and readable text. The date readers
 * give nullopt for a date they can't accept; the packed and written forms end in one shared range
 * check, so their parsing steps may leave bad values for it to catch. Digest keeps a running hash
 * by one of two methods, chosen when it is made.
 */
#include "bases/base_fields.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "platform/text.h"

namespace kelvaron {

namespace {

bool leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && leap(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// The order matters: the month is tested before days_in_month uses it. A -1 from number_at fails
// here too.
bool valid(const BaseTime& t) {
  return t.month >= 1 && t.month <= 12 && t.day >= 1 && t.day <= days_in_month(t.year, t.month) && t.hour >= 0 &&
         t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

bool digit(char c) { return c >= '0' && c <= '9'; }

// A number of one to `most` digits at `at`, moving `at` past it; -1 when none.
int number_at(std::string_view s, std::size_t& at, std::size_t most) {
  int value = 0;
  std::size_t n = 0;
  // Stops after `most` digits even if more follow: "1996" with 2 gives 19 and leaves `at` on the
  // second 9.
  while (at < s.size() && digit(s[at]) && n < most) {
    value = value * 10 + (s[at] - '0');
    ++at;
    ++n;
  }
  return n == 0 ? -1 : value;
}

void skip_spaces(std::string_view s, std::size_t& at) {
  while (at < s.size() && s[at] == ' ') ++at;
}

// Case is ignored. An unknown name gives 0, which valid() refuses.
int month_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  if (name.size() != 3) return 0;
  std::string lower(name);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

}  // namespace

// Date bits are 7 for years since 1980, 4 for the month and 5 for the day; time bits are 5, 6 and
// 5, with seconds halved. So 0x214F and 0x2BC5 give 1996-10-15 05:30:10.
std::optional<BaseTime> dos_time(std::uint16_t date, std::uint16_t time) {
  if (date == 0) return std::nullopt;
  BaseTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 15;
  t.day = date & 31;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 63;
  t.second = (time & 31) * 2;
  if (!valid(t)) return std::nullopt;
  return t;
}

std::optional<BaseTime> unix_time(std::uint32_t seconds) {
  if (seconds == 0) return std::nullopt;
  // Days to a civil date, for the proleptic Gregorian calendar.
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Moves day 0 from 1970-01-01 to 0000-03-01. With years starting in March, the leap day comes
  // last; an era is 400 years, or 146097 days.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March as 0. For 86400 seconds, doe is 135081, yoe 369, doy 307 and mp 10,
  // which gives 1970-01-02.
  const std::int64_t mp = (5 * doy + 2) / 153;
  BaseTime t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2 ? 1 : 0));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

// Takes "15 Oct 96  05:30:10" and "Tue 15 Oct 96 05:30", where the seconds become 0.
std::optional<BaseTime> fts_date(std::string_view s) {
  s = up_to_nul(s);
  std::size_t at = 0;
  skip_spaces(s, at);
  // The older form begins with the weekday's name.
  if (at + 3 < s.size() && !digit(s[at])) {
    at += 3;
    skip_spaces(s, at);
  }
  BaseTime t;
  t.day = number_at(s, at, 2);
  skip_spaces(s, at);
  if (at + 3 > s.size()) return std::nullopt;
  t.month = month_of(s.substr(at, 3));
  at += 3;
  skip_spaces(s, at);
  const int year = number_at(s, at, 2);
  // Tested at once, because -1 would otherwise turn into 1999 and pass valid().
  if (year < 0) return std::nullopt;
  // Two digits cover 1980 to 2079: 80 is 1980 and 79 is 2079.
  t.year = year < 80 ? 2000 + year : 1900 + year;
  skip_spaces(s, at);
  t.hour = number_at(s, at, 2);
  if (at >= s.size() || s[at] != ':') return std::nullopt;
  ++at;
  t.minute = number_at(s, at, 2);
  t.second = 0;
  if (at < s.size() && s[at] == ':') {
    ++at;
    t.second = number_at(s, at, 2);
  }
  skip_spaces(s, at);
  // Anything left after the time refuses the whole date.
  if (at != s.size() || !valid(t)) return std::nullopt;
  return t;
}

std::string_view up_to_nul(std::string_view field) {
  const std::size_t nul = field.find('\0');
  return nul == std::string_view::npos ? field : field.substr(0, nul);
}

std::string node_address(std::uint16_t zone, std::uint16_t net, std::uint16_t node, std::uint16_t point) {
  if (zone == 0 && net == 0 && node == 0 && point == 0) return {};
  return ftn_address_text(zone, net, node, point);
}

// Adds to both outputs without clearing them. Kludges lose their \x01, while SEEN-BY lines are
// kept whole.
void split_body(std::string_view body, std::vector<std::string>& kludges, std::string& text) {
  // Room for the whole body at once, not grown line by line.
  text.reserve(text.size() + body.size());
  // The next CR and the next LF, each looked for again only once passed
  // (a message's lines end in CR; most have no LF at all).
  std::size_t next_cr = body.find('\r');
  std::size_t next_lf = body.find('\n');
  std::size_t start = 0;
  while (start < body.size()) {
    // npos is the largest value, so a character that was not found is never searched for again,
    // and the scan stays linear.
    if (next_cr < start) next_cr = body.find('\r', start);
    if (next_lf < start) next_lf = body.find('\n', start);
    std::size_t end = std::min(next_cr, next_lf);
    std::size_t next = end;
    if (end == std::string_view::npos) {
      end = body.size();
      next = end;
    } else {
      next = end + 1;
      // CR LF is one line end, not a line end and an empty line.
      if (body[end] == '\r' && next < body.size() && body[next] == '\n') ++next;
    }
    const std::string_view line = body.substr(start, end - start);
    if (!line.empty() && line[0] == '\x01') {
      if (line.size() > 1) kludges.emplace_back(line.substr(1));
    } else if (line.substr(0, 8) == "SEEN-BY:") {
      kludges.emplace_back(line);
    } else {
      // Copies up to next, so the text keeps its own line ends.
      text.append(body.substr(start, next - start));
    }
    start = next;
  }
}

Digest::Digest(DigestHash hash) : hash_(hash) {
  if (hash_ == DigestHash::xxh3) XXH3_64bits_reset(&state_);
}

Digest& Digest::add(std::string_view bytes) {
  if (hash_ == DigestHash::xxh3) {
    if (!bytes.empty()) XXH3_64bits_update(&state_, bytes.data(), bytes.size());
    return *this;
  }
  // The unsigned cast keeps bytes above 127 from being sign-extended into the hash.
  for (const char c : bytes) {
    fnv_ ^= static_cast<unsigned char>(c);
    fnv_ *= 16777619u;
  }
  return *this;
}

// The bytes go in low first whatever the machine, so 1 is hashed as 01 00 00 00.
Digest& Digest::add(std::uint32_t value) {
  const char b[4] = {static_cast<char>(value & 0xff), static_cast<char>(value >> 8 & 0xff),
                     static_cast<char>(value >> 16 & 0xff), static_cast<char>(value >> 24 & 0xff)};
  return add(std::string_view(b, sizeof b));
}

// Reading the value leaves the state as it was, so more can be added afterwards.
std::uint64_t Digest::value() const { return hash_ == DigestHash::xxh3 ? XXH3_64bits_digest(&state_) : fnv_; }

}  // namespace kelvaron
