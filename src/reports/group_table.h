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

// The entries in area-file order, and an index from name to the first entry
// with that name (open addressing over entry numbers, at most half full; each
// slot keeps the top bits of the name's hash, so a probe rarely has to look
// at a name that does not match).
struct GroupTable {
  std::vector<GROUPE_REC> entries;  // in area-file order

  void clear() {
    entries.clear();
    slots_.clear();
    indexed_ = 0;
  }

  void reserve(std::size_t n) {
    entries.reserve(n);
    std::size_t capacity = 16;
    while (capacity < 2 * n + 2) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }

  // Appends an entry; a name already in the table keeps its first letter.
  void add(std::string name, char grp) {
    entries.push_back(GROUPE_REC{std::move(name), grp});
    if (2 * (indexed_ + 1) > slots_.size()) rehash(slots_.empty() ? 16 : 2 * slots_.size());
    const std::size_t i = entries.size() - 1;
    const std::size_t h = hash(entries[i].NOM);
    const std::uint32_t tag = tag_of(h);
    std::size_t at = h & (slots_.size() - 1);
    for (; slots_[at].entry != 0; at = (at + 1) & (slots_.size() - 1)) {
      if (slots_[at].tag == tag && entries[slots_[at].entry - 1].NOM == entries[i].NOM) return;
    }
    slots_[at] = Slot{static_cast<std::uint32_t>(i + 1), tag};
    ++indexed_;
  }

  // The letter of the first entry with exactly this name.
  std::optional<char> find(std::string_view name) const {
    if (slots_.empty()) return std::nullopt;
    const std::size_t h = hash(name);
    const std::uint32_t tag = tag_of(h);
    for (std::size_t at = h & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot& slot = slots_[at];
      if (slot.entry == 0) return std::nullopt;
      if (slot.tag == tag && entries[slot.entry - 1].NOM == name) return entries[slot.entry - 1].GRP;
    }
  }

 private:
  struct Slot {
    std::uint32_t entry = 0;  // entry number + 1; 0 = empty
    std::uint32_t tag = 0;
  };

  static std::size_t hash(std::string_view s) { return std::hash<std::string_view>{}(s); }
  static std::uint32_t tag_of(std::size_t h) { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(h) >> 32); }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(capacity, Slot{});
    for (const Slot& s : old) {
      if (s.entry == 0) continue;
      std::size_t at = hash(entries[s.entry - 1].NOM) & (capacity - 1);
      while (slots_[at].entry != 0) at = (at + 1) & (capacity - 1);
      slots_[at] = s;
    }
  }

  std::vector<Slot> slots_;
  std::size_t indexed_ = 0;
};

}  // namespace kelvaron
