#include "import/bases_reading.h"

#include <array>

#include "bases/base_reader.h"
#include "platform/failure.h"

namespace kelvaron {

namespace {

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(2 * bytes.size());
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

// The value of each lower-case hexadecimal digit; -1 for any other byte.
constexpr std::array<signed char, 256> kDigit = [] {
  std::array<signed char, 256> t{};
  t.fill(-1);
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<signed char>(c - 'a' + 10);
  return t;
}();

std::optional<std::string> bytes_of(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out(hex.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = kDigit[static_cast<unsigned char>(hex[2 * i])];
    const int lo = kDigit[static_cast<unsigned char>(hex[2 * i + 1])];
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A base read by the bases' own readers, some messages at a time, from the
// position the mark keeps (as hexadecimal bytes).
BasePass read_by_position(const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink,
                          std::size_t batch_limit, BaseFolder& folder) {
  std::optional<BasePosition> after;
  if (since && !since->identity.empty()) {
    const std::optional<std::string> bytes = bytes_of(since->identity);
    if (!bytes) throw Failure("damaged position of a message base", base.path, "not a position this program wrote");
    after = decode_position(*bytes, base.path);
  }
  const std::optional<BasePosition> start = after;
  ReadOptions options;
  options.batch_limit = batch_limit;
  options.folder = &folder;
  BasePass pass;
  pass.from_start = !after;
  for (bool first = true;; first = false) {
    const BaseBatch batch = read_base(base.kind, base.path, after, options);
    // A base gone for now (a share not mounted, the tosser making it again)
    // keeps the mark it had: when it is back, the messages counted before
    // it went are known by where they stand, not counted again.
    if (first && batch.missing && since) {
      pass.from_start = false;
      pass.mark = *since;
      return pass;
    }
    if (first && (batch.restarted || batch.missing)) pass.from_start = true;
    // Packed or renumbered between two reads of one pass: what was read
    // already would come again. Refused rather than counted twice.
    if (!first && (batch.restarted || batch.missing)) {
      throw Failure("message base changed while it was read", base.path,
                    "it was packed, renumbered or removed meanwhile (run the import again)");
    }
    for (const BaseMessage& m : batch.messages) sink(m);
    after = batch.position;
    if (!batch.more) break;
  }
  // A base where nothing changed (most of a hub's on any day) keeps its
  // mark as it was written, when it was written in the current form.
  if (since && start && after == start && since->position == start->next_number &&
      since->identity.size() == 2 * encode_position(*start).size()) {
    pass.mark = *since;
    return pass;
  }
  pass.mark = BaseMark{after ? after->next_number : 0, after ? hex_of(encode_position(*after)) : ""};
  return pass;
}

}  // namespace

BaseReader system_base_reader(std::size_t batch) {
  return [batch](const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink,
                 BaseFolder& folder) {
    return read_by_position(base, since, sink, batch, folder);
  };
}

}  // namespace kelvaron
