#include "reports/report_file.h"

#include <array>
#include <charconv>

#include "ingest/dates.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr std::size_t kMaxText = 255;

// What the total report names as its first day: the beginning of the
// statistics, not a date they hold.
constexpr std::string_view kTotalFirstDay = "January 01, 1901";

std::uint64_t magnitude(std::int64_t v) {
  return v < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

void put_right(std::string& out, std::string_view text, std::size_t width) {
  if (text.size() < width) out.append(width - text.size(), ' ');
  out.append(text);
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
  if (month.size() != 2 || month[0] < '0' || month[0] > '1' || month[1] < '0' || month[1] > '9') return {};
  const int number = (month[0] - '0') * 10 + (month[1] - '0');
  if (number < 1 || number > 12) return {};
  std::string words(kNames[static_cast<std::size_t>(number - 1)]);
  words += piece(date, 4, 2);
  words += ", ";
  words += year_text(piece(date, 0, 2));
  return words;
}

std::string centre_caption(std::string_view text) {
  if (text.size() >= kCaptionWidth) return std::string(text);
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

void put_number(std::string& out, std::int64_t value, std::size_t width) {
  std::array<char, 24> buf{};
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  put_right(out, std::string_view(buf.data(), static_cast<std::size_t>(res.ptr - buf.data())), width);
}

void put_padded(std::string& out, std::string_view text, std::size_t width) {
  out.append(text);
  if (text.size() < width) out.append(width - text.size(), ' ');
}

void put_percentage(std::string& out, std::int32_t count, std::int64_t total) {
  if (total == 0) {
    out.append(7, ' ');
    return;
  }
  // Hundredths of a percent, in integers: |count| * 10000 stays below 2^45.
  const std::uint64_t num = magnitude(count) * 10000u;
  const std::uint64_t den = magnitude(total);
  std::uint64_t hundredths = num / den;
  const std::uint64_t rest = num % den;
  if (rest >= den - rest) ++hundredths;  // 2 * rest >= den: half or more rounds up
  const bool negative = (count < 0) != (total < 0) && hundredths != 0;

  std::array<char, 24> whole{};
  const auto res = std::to_chars(whole.data(), whole.data() + whole.size(), hundredths / 100);
  const auto frac = static_cast<unsigned>(hundredths % 100);
  std::string_view digits(whole.data(), static_cast<std::size_t>(res.ptr - whole.data()));
  const std::size_t width = (negative ? 1 : 0) + digits.size() + 3;
  if (width < 6) out.append(6 - width, ' ');
  if (negative) out.push_back('-');
  out.append(digits);
  out.push_back('.');
  out.push_back(static_cast<char>('0' + frac / 10));
  out.push_back(static_cast<char>('0' + frac % 10));
  out.push_back(' ');
}

}  // namespace kelvaron
