#include "bases/base_reader.h"

#include <thread>

#include "bases/jam.h"
#include "bases/msg.h"
#include "bases/squish.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {

namespace {

// "KBP", a version byte, the kind, the hash of the digests (0 XXH3, 1 the
// earlier one), then the fields. Versions 1 and 2 kept 32-bit digests of
// the earlier hash, version 1 no file stamp; a file stamp of version 2 was
// made by the earlier hash too: both are read with none.
constexpr std::string_view kMagic = "KBP";
constexpr char kVersion = 3;
constexpr std::size_t kEncodedSize = 3 + 1 + 1 + 1 + 8 + 8 + 8 + 8 + 8 + 8;
constexpr std::size_t kVersion2Size = 3 + 1 + 1 + 8 + 8 + 4 + 4 + 8 + 8;
constexpr std::size_t kVersion1Size = kVersion2Size - 8;

// Eight bytes of `v` at `at`, the lowest first.
void put_le64(char* at, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xff);
}

std::uint64_t le64_at(std::string_view b, std::size_t at) {
  return std::uint64_t{le32_at(b, at)} | std::uint64_t{le32_at(b, at + 4)} << 32;
}

constexpr int kTries = 3;

}  // namespace

std::string encode_position(const BasePosition& p) {
  // Made in place: every base's mark is encoded on every run.
  std::string b(kEncodedSize, '\0');
  b.replace(0, kMagic.size(), kMagic);
  b[3] = kVersion;
  b[4] = static_cast<char>(p.kind);
  b[5] = static_cast<char>(p.digests == DigestHash::xxh3 ? 0 : 1);
  std::size_t at = 6;
  for (const std::uint64_t field : {p.next_number, p.last_offset, p.last_digest, p.base_stamp, p.base_size, p.file_stamp}) {
    put_le64(b.data() + at, field);
    at += 8;
  }
  return b;
}

BasePosition decode_position(std::string_view b, const std::string& name) {
  const bool current = b.size() == kEncodedSize && b.substr(0, 3) == kMagic && b[3] == kVersion;
  const bool second = b.size() == kVersion2Size && b.substr(0, 3) == kMagic && b[3] == 2;
  const bool first = b.size() == kVersion1Size && b.substr(0, 3) == kMagic && b[3] == 1;
  if (!current && !second && !first) {
    throw Failure("damaged position of a message base", name, "not a position this program wrote");
  }
  BasePosition p;
  const auto kind = static_cast<unsigned char>(b[4]);
  if (kind > static_cast<unsigned char>(BaseKind::msg)) {
    throw Failure("damaged position of a message base", name, "unknown kind of base " + std::to_string(kind));
  }
  p.kind = static_cast<BaseKind>(kind);
  if (current) {
    const auto hash = static_cast<unsigned char>(b[5]);
    if (hash > 1) throw Failure("damaged position of a message base", name, "unknown hash " + std::to_string(hash));
    p.digests = hash == 0 ? DigestHash::xxh3 : DigestHash::legacy;
    p.next_number = le64_at(b, 6);
    p.last_offset = le64_at(b, 14);
    p.last_digest = le64_at(b, 22);
    p.base_stamp = le64_at(b, 30);
    p.base_size = le64_at(b, 38);
    p.file_stamp = le64_at(b, 46);
  } else {
    p.next_number = le64_at(b, 5);
    p.last_offset = le64_at(b, 13);
    p.last_digest = le32_at(b, 21);
    p.base_stamp = le32_at(b, 25);
    p.base_size = le64_at(b, 29);
    p.digests = DigestHash::legacy;
  }
  return p;
}

std::string kind_name(BaseKind kind) {
  switch (kind) {
    case BaseKind::jam: return "JAM";
    case BaseKind::squish: return "Squish";
    case BaseKind::msg: return "*.MSG";
  }
  return "message";
}

BaseBatch read_unchanged(const std::string& name, BaseKind kind,
                         const std::function<std::optional<BaseBatch>()>& attempt) {
  for (int i = 0; i < kTries; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50 * i));
    if (std::optional<BaseBatch> batch = attempt()) return std::move(*batch);
  }
  throw Failure(kind_name(kind) + " base changed while it was read", name,
                "another program kept writing it (" + std::to_string(kTries) + " tries); read it again later");
}

BaseBatch read_base(BaseKind kind, const std::string& path, const std::optional<BasePosition>& after,
                    const ReadOptions& options) {
  // A position of another kind (the area changed its kind) fits nothing.
  std::optional<BasePosition> fitting = after;
  bool other_kind = false;
  if (after && after->kind != kind) {
    fitting.reset();
    other_kind = after->next_number != 0;
  }
  BaseBatch batch;
  switch (kind) {
    case BaseKind::jam: batch = read_jam_base(path, fitting, options); break;
    case BaseKind::squish: batch = read_squish_base(path, fitting, options); break;
    case BaseKind::msg: batch = read_msg_base(path, fitting, options); break;
  }
  if (other_kind) batch.restarted = true;
  return batch;
}

}  // namespace kelvaron
