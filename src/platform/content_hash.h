// The identity of a file's content: its size and a 64-bit hash (XXH3), enough
// to know that a file is still the one that was read. The hash of earlier
// versions stays, only to check what they stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#define XXH_STATIC_LINKING_ONLY  // XXH3_state_t by value: no allocation per hasher
#include <xxhash.h>

namespace kelvaron {

// Size and hash of a file's content: enough to know it is still the same file.
struct ContentIdentity {
  std::uint64_t size = 0;
  std::uint64_t hash = 0;
  static ContentIdentity of(std::string_view bytes);
  bool operator==(const ContentIdentity&) const = default;
};

// ContentIdentity::of computed over a content given in pieces.
class ContentHasher {
 public:
  ContentHasher();
  void update(std::string_view piece);
  ContentIdentity finish() const;

 private:
  XXH3_state_t state_;
  std::uint64_t size_ = 0;
};

// The hash of the journal's versions 1 and 2: for checking what their runs
// stored, and what the imports' states of earlier versions keep (the
// digests of the import state, the state of the bases and its message keys).
class LegacyContentHasher {
 public:
  LegacyContentHasher();
  void update(std::string_view piece);
  ContentIdentity finish() const;
  static ContentIdentity of(std::string_view bytes);

 private:
  void stripe(const unsigned char* p);
  std::uint64_t lane_[4];
  std::uint64_t size_ = 0;
  unsigned char carry_[32];
  std::size_t carried_ = 0;
};

// Which hash made a stored digest: XXH3, or the earlier one that files of
// earlier versions keep (only for comparing with what they stored).
enum class DigestHash { xxh3, legacy };

// ContentHasher or LegacyContentHasher, as `hash` says.
class ChosenContentHasher {
 public:
  explicit ChosenContentHasher(DigestHash hash) : legacy_(hash == DigestHash::legacy) {}
  void update(std::string_view piece) {
    if (legacy_) {
      old_.update(piece);
    } else {
      current_.update(piece);
    }
  }
  ContentIdentity finish() const { return legacy_ ? old_.finish() : current_.finish(); }

 private:
  bool legacy_;
  ContentHasher current_;
  LegacyContentHasher old_;
};

}  // namespace kelvaron
