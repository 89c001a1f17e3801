/*
 * Names the character sets a message can be posted in and converts UTF-8 text into them through
 * iconv. One table ties each set to its CHRS name, its iconv name and its level, and the lookups
 * in both directions read it. The UTF-8 helpers work as a pair: utf8_sequence_length checks the
 * bytes, and utf8_code_point decodes without checking, so it must come second.
 */
#include "post/charset.h"

#include <iconv.h>

#include <cerrno>

#include "platform/failure.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

struct Known {
  Charset charset;
  std::string_view name;   // as CHRS and the command line name it
  const char* iconv_name;  // as the C library's iconv names it
  int level;               // FSC-0054's level: 2 for 8-bit sets, 4 for UTF-8
};

constexpr Known kKnown[] = {
    {Charset::cp437, "CP437", "CP437", 2},
    {Charset::cp866, "CP866", "CP866", 2},
    {Charset::latin1, "LATIN-1", "ISO-8859-1", 2},
    {Charset::utf8, "UTF-8", "UTF-8", 4},
};

const Known& known(Charset c) {
  for (const Known& k : kKnown) {
    if (k.charset == c) return k;
  }
  return kKnown[0];
}

// Closes an iconv descriptor when it goes.
class Iconv {
 public:
  explicit Iconv(const char* to) : cd_(::iconv_open(to, "UTF-8")) {
    // iconv_open reports failure as -1, not null. Throwing here means the destructor does not run,
    // so iconv_close is not given a bad descriptor.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      throw Failure(std::string("cannot convert to ") + to + ": " + errno_text(errno));
    }
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  ~Iconv() { ::iconv_close(cd_); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

std::optional<Charset> charset_named(std::string_view name) {
  for (const Known& k : kKnown) {
    if (equal_ignoring_ascii_case(name, k.name)) return k.charset;
  }
  return std::nullopt;
}

std::string_view charset_name(Charset c) { return known(c).name; }

std::string chrs_value(Charset c) { return std::string(known(c).name) + " " + std::to_string(known(c).level); }

std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  char32_t least = 0;
  // 0xc0 and 0xc1 could start only overlong forms, and leads past 0xf4 cannot start a valid
  // character. `least` catches the longer overlong forms: e0 80 80 decodes to 0, below 0x800.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, least = 0x80;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, least = 0x800;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return 0;
  }
  const char32_t cp = utf8_code_point(text, at);
  if (cp < least || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return length;
}

// For e2 82 ac the lead gives 2 << 12, the next byte 2 << 6 and the last 0x2c: U+20AC.
char32_t utf8_code_point(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(text[i])); };
  const char32_t lead = byte(at);
  if (lead < 0x80) return lead;
  if (lead < 0xe0) return (lead & 0x1f) << 6 | (byte(at + 1) & 0x3f);
  if (lead < 0xf0) return (lead & 0x0f) << 12 | (byte(at + 1) & 0x3f) << 6 | (byte(at + 2) & 0x3f);
  return (lead & 0x07) << 18 | (byte(at + 1) & 0x3f) << 12 | (byte(at + 2) & 0x3f) << 6 | (byte(at + 3) & 0x3f);
}

Converted convert_from_utf8(std::string_view utf8, Charset c) {
  Converted out;
  if (c == Charset::utf8) {
    out.bytes = std::string(utf8);
    return out;
  }
  const Iconv cd(known(c).iconv_name);
  // An 8-bit charset takes at most one byte per input byte.
  out.bytes.resize(utf8.size());
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.bytes.data();
  std::size_t to_left = out.bytes.size();
  if (::iconv(cd.get(), &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) {
    if (errno != EILSEQ) throw Failure(std::string("cannot convert to ") + known(c).iconv_name + ": " + errno_text(errno));
    // What iconv left unread starts at the refused character: 5 bytes in and 3 left give offset 2.
    out.unrepresentable_at = utf8.size() - in_left;
  }
  // Drops the room not used: a two-byte character that became one byte leaves one over.
  out.bytes.resize(out.bytes.size() - to_left);
  return out;
}

}  // namespace kelvaron
