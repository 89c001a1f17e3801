#include "platform/content_hash.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace kelvaron {

namespace {

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  }
  return v;
}

std::uint64_t rotl64(std::uint64_t v, int r) { return v << r | v >> (64 - r); }

std::uint64_t mix_word(std::uint64_t acc, std::uint64_t word) {
  return rotl64(acc ^ (word * 0x9e3779b97f4a7c15ULL), 31) * 0xc2b2ae3d27d4eb4fULL;
}

}  // namespace

ContentHasher::ContentHasher() { XXH3_64bits_reset(&state_); }

void ContentHasher::update(std::string_view piece) {
  if (piece.empty()) return;  // its data may be null
  XXH3_64bits_update(&state_, piece.data(), piece.size());
  size_ += piece.size();
}

ContentIdentity ContentHasher::finish() const { return ContentIdentity{size_, XXH3_64bits_digest(&state_)}; }

ContentIdentity ContentIdentity::of(std::string_view bytes) {
  return ContentIdentity{bytes.size(), XXH3_64bits(bytes.data(), bytes.size())};
}

LegacyContentHasher::LegacyContentHasher()
    : lane_{0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL},
      carry_{} {}

// Four independent 64-bit lanes over 32-byte stripes (the statistics files are
// hashed on every run, so this must run near memory speed), then the tail
// byte by byte and a final avalanche.
void LegacyContentHasher::stripe(const unsigned char* p) {
  for (std::size_t k = 0; k < 4; ++k) lane_[k] = mix_word(lane_[k], load_le64(p + 8 * k));
}

void LegacyContentHasher::update(std::string_view piece) {
  if (piece.empty()) return;  // its data may be null, which no copy may be given
  const auto* p = reinterpret_cast<const unsigned char*>(piece.data());
  std::size_t n = piece.size();
  size_ += n;
  if (carried_ > 0) {
    const std::size_t take = std::min(n, sizeof carry_ - carried_);
    std::memcpy(carry_ + carried_, p, take);
    carried_ += take;
    p += take;
    n -= take;
    if (carried_ < sizeof carry_) return;
    stripe(carry_);
    carried_ = 0;
  }
  for (; n >= 32; p += 32, n -= 32) stripe(p);
  std::memcpy(carry_, p, n);
  carried_ = n;
}

ContentIdentity LegacyContentHasher::finish() const {
  std::uint64_t h = rotl64(lane_[0], 1) + rotl64(lane_[1], 7) + rotl64(lane_[2], 12) + rotl64(lane_[3], 18);
  for (std::size_t i = 0; i < carried_; ++i) h = (h ^ carry_[i]) * 0x100000001b3ULL;
  h ^= size_;
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdULL;
  h ^= h >> 33;
  h *= 0xc4ceb9fe1a85ec53ULL;
  h ^= h >> 33;
  return ContentIdentity{size_, h};
}

ContentIdentity LegacyContentHasher::of(std::string_view bytes) {
  LegacyContentHasher h;
  h.update(bytes);
  return h.finish();
}

}  // namespace kelvaron
