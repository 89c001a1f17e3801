// The table of area names and group letters read from the tosser's area file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/prefetch.h"
#include "store/key_hash.h"

namespace kelvaron {

struct AreaFileRecord {
  std::string name;  // area name, trailing spaces removed, at most 50 characters
  char letter = '?';  // group letter
};

// The entries in area-file order, packed one after another in one buffer as
// [name length (2 bytes), letter, name bytes], and an index from name to the
// first entry with that name. A hub's area file has a hundred thousand
// records and each report looks up every area, so nothing is allocated per
// entry, and the index is built in one pass once the table is filled (and
// rebuilt on demand after a later add): open addressing, at most half full,
// over 8-byte slots holding the top 32 bits of the name's hash and the
// entry's offset + 1, so that a probe reads a name only when the hashes agree.
struct GroupTable {
  void clear() {
    packed_.clear();
    count_ = 0;
    slots_.clear();
    indexed_ = false;
  }

  // Room for n entries of a usual length (a hub's table takes megabytes).
  void reserve(std::size_t n) {
    packed_.reserve(n * 24);
    advise_huge_pages(packed_.data(), packed_.capacity());
  }

  // Appends an entry; a name already in the table keeps its first letter.
  void add(std::string_view name, char letter) {
    if (name.size() > 0xffff || packed_.size() + 3 + name.size() >= 0xffffffffULL) {
      throw std::length_error("area table too large");
    }
    packed_.push_back(static_cast<char>(name.size() & 0xff));
    packed_.push_back(static_cast<char>((name.size() >> 8) & 0xff));
    packed_.push_back(letter);
    packed_.append(name);
    ++count_;
    indexed_ = false;
  }

  // Room for entries taking `bytes` in all (what bytes() of their table
  // gives).
  void reserve_bytes(std::size_t bytes) {
    packed_.reserve(bytes);
    advise_huge_pages(packed_.data(), packed_.capacity());
  }
  std::size_t bytes() const { return packed_.size(); }

  // Appends every entry of `other`, in its order, as add() would one by one.
  void append(const GroupTable& other) {
    if (packed_.size() + other.packed_.size() >= 0xffffffffULL) throw std::length_error("area table too large");
    packed_.append(other.packed_);
    count_ += other.count_;
    indexed_ = false;
  }

  // The number of entries, duplicates included.
  std::size_t size() const { return count_; }

  // Builds the index now, say on another thread than the lookups' (the
  // first lookup builds it otherwise).
  void build_index_now() const {
    if (count_ != 0) build_index();
  }

  // Every entry, in file order.
  std::vector<AreaFileRecord> entries() const {
    std::vector<AreaFileRecord> out;
    out.reserve(count_);
    for (std::size_t at = 0; at < packed_.size(); at = next_entry(at)) {
      out.push_back(AreaFileRecord{std::string(name_at(at)), letter_at(at)});
    }
    return out;
  }

  // The letters of n names at once, name_at(i) giving name i ('?' for a
  // name not in the table), as find() gives them one by one. The names come
  // in their own order and the index is read at random: the slot of each
  // name is fetched some names ahead of its lookup, and the entry that slot
  // names half as far ahead.
  template <class NameAt>
  std::vector<char> find_all(std::size_t n, NameAt name_at) const {
    std::vector<char> out(n, '?');
    if (count_ == 0 || n == 0) return out;
    build_index();
    constexpr std::size_t kAhead = 8;
    constexpr std::size_t kRing = 32;  // a power of two above 2 * kAhead
    std::uint64_t hashes[kRing];
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < n + 2 * kAhead; ++i) {
      if (i < n) {
        hashes[i % kRing] = key_hash(name_at(i));
        prefetch(&slots_[static_cast<std::size_t>(hashes[i % kRing]) & mask]);
      }
      if (i >= kAhead && i - kAhead < n) prefetch_first_match(hashes[(i - kAhead) % kRing]);
      if (i >= 2 * kAhead) {
        const std::size_t at = i - 2 * kAhead;
        if (const std::optional<std::size_t> entry = lookup(name_at(at), hashes[at % kRing])) {
          out[at] = letter_at(*entry);
        }
      }
    }
    return out;
  }
  std::vector<char> find_all(const std::vector<std::string_view>& names) const {
    return find_all(names.size(), [&names](std::size_t i) { return names[i]; });
  }

  // The letter of the first entry with exactly this name.
  std::optional<char> find(std::string_view name) const {
    if (count_ == 0) return std::nullopt;
    build_index();
    if (const std::optional<std::size_t> at = lookup(name, key_hash(name))) return letter_at(*at);
    return std::nullopt;
  }

 private:
  using Slots = std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>>;

  static std::uint64_t tag_of(std::uint64_t h) { return h >> 32; }
  static std::size_t offset_of(std::uint64_t slot) { return static_cast<std::size_t>((slot & 0xffffffffULL) - 1); }

  std::size_t name_length(std::size_t at) const {
    return static_cast<std::size_t>(static_cast<unsigned char>(packed_[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(packed_[at + 1])) << 8;
  }
  std::string_view name_at(std::size_t at) const { return std::string_view(packed_).substr(at + 3, name_length(at)); }
  char letter_at(std::size_t at) const { return packed_[at + 2]; }
  std::size_t next_entry(std::size_t at) const { return at + 3 + name_length(at); }

  bool matches(std::uint64_t slot, std::uint64_t hash, std::string_view name) const {
    return slot >> 32 == tag_of(hash) && name_at(offset_of(slot)) == name;
  }

  // The offset of the first entry named `name`, whose key_hash is `hash`.
  std::optional<std::size_t> lookup(std::string_view name, std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return std::nullopt;
      if (matches(slot, hash, name)) return offset_of(slot);
    }
  }

  // A hint for a lookup soon to come: the entry that its slot names, found
  // within the first few slots from the name's own (mostly one cache line).
  void prefetch_first_match(std::uint64_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = static_cast<std::size_t>(hash) & mask;
    for (int k = 0; k < 4; ++k, at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return;
      if (slot >> 32 == tag_of(hash)) {
        prefetch(packed_.data() + offset_of(slot));
        return;
      }
    }
  }

  // Indexes every entry in file order, so that the first of two entries with
  // one name is the one found. The slots are taken in random order: the slot
  // of the entry a few further on is fetched while this one is placed.
  void build_index() const {
    if (indexed_) return;
    std::size_t capacity = 16;
    while (capacity < 2 * count_ + 2) capacity *= 2;
    slots_.assign(capacity, 0);
    const std::size_t mask = capacity - 1;
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kAhead];
    std::size_t ahead = 0;  // offset of the entry kAhead further on
    for (std::size_t k = 0; k < kAhead && ahead < packed_.size(); ++k, ahead = next_entry(ahead)) {
      hashes[k] = key_hash(name_at(ahead));
    }
    std::size_t k = 0;
    for (std::size_t at = 0; at < packed_.size(); at = next_entry(at), k = (k + 1) % kAhead) {
      const std::uint64_t hash = hashes[k];
      if (ahead < packed_.size()) {
        hashes[k] = key_hash(name_at(ahead));
        prefetch(&slots_[static_cast<std::size_t>(hashes[k]) & mask]);
        ahead = next_entry(ahead);
      }
      const std::string_view name = name_at(at);
      std::size_t h = static_cast<std::size_t>(hash) & mask;
      for (; slots_[h] != 0 && !matches(slots_[h], hash, name); h = (h + 1) & mask) {
      }
      if (slots_[h] == 0) slots_[h] = tag_of(hash) << 32 | (static_cast<std::uint64_t>(at) + 1);
    }
    indexed_ = true;
  }

  std::string packed_;
  std::size_t count_ = 0;
  // The index is a cache of the entries, built by the first lookup.
  mutable Slots slots_;
  mutable bool indexed_ = false;
};

}  // namespace kelvaron
