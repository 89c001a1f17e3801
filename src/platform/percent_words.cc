/*
 * Escaping and unescaping both copy runs of plain bytes whole and handle only the bytes between
 * them singly; unescaping what was escaped gives the same bytes back.
 */
#include "platform/percent_words.h"

#include <algorithm>
#include <array>

namespace kelvaron {

namespace {

// True for 0x21 to 0x7e except '%': the bytes that are copied as they are.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = c > 0x20 && c != '%' && c < 0x7f;
  return t;
}();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void append_percent_escaped(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Runs of plain bytes (nearly all of a state's) go over at once.
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = i;
    while (run < bytes.size() && kPlain[static_cast<unsigned char>(bytes[run])]) ++run;
    out.append(bytes.substr(i, run - i));
    if (run == bytes.size()) break;
    const auto c = static_cast<unsigned char>(bytes[run]);
    // The high four bits come first: a space, 0x20, becomes %20.
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    i = run + 1;
  }
}

std::optional<std::string> percent_unescaped(std::string_view word) {
  std::string out;
  out.reserve(word.size());
  for (std::size_t i = 0; i < word.size();) {
    const std::size_t percent = std::min(word.find('%', i), word.size());
    out.append(word.substr(i, percent - i));
    if (percent == word.size()) break;
    // Both digits must lie inside the word: "%4" has percent 0 and size 2, so 2 >= 2 rejects it,
    // while "%41" passes and gives 'A'.
    if (percent + 2 >= word.size()) return std::nullopt;
    const int hi = hex_value(word[percent + 1]);
    const int lo = hex_value(word[percent + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i = percent + 3;
  }
  return out;
}

}  // namespace kelvaron
