// Report files: their names, the header block every report opens with, the
// date captions of the period reports, and the number and percentage cells.
// A report is composed in a string, each line followed by CR LF, which is
// handed to the file whenever it has grown past a piece: a hub's report
// needs no buffer of its size.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/files.h"

namespace kelvaron {

// Hands the composed text to `sink` and empties it once it holds a piece's
// worth (256 KiB); called after each line of a long list.
// The records of a report that one thread composes at a time.
inline constexpr std::size_t kReportBlock = 4096;

// Hands a block of lines composed apart to `sink`, after what `out` holds.
inline void pass_on_block(std::string& out, const std::string& block, const PieceSink& sink) {
  if (!out.empty()) {
    sink(out);
    out.clear();
  }
  if (!block.empty()) sink(block);
}

inline void pass_on_when_full(std::string& out, const PieceSink& sink) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  if (out.size() >= kPiece) {
    sink(out);
    out.clear();
  }
}

// Header line 4 of every report file (and the banner's credits line).
inline constexpr std::string_view kCreditsLine = "                           Echomail traffic statistics";

// The report file suffixes: daily, weekly, monthly, yearly, total, last posted date.
inline constexpr std::string_view kSuffixDaily = "-J.TXT";
inline constexpr std::string_view kSuffixWeekly = "-S.TXT";
inline constexpr std::string_view kSuffixMonthly = "-M.TXT";
inline constexpr std::string_view kSuffixYearly = "-A.TXT";
inline constexpr std::string_view kSuffixTotal = "-T.TXT";
inline constexpr std::string_view kSuffixLastPosted = "-D.TXT";
inline constexpr std::array<std::string_view, 6> kReportSuffixes = {
    kSuffixDaily, kSuffixWeekly, kSuffixMonthly, kSuffixYearly, kSuffixTotal, kSuffixLastPosted};

// Width of the area column header and rules; captions are centred to it.
inline constexpr std::size_t kCaptionWidth = 78;

// The prefix followed by the suffix, cut to 255 characters.
std::string report_file_name(std::string_view prefix, std::string_view suffix);

// Appends `line` and CR LF.
void put_line(std::string& out, std::string_view line);
// Appends `count` copies of `c`, then CR LF.
void put_rule(std::string& out, std::size_t count, char c = '-');
// Appends the seven header lines, line 6 being `title`.
void put_header(std::string& out, std::string_view title);

// Four-digit year of a two-character year through the century window, or
// "19" and the characters as they stand when they are not two digits.
std::string year_text(std::string_view yy);

// A date YYMMDD in words ("January 15, 1996"), or "" when its month is not
// "01" to "12".
std::string date_in_words(std::string_view date);
// Spaces added on both sides, one at a time, until the text is 78
// characters or longer (so 78 or 79 when it was shorter).
std::string centre_caption(std::string_view text);
// "Day is " and the date in words, centred.
std::string day_caption(std::string_view date);
// LIB " from " D1 " to " D2, dates in words, centred.
std::string interval_caption(std::string_view lib, std::string_view d1, std::string_view d2);
// The total report's caption: a fixed first day, then `d2` in words.
std::string total_caption(std::string_view d2);

// Appends `value` in decimal, right-justified in `width` columns; a wider
// number is written whole.
void put_number(std::string& out, std::int64_t value, std::size_t width);
// Appends `text` followed by spaces up to `width` (written whole when wider).
void put_padded(std::string& out, std::string_view text, std::size_t width);
// Appends the 7-character percentage cell of `count` in a column totalling
// `total`: count * 100 / total rounded to two decimals (an exact half away
// from zero), right-justified in 6 columns (whole when wider), then a
// space; 7 spaces when the total is 0.
void put_percentage(std::string& out, std::int32_t count, std::int64_t total);

// One report line composed in place, cell by cell, and appended to its
// text in one piece (a hub's report has hundreds of thousands of lines).
// The cells are those of put_padded, put_number and put_percentage.
class LineCells {
 public:
  explicit LineCells(std::string& out) : out_(out) {}
  LineCells(const LineCells&) = delete;
  LineCells& operator=(const LineCells&) = delete;
  ~LineCells() { flush(); }

  void padded(std::string_view text, std::size_t width) {
    if (!room(std::max(text.size(), width))) return put_padded(out_, text, width);
    std::memcpy(at_, text.data(), text.size());
    at_ += text.size();
    if (text.size() < width) spaces_here(width - text.size());
  }
  void spaces(std::size_t n) {
    if (!room(n)) return out_.append(n, ' '), void();
    spaces_here(n);
  }
  void put(char c) {
    if (room(1)) *at_++ = c;
  }
  void text(std::string_view t) {
    if (!room(t.size())) return out_.append(t), void();
    std::memcpy(at_, t.data(), t.size());
    at_ += t.size();
  }
  void number(std::int64_t value, std::size_t width) {
    if (!room(std::max<std::size_t>(width, kWidestNumber))) return put_number(out_, value, width);
    at_ = number_at(at_, value, width);
  }
  void percentage(std::int32_t count, std::int64_t total) {
    if (room(kWidestPercentage)) at_ = percentage_at(at_, count, total);
  }
  void end_line() { text("\r\n"); }

  // The cells written at `at`; each returns the end of what it wrote.
  static constexpr std::size_t kWidestNumber = 20;      // of any 64-bit number
  static constexpr std::size_t kWidestPercentage = 24;  // of any 32-bit count
  static char* number_at(char* at, std::int64_t value, std::size_t width);
  static char* percentage_at(char* at, std::int32_t count, std::int64_t total);

 private:
  static constexpr std::size_t kRoom = 256;
  void spaces_here(std::size_t n) {
    std::memset(at_, ' ', n);
    at_ += n;
  }
  // Makes room for n more bytes: what is composed goes to the text first
  // when they would not fit. False (all composed handed on) for a cell
  // wider than the whole room, which then goes to the text by itself.
  bool room(std::size_t n) {
    if (static_cast<std::size_t>(at_ - line_) + n <= kRoom) return true;
    flush();
    return n <= kRoom;
  }
  void flush() {
    out_.append(line_, static_cast<std::size_t>(at_ - line_));
    at_ = line_;
  }

  std::string& out_;
  char line_[kRoom];
  char* at_ = line_;
};

}  // namespace kelvaron
