/*
 * Supplies the file names, header block, date captions and table cells the reports share. Most
 * functions append to a string the caller owns or return a new one; the two cell routines write
 * into a character buffer instead, so that the string functions and LineCells produce the same
 * bytes. The caller of those routines must provide room for the widest value, or for the column
 * when that is wider. A month that cannot be read gives empty words, not an error.
 */
#include "reports/report_file.h"

#include <array>
#include <cstring>

#include "ingest/dates.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr std::size_t kMaxText = 255;

// What the total report names as its first day: the beginning of the
// statistics, not a date they hold.
constexpr std::string_view kTotalFirstDay = "January 01, 1901";

// Negating in unsigned arithmetic also covers the lowest 64-bit value, whose magnitude, 2^63, does
// not fit the signed type.
std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::string report_file_name(std::string_view prefix, std::string_view suffix) {
  std::string name(prefix);
  name += suffix;
  if (name.size() > kMaxText) name.resize(kMaxText);
  return name;
}

void put_line(std::string& out, std::string_view line) {
  out.append(line);
  out.append("\r\n");
}

void put_rule(std::string& out, std::size_t count, char c) {
  out.append(count, c);
  out.append("\r\n");
}

void put_header(std::string& out, std::string_view title) {
  put_line(out, "");
  put_line(out, "                       Traffic Statistics (Kelvaron) v1.00");
  put_line(out, "                                  OS/2 version");
  put_line(out, kCreditsLine);
  put_line(out, "                                  ------------");
  put_line(out, title);
  put_line(out, "                                     ------");
}

std::string year_text(std::string_view yy) {
  if (const auto year = full_year(yy)) return std::to_string(*year);
  std::string text = "19";
  text += yy;
  return text;
}

std::string date_in_words(std::string_view date) {
  static constexpr std::array<std::string_view, 12> kNames = {
      "January ", "February ", "March ", "April ", "May ", "June ",
      "Jully ", "August ", "September ", "October ", "November ", "December "};
  const std::string_view month = piece(date, 2, 2);
  // The length is tested first because the checks after it index both characters.
  if (month.size() != 2 || month[0] < '0' || month[0] > '1' || month[1] < '0' || month[1] > '9') return {};
  const int number = (month[0] - '0') * 10 + (month[1] - '0');
  // "00" and "13" to "19" pass the character test and are stopped here, before the number is used
  // as an index.
  if (number < 1 || number > 12) return {};
  std::string words(kNames[static_cast<std::size_t>(number - 1)]);
  words += piece(date, 4, 2);
  words += ", ";
  words += year_text(piece(date, 0, 2));
  return words;
}

std::string centre_caption(std::string_view text) {
  if (text.size() >= kCaptionWidth) return std::string(text);
  // Rounding up makes both sides equal, so an odd-length text ends one over: 23 characters get 28
  // spaces on each side, 79 in all, while 24 get 27 and make 78.
  const std::size_t side = (kCaptionWidth - text.size() + 1) / 2;
  std::string caption(side, ' ');
  caption += text;
  caption.append(side, ' ');
  return caption;
}

std::string day_caption(std::string_view date) { return centre_caption("Day is " + date_in_words(date)); }

std::string interval_caption(std::string_view lib, std::string_view d1, std::string_view d2) {
  std::string text(lib);
  text += " from ";
  text += date_in_words(d1);
  text += " to ";
  text += date_in_words(d2);
  return centre_caption(text);
}

std::string total_caption(std::string_view d2) {
  std::string text = "Interval from ";
  text += kTotalFirstDay;
  text += " to ";
  text += date_in_words(d2);
  return centre_caption(text);
}

char* LineCells::number_at(char* at, std::int64_t value, std::size_t width) {
  // The digits are written from the right, then moved behind the padding.
  char digits[kWidestNumber];
  char* const end = digits + sizeof digits;
  char* p = end;
  std::uint64_t m = magnitude(value);
  // The body runs at least once, so that zero prints as "0".
  do {
    *--p = static_cast<char>('0' + m % 10);
    m /= 10;
  } while (m != 0);
  // The sign takes the last free place in the longest case: 19 digits and a minus fill all 20
  // characters.
  if (value < 0) *--p = '-';
  const auto n = static_cast<std::size_t>(end - p);
  if (n < width) {
    std::memset(at, ' ', width - n);
    at += width - n;
  }
  std::memcpy(at, p, n);
  return at + n;
}

void put_number(std::string& out, std::int64_t value, std::size_t width) {
  // The local cell holds 20 characters, so the excess padding goes out first: a width of 25
  // appends 5 spaces, then a 20-column number.
  if (width > LineCells::kWidestNumber) {
    out.append(width - LineCells::kWidestNumber, ' ');
    width = LineCells::kWidestNumber;
  }
  char cell[LineCells::kWidestNumber];
  out.append(cell, static_cast<std::size_t>(LineCells::number_at(cell, value, width) - cell));
}

void put_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

char* LineCells::percentage_at(char* at, std::int32_t count, std::int64_t total) {
  // An empty column gets a blank cell of the usual width, which keeps later columns in place and
  // avoids dividing by zero.
  if (total == 0) {
    std::memset(at, ' ', 7);
    return at + 7;
  }
  // Hundredths of a percent, in integers: |count| * 10000 stays below 2^45.
  const std::uint64_t num = magnitude(count) * 10000u;
  // Both signs are dropped here and the sign is settled after rounding, so that halves round away
  // from zero on either side.
  const std::uint64_t den = magnitude(total);
  std::uint64_t hundredths = num / den;
  const std::uint64_t rest = num % den;
  // For 2 of 3, 20000 / 3 is 6666 with rest 2; 2 >= 1 rounds it up to 6667, shown as 66.67.
  if (rest >= den - rest) ++hundredths;  // 2 * rest >= den: half or more rounds up
  // A share that rounds to zero carries no minus: -1 of 30000 prints as 0.00.
  const bool negative = (count < 0) != (total < 0) && hundredths != 0;
  // Composed from the right in a cell of spaces.
  char cell[kWidestPercentage];
  char* const end = cell + sizeof cell;
  // The cell is filled backwards: trailing space, two decimals, point, whole part, sign, then
  // padding. The longest result, the lowest 32-bit count over a total of 1, takes 17 of the 24
  // characters.
  char* p = end;
  *--p = ' ';
  const auto frac = static_cast<unsigned>(hundredths % 100);
  *--p = static_cast<char>('0' + frac % 10);
  *--p = static_cast<char>('0' + frac / 10);
  *--p = '.';
  std::uint64_t whole = hundredths / 100;
  do {
    *--p = static_cast<char>('0' + whole % 10);
    whole /= 10;
  } while (whole != 0);
  if (negative) *--p = '-';
  while (end - p < 7) *--p = ' ';
  // Up to 100.00 the cell is exactly 7 characters; a longer one is copied whole and shifts the
  // rest of its line.
  const auto n = static_cast<std::size_t>(end - p);
  std::memcpy(at, p, n);
  return at + n;
}

void put_percentage(std::string& out, std::int32_t count, std::int64_t total) {
  char cell[LineCells::kWidestPercentage];
  out.append(cell, static_cast<std::size_t>(LineCells::percentage_at(cell, count, total) - cell));
}

}  // namespace kelvaron
