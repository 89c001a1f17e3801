/*
 * Makes error messages fit for one terminal line and turns exceptions that escape a program's body
 * into such a line and exit code 1. Two escapers share put_escaped: one judges single bytes and
 * passes everything from 0x80 up, the other also checks UTF-8. The final report passes through the
 * second.
 */
#include "platform/failure.h"

#include <cstdio>
#include <new>

#include <cstring>

namespace kelvaron {

std::string errno_text(int err) { return std::strerror(err); }

namespace {

// The length of the valid UTF-8 sequence at the start of `text` (a code
// point of two to four bytes, not overlong, no surrogate, at most U+10FFFF);
// 0 when there is none.
std::size_t utf8_sequence(std::string_view text) {
  const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // the range of the second byte
  // 0xc0 and 0xc1 are left out because they could only begin overlong forms of ASCII.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // The narrowed second byte shuts out overlong forms after 0xe0 and 0xf0, surrogates after 0xed
    // (ed a0 80 would be U+D800) and code points above U+10FFFF after 0xf4.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The size test must come first: a sequence cut off by the end of the text has no second byte to
  // read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  }
  return length;
}

// Appends the escape of a control byte.
void put_escaped(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '\0': out += "\\0"; break;
    case '\t': out += "\\t"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    default:
      out += "\\x";
      // The byte 0x1b gives digits 1 and b. The unsigned type keeps the index within 0 to 15.
      out += kHex[c >> 4];
      out += kHex[c & 15];
  }
}

}  // namespace

std::string escape_control_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    // Where char is signed, bytes from 0x80 up would be negative and pass for controls below 0x20
    // without this cast.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) {
      put_escaped(out, c);
    } else {
      out += ch;
    }
  }
  return out;
}

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto escape = [&out](unsigned char c) { put_escaped(out, c); };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c < 0x7f) {
      out += text[i];
      continue;
    }
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text.substr(i));
      // The C1 controls (U+0080 to U+009F) drive terminals as the C0 ones do.
      const bool control = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f;
      // An invalid lead byte is escaped alone and the scan goes on at the next byte, so valid text
      // after it survives. A C1 control such as c2 9b has both its bytes escaped.
      if (length == 0 || control) {
        escape(c);
        if (control) escape(static_cast<unsigned char>(text[++i]));
      } else {
        out.append(text.substr(i, length));
        // The loop's own step adds the last one.
        i += length - 1;
      }
      continue;
    }
    escape(c);
  }
  return out;
}

namespace {

int failed(std::string_view program, std::string_view message) {
  // Output written before the failure is flushed first, so it comes ahead of the message where
  // both go to one place.
  std::fflush(stdout);
  // A Failure's text is already escaped; a second pass changes nothing, since backslashes and hex
  // digits are printable ASCII.
  const std::string line = std::string(program) + ": " + escape_controls(message) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace

int run_reporting_failures(std::string_view program, const std::function<int()>& body) {
  try {
    return body();
  } catch (const Failure& f) {
    return failed(program, f.what());
  } catch (const std::bad_alloc&) {
    return failed(program, "out of memory");
  } catch (const std::exception& e) {
    return failed(program, e.what());
  } catch (...) {
    return failed(program, "unexpected failure");
  }
}

}  // namespace kelvaron
