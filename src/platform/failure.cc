#include "platform/failure.h"

#include <cstdio>
#include <new>

#include <cstring>

namespace kelvaron {

std::string errno_text(int err) { return std::strerror(err); }

std::string escape_controls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c != 0x7f) {
      out += ch;
      continue;
    }
    switch (c) {
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default:
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
  }
  return out;
}

namespace {

int failed(std::string_view program, std::string_view message) {
  std::fflush(stdout);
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
