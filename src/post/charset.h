// The character sets a message can be posted in, their CHRS kludge, and the
// conversion of UTF-8 text into them.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

enum class Charset { cp437, cp866, latin1, utf8 };

// The charset of a name as the command line gives it ("CP437", "CP866",
// "LATIN-1", "UTF-8", in either case); nothing for another name.
std::optional<Charset> charset_named(std::string_view name);

// Its name as the CHRS kludge and the messages give it.
std::string_view charset_name(Charset c);

// The CHRS kludge's value: the name and its level ("CP437 2", "UTF-8 4").
std::string chrs_value(Charset c);

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are
// not one (a stray continuation byte, a cut sequence, an overlong form, a
// surrogate, a value past U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The code point of the well-formed sequence at `at`.
char32_t utf8_code_point(std::string_view text, std::size_t at);

struct Converted {
  std::string bytes;
  // Where the first character the charset cannot hold begins in the input.
  std::optional<std::size_t> unrepresentable_at;
};

// Well-formed UTF-8 text in `c`; stops at the first character that `c`
// has no byte for, saying where it is.
Converted convert_from_utf8(std::string_view utf8, Charset c);

}  // namespace kelvaron
