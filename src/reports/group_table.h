// The table of area names and group letters read from the tosser's area file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

struct GROUPE_REC {
  std::string NOM;  // area name, trailing spaces removed, at most 50 characters
  char GRP = '?';   // group letter
};

// The entries in area-file order, and an index from name to the letter of
// the first entry with that name. The index is laid out for a hub's tens of
// thousands of lookups per report: open addressing (at most half full) over
// 8-byte slots holding the top bits of the name's hash and the offset of a
// packed copy [length (2 bytes), letter, name bytes] in one buffer, so a lookup
// touches one slot and one packed name.
struct GroupTable {
  std::vector<GROUPE_REC> entries;  // in area-file order

  void clear() {
    entries.clear();
    slots_.clear();
    packed_.clear();
    indexed_ = 0;
  }

  void reserve(std::size_t n) {
    entries.reserve(n);
    packed_.reserve(n * 24);
    std::size_t capacity = 16;
    while (capacity < 2 * n + 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // Appends an entry; a name already in the table keeps its first letter.
  void add(std::string name, char grp) {
    entries.push_back(GROUPE_REC{std::move(name), grp});
    const std::string& nom = entries.back().NOM;
    if (2 * (indexed_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::size_t h = hash(nom);
    std::size_t at = h & (slots_.size() - 1);
    for (; slots_[at] != 0; at = (at + 1) & (slots_.size() - 1)) {
      if (matches(slots_[at], tag_of(h), nom)) return;
    }
    const auto offset = static_cast<std::uint64_t>(packed_.size());
    packed_.push_back(static_cast<char>(nom.size() & 0xff));
    packed_.push_back(static_cast<char>((nom.size() >> 8) & 0xff));
    packed_.push_back(grp);
    packed_.append(nom);
    slots_[at] = tag_of(h) << 32 | (offset + 1);
    ++indexed_;
  }

  // The letters of many names at once ('?' for a name not in the table),
  // as find() gives them one by one. The names are looked up in the order
  // of their slots, so that on a hub the table is walked front to back
  // instead of at random (random probes into a table of this size cost a
  // cache and a page-table miss each).
  std::vector<char> find_all(const std::vector<std::string_view>& names) const {
    std::vector<char> out(names.size(), '?');
    if (slots_.empty() || names.empty()) return out;
    struct Probe {
      std::size_t hash;
      std::size_t name;
    };
    const std::size_t mask = slots_.size() - 1;
    // Ordered by the slots' top bits with one counting pass: close enough to
    // slot order for the walk to stay local, and linear in time.
    std::size_t shift = 0;
    while ((mask >> shift) >= (std::size_t{1} << 16)) ++shift;
    std::vector<std::size_t> start(((mask >> shift) + 2), 0);
    std::vector<std::size_t> hashes(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      hashes[i] = hash(names[i]);
      ++start[((hashes[i] & mask) >> shift) + 1];
    }
    for (std::size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
    std::vector<Probe> probes(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) probes[start[(hashes[i] & mask) >> shift]++] = Probe{hashes[i], i};
    for (const Probe& p : probes) {
      for (std::size_t at = p.hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = slots_[at];
        if (slot == 0) break;
        if (matches(slot, tag_of(p.hash), names[p.name])) {
          out[p.name] = packed_[offset_of(slot) + 2];
          break;
        }
      }
    }
    return out;
  }

  // Lays the packed names out in the order of their slots, so that find_all
  // reads them front to back too. Call once the table is filled.
  void compact() {
    std::string packed;
    packed.reserve(packed_.size());
    for (std::uint64_t& slot : slots_) {
      if (slot == 0) continue;
      const std::size_t at = offset_of(slot);
      const std::size_t size = 3 + packed_length(at);
      const auto offset = static_cast<std::uint64_t>(packed.size());
      packed.append(packed_, at, size);
      slot = (slot >> 32) << 32 | (offset + 1);
    }
    packed_ = std::move(packed);
  }

  // The letter of the first entry with exactly this name.
  std::optional<char> find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t h = hash(name);
    for (std::size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return std::nullopt;
      if (matches(slot, tag_of(h), name)) return packed_[offset_of(slot) + 2];
    }
  }

 private:
  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  static std::uint64_t tag_of(std::size_t h) { return static_cast<std::uint64_t>(h) >> 32; }
  static std::size_t offset_of(std::uint64_t slot) { return static_cast<std::size_t>((slot & 0xffffffffULL) - 1); }

  bool matches(std::uint64_t slot, std::uint64_t tag, std::string_view name) const {
    if (slot >> 32 != tag) return false;
    const std::size_t at = offset_of(slot);
    const std::size_t len = packed_length(at);
    return len == name.size() && std::string_view(packed_).substr(at + 3, len) == name;
  }

  std::size_t packed_length(std::size_t at) const {
    return static_cast<std::size_t>(static_cast<unsigned char>(packed_[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(packed_[at + 1])) << 8;
  }

  void rehash(std::size_t capacity) {
    std::vector<std::uint64_t> old = std::move(slots_);
    slots_.assign(capacity, 0);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      const std::size_t at0 = offset_of(slot);
      std::size_t at = hash(std::string_view(packed_).substr(at0 + 3, packed_length(at0))) & (capacity - 1);
      while (slots_[at] != 0) at = (at + 1) & (capacity - 1);
      slots_[at] = slot;
    }
  }

  std::vector<std::uint64_t> slots_;
  std::string packed_;
  std::size_t indexed_ = 0;
};

}  // namespace kelvaron
