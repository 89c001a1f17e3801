/*
 * Keeps the posted messages' serials in a one-number hexadecimal file. What last_serial() reads
 * goes to next_serials(), which picks the start of a block; serial_change() then only builds the
 * file's new content and writes nothing itself.
 */
#include "post/serial.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

std::uint32_t last_serial() {
  const ReadResult r = read_file(kSerialFileName);
  if (r.status == ReadStatus::missing) return 0;
  if (r.status != ReadStatus::ok) throw Failure("cannot read", kSerialFileName, r.reason, r.error);
  std::uint32_t value = 0;
  const std::string& b = r.bytes;
  const auto [end, ec] = std::from_chars(b.data(), b.data() + b.size(), value, 16);
  // The number must be followed by exactly one line feed: "0000001f\n" gives 31, while "1f\r\n",
  // "0x1f\n" or more than 32 bits is refused.
  if (ec != std::errc() || end == b.data() || std::string_view(end, static_cast<std::size_t>(b.data() + b.size() - end)) != "\n") {
    throw Failure("damaged serial file", kSerialFileName, "it does not hold one hexadecimal number and a line end");
  }
  return value;
}

std::uint32_t next_serials(std::uint32_t last, std::uint32_t count, std::uint64_t now) {
  std::uint64_t first = std::max<std::uint64_t>(std::uint64_t{last} + 1, now);
  // The sum is taken in 64 bits so that it cannot wrap: after fffffffe one serial still fits, two
  // do not.
  if (first + count - 1 > 0xffffffffULL) {
    throw Failure("cannot post", kSerialFileName, "the message serials are used up (the last is ffffffff)");
  }
  return static_cast<std::uint32_t>(first);
}

FileChange serial_change(std::uint32_t last) {
  char text[16];
  std::snprintf(text, sizeof text, "%08x\n", static_cast<unsigned>(last));
  return FileChange{kSerialFileName, std::string(text), std::nullopt};
}

}  // namespace kelvaron
