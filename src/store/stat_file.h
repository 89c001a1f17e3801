// A statistics file held in memory for the whole run: its records in file
// order and an index from key to the first record with that key, so a search
// by key costs O(1) and returns what a scan from record 0 would return.
// The file is written back once, at the end of the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/parallel.h"
#include "platform/prefetch.h"
#include "store/key_hash.h"
#include "store/records.h"

namespace kelvaron {

// The names of the statistics files, in the node directory.
inline constexpr const char* kConfsName = "confs.dat";
inline constexpr const char* kNodesName = "nodes.dat";

template <class Rec>
struct RecordCodec;

template <>
struct RecordCodec<AreaRecord> {
  static AreaRecord decode(const unsigned char* in) { return decode_area(in); }
  static void encode(const AreaRecord& r, unsigned char* out) { encode_area(r, out); }
};

template <>
struct RecordCodec<NodeRecord> {
  static NodeRecord decode(const unsigned char* in) { return decode_node(in); }
  static void encode(const NodeRecord& r, unsigned char* out) { encode_node(r, out); }
};

// True when `size` bytes hold a whole number of records.
template <class Rec>
bool whole_records(std::size_t size) {
  return size % Rec::kSize == 0;
}

template <class Rec>
class StatFile {
 public:
  // The records in file order, in huge pages when the file is large.
  using Records = std::vector<Rec, HugePageAllocator<Rec>>;

  StatFile() = default;

  // Decodes a file image; the caller has checked whole_records().
  static StatFile decode(std::string_view bytes) {
    StatFile f;
    const std::size_t n = bytes.size() / Rec::kSize;
    f.records_.reserve(n);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t i = 0; i < n; ++i) f.records_.push_back(RecordCodec<Rec>::decode(p + i * Rec::kSize));
    f.rebuild_index();
    return f;
  }

  std::string encode() const {
    std::string out;
    out.reserve(encoded_size());
    encode_pieces([&out](std::string_view piece) { out.append(piece); });
    return out;
  }

  // Hands the encoded file to `sink` in pieces of whole records, through one
  // buffer of a fixed size. After a reorder() the records are taken in their
  // new order straight from where they stand (each fetched a few ahead), so
  // a sort followed by the write moves no record.
  // Each piece is encoded by the calling thread just before the sink takes
  // it: a helper thread encoding a few pieces ahead cost more processor
  // time than the writes gained on a shared machine.
  template <class Sink>
  void encode_pieces(Sink&& sink) const {
    constexpr std::size_t kPerPiece = 512;
    constexpr std::size_t kAhead = 8;
    const std::size_t total = records_.size();
    const std::size_t* order = pending_order_.empty() ? nullptr : pending_order_.data();
    PieceBuffers buffers;
    make_in_parallel(
        (total + kPerPiece - 1) / kPerPiece, buffers,
        [&](std::size_t piece, std::string& buf) {
          const std::size_t at = piece * kPerPiece;
          const std::size_t n = std::min(kPerPiece, total - at);
          buf.resize(n * Rec::kSize);
          auto* p = reinterpret_cast<unsigned char*>(buf.data());
          for (std::size_t i = 0; i < n; ++i) {
            std::size_t from = at + i;
            if (order != nullptr) {
              if (from + kAhead < total) prefetch_record(order[from + kAhead]);
              from = order[from];
            }
            RecordCodec<Rec>::encode(records_[from], p + i * Rec::kSize);
          }
        },
        [&](std::size_t, std::string& buf) { sink(std::string_view(buf)); }, 1);
  }

  std::size_t encoded_size() const { return records_.size() * Rec::kSize; }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const Rec& operator[](std::size_t i) const {
    settle();
    return records_[i];
  }
  // A record changed in place. Its key must not change.
  Rec& at(std::size_t i) {
    settle();
    changed_ = true;
    return records_[i];
  }
  const Records& records() const {
    settle();
    return records_;
  }

  // The first record whose key equals `key`, as a scan from record 0 finds it.
  std::optional<std::size_t> find(std::string_view key) const { return find(key, key_hash(key)); }
  // The same, for a key whose key_hash() the caller has worked out.
  std::optional<std::size_t> find(std::string_view key, std::uint64_t hash) const {
    settle();
    if (index_stale_) rebuild_index();
    if (slots_.empty()) return std::nullopt;
    for (std::size_t h = slot_index(hash);; h = (h + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[h];
      if (slot == 0) return std::nullopt;
      if (same_tag(slot, hash) && records_[record_of(slot)].key_view() == key) return record_of(slot);
    }
  }

  // The hash the index files a key under.
  static std::uint64_t key_hash(std::string_view key) { return kelvaron::key_hash(key); }

  // Hints for a find(key, hash) soon to come, in two steps some lines
  // apart: first the key's index slot is fetched into the cache, later the
  // record that slot names (the slot is then at hand).
  void prefetch_slot(std::uint64_t hash) const {
    if (!index_stale_ && !slots_.empty()) prefetch(&slots_[slot_index(hash)]);
  }
  // Returns the record it fetched (SIZE_MAX for none), so that the caller
  // can fetch what it keeps beside that record too.
  std::size_t prefetch_match(std::uint64_t hash) const {
    if (index_stale_ || slots_.empty()) return SIZE_MAX;
    // The key's slot is often taken by another key: its own lies a slot or
    // two further on, mostly in the cache line already fetched.
    constexpr int kProbes = 4;
    std::size_t h = slot_index(hash);
    for (int k = 0; k < kProbes; ++k, h = (h + 1) & (slots_.size() - 1)) {
      const std::uint64_t slot = slots_[h];
      if (slot == 0) return SIZE_MAX;
      if (same_tag(slot, hash)) {
        prefetch_record(record_of(slot));
        return record_of(slot);
      }
    }
    return SIZE_MAX;
  }

  // Appends a record at the end of the file and returns its number.
  std::size_t append(const Rec& rec) {
    settle();
    changed_ = true;
    records_.push_back(rec);
    const std::size_t n = records_.size() - 1;
    if (index_stale_) rebuild_index();  // indexes the new record too
    else index_record(n);
    return n;
  }

  // Puts the records in a new order: record i of the result is the record
  // that stood at order[i]. `order` must be a permutation. The records are
  // moved only when next read or changed; writing the file needs no move.
  void reorder(std::vector<std::size_t> order) {
    settle();  // `order` names positions after any earlier reorder
    changed_ = true;
    pending_order_ = std::move(order);
    index_stale_ = true;  // rebuilt by the next search, if any
  }

  // Replaces every record.
  void replace_all(const std::vector<Rec>& records) { adopt(Records(records.begin(), records.end())); }
  void adopt(Records records) {
    records_ = std::move(records);
    pending_order_.clear();
    index_stale_ = true;  // rebuilt by the next search, if any
    changed_ = true;
  }

  // False while the records are those of the last mark_unchanged(): nothing
  // was appended, reordered, replaced or handed out for change since. A
  // file starts as changed.
  bool changed() const { return changed_; }
  void mark_unchanged() { changed_ = false; }

 private:
  // Carries out a pending reorder, in place.
  void settle() const {
    if (pending_order_.empty()) return;
    const std::vector<std::size_t> order = std::move(pending_order_);
    pending_order_.clear();
    // Follow each cycle of the permutation, holding one record aside.
    // The records are read in random order: the one a few steps further
    // along the cycle is fetched while this one is moved.
    constexpr int kAhead = 4;
    std::vector<bool> done(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
      if (done[start] || order[start] == start) continue;
      Rec held = records_[start];
      std::size_t i = start;
      std::size_t ahead = start;
      for (int k = 0; k < kAhead; ++k) ahead = order[ahead];
      while (order[i] != start) {
        prefetch_record(ahead);
        ahead = order[ahead];
        records_[i] = records_[order[i]];
        done[i] = true;
        i = order[i];
      }
      records_[i] = held;
      done[i] = true;
    }
  }

  // The key index: open addressing, at most half full. A slot holds the
  // record number + 1 in its low 32 bits (0 = empty) and the high 32 bits of
  // the key's hash above them, so that a probe reads a record only when the
  // hashes agree. The keys are the records' own bytes: no copy of them.
  using Slots = std::vector<std::uint64_t, HugePageAllocator<std::uint64_t>>;
  static std::uint64_t make_slot(std::size_t record, std::uint64_t hash) {
    return (hash & ~std::uint64_t{0xffffffff}) | (record + 1);
  }
  static std::size_t record_of(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffff) - 1; }
  static bool same_tag(std::uint64_t slot, std::uint64_t hash) { return (slot ^ hash) >> 32 == 0; }
  std::size_t slot_index(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & (slots_.size() - 1); }
  std::size_t slot_of(std::string_view key) const { return slot_index(key_hash(key)); }

  // A hint to the cache: record i is about to be read.
  void prefetch_record(std::size_t i) const {
    const auto* p = reinterpret_cast<const char*>(&records_[i]);
    prefetch(p);
    prefetch(p + sizeof(Rec) - 1);
  }

  // Indexes record i unless an earlier record has its key (the first wins).
  void index_record(std::size_t i) const { index_record(i, key_hash(records_[i].key_view())); }
  void index_record(std::size_t i, std::uint64_t hash) const {
    if (2 * (indexed_ + 1) > slots_.size()) {
      grow(slots_.empty() ? 16 : 2 * slots_.size());
    }
    const std::string_view key = records_[i].key_view();
    std::size_t h = slot_index(hash);
    for (; slots_[h] != 0; h = (h + 1) & (slots_.size() - 1)) {
      if (same_tag(slots_[h], hash) && records_[record_of(slots_[h])].key_view() == key) return;
    }
    slots_[h] = make_slot(i, hash);
    ++indexed_;
  }

  void grow(std::size_t capacity) const {
    Slots old = std::move(slots_);
    slots_.assign(capacity, 0);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t h = slot_of(records_[record_of(slot)].key_view());
      while (slots_[h] != 0) h = (h + 1) & (slots_.size() - 1);
      slots_[h] = slot;
    }
  }

  void rebuild_index() const {
    index_stale_ = false;
    slots_.clear();
    indexed_ = 0;
    std::size_t capacity = 16;
    while (capacity < 2 * records_.size() + 2) capacity *= 2;
    slots_.assign(capacity, 0);
    // The slots are taken in random order: the slot of the record a few
    // further on is fetched while this one is placed.
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kAhead];
    const std::size_t n = records_.size();
    for (std::size_t i = 0; i < std::min(n, kAhead); ++i) hashes[i] = key_hash(records_[i].key_view());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < n) {
        const std::uint64_t next = key_hash(records_[i + kAhead].key_view());
        prefetch(&slots_[slot_index(next)]);
        hashes[i % kAhead] = next;
      }
      index_record(i, hash);
    }
  }

  // The records, and the order they take once a pending reorder is carried
  // out (empty when none is); both change under const access only there.
  mutable Records records_;
  mutable std::vector<std::size_t> pending_order_;
  // The index is a cache of the records: rebuilt on demand after the
  // records were reordered (a sort is usually the run's last step).
  mutable Slots slots_;
  mutable std::size_t indexed_ = 0;
  mutable bool index_stale_ = false;
  // A file made in memory is new until it is marked as the bytes of a file.
  bool changed_ = true;
};

using AreaStatsFile = StatFile<AreaRecord>;
using NodeStatsFile = StatFile<NodeRecord>;

}  // namespace kelvaron
