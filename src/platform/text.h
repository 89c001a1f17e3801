// Small helpers over texts as bytes.
#pragma once

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace kelvaron {

// Up to `count` characters of `s` from position `from` (0-based): fewer when
// `s` is shorter, none when it ends before `from`.
inline std::string_view piece(std::string_view s, std::size_t from, std::size_t count) {
  return from >= s.size() ? std::string_view() : s.substr(from, count);
}

// Where the first CR or LF at or after `from` is; npos when none. One pass
// over the bytes (find_first_of looks each byte up in the set of two).
inline std::size_t find_line_end(std::string_view s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == '\r' || s[i] == '\n') return i;
  }
  return std::string_view::npos;
}

// An ASCII letter in upper case; any other byte as it is.
inline char ascii_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The ASCII letters of `s` in upper case; other bytes as they are.
inline void make_ascii_upper(std::string& s) {
  for (char& c : s) c = ascii_upper_char(c);
}

// `s` with the ASCII letters in upper case; other bytes as they are.
inline std::string ascii_upper(std::string s) {
  make_ascii_upper(s);
  return s;
}

// a and b are equal once ASCII letters are taken in either case.
inline bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// A node's address as the node directory's files write it: zone:net/node,
// and ".point" only for a point.
inline std::string ftn_address_text(unsigned zone, unsigned net, unsigned node, unsigned point) {
  std::string out = std::to_string(zone);
  out += ':';
  out += std::to_string(net);
  out += '/';
  out += std::to_string(node);
  if (point != 0) {
    out += '.';
    out += std::to_string(point);
  }
  return out;
}

// Appends 16 lower-case hex digits: how the node directory's files write a
// hash.
inline void append_hex64(std::string& out, std::uint64_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  char text[16];
  for (int i = 15; i >= 0; --i) {
    text[i] = kDigits[value & 15];
    value >>= 4;
  }
  out.append(text, sizeof text);
}

// The same as a text of its own.
inline std::string hex64(std::uint64_t value) {
  std::string out;
  append_hex64(out, value);
  return out;
}

}  // namespace kelvaron
