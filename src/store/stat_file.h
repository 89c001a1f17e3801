// A statistics file held in memory for the whole run: its records in file
// order, as the file's bytes, and an index from key to the first record with
// that key, so a search by key costs O(1) and returns what a scan from
// record 0 would return.
// The file is written back once, at the end of the run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/huge_pages.h"
#include "platform/parallel.h"
#include "platform/prefetch.h"
#include "store/key_hash.h"
#include "store/record_view.h"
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

// The records are kept as the file's bytes, one after the other: a search
// compares the key bytes where they lie, a count adds into the counters in
// place, and writing the file back copies bytes. Readers take a view of a
// record's fields (view()), or a decoded copy of it (operator[]).
template <class Rec>
class StatFile {
 public:
  static constexpr std::size_t kSize = Rec::kSize;
  // The records' bytes in file order, in small pages (faulted in ahead on
  // several threads by the run that reads them).
  using Bytes = std::vector<unsigned char, UninitializedSmallPageAllocator<unsigned char>>;
  using View = RecordView<Rec>;
  using Change = RecordChange<Rec>;

  StatFile() = default;

  // Takes a file image; the caller has checked whole_records().
  static StatFile decode(std::string_view bytes) {
    StatFile f;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    f.bytes_.assign(p, p + bytes.size() / kSize * kSize);
    f.rebuild_index();
    return f;
  }

  std::string encode() const {
    std::string out;
    out.reserve(encoded_size());
    encode_pieces([&out](std::string_view piece) { out.append(piece); });
    return out;
  }

  // Hands the file to `sink` in pieces of whole records. In file order the
  // pieces are the records' own bytes; after a reorder() the records are
  // copied in their new order straight from where they stand (each fetched
  // a few ahead) into one buffer of a fixed size, so a sort followed by the
  // write moves no record.
  template <class Sink>
  void encode_pieces(Sink&& sink) const {
    constexpr std::size_t kPerPiece = 512;
    constexpr std::size_t kAhead = 8;
    const std::size_t total = size();
    if (pending_order_.empty()) {
      for (std::size_t at = 0; at < total; at += kPerPiece) {
        const std::size_t n = std::min(kPerPiece, total - at);
        sink(std::string_view(reinterpret_cast<const char*>(record_bytes(at)), n * kSize));
      }
      return;
    }
    const std::size_t* order = pending_order_.data();
    PieceBuffers buffers;
    make_in_parallel(
        (total + kPerPiece - 1) / kPerPiece, buffers,
        [&](std::size_t piece, std::string& buf) {
          const std::size_t at = piece * kPerPiece;
          const std::size_t n = std::min(kPerPiece, total - at);
          buf.resize(n * kSize);
          auto* p = reinterpret_cast<unsigned char*>(buf.data());
          for (std::size_t i = 0; i < n; ++i) {
            const std::size_t from = at + i;
            if (from + kAhead < total) prefetch_record(order[from + kAhead]);
            std::memcpy(p + i * kSize, record_bytes(order[from]), kSize);
          }
        },
        [&](std::size_t, std::string& buf) { sink(std::string_view(buf)); }, 1);
  }

  std::size_t encoded_size() const { return bytes_.size(); }

  std::size_t size() const { return bytes_.size() / kSize; }
  bool empty() const { return bytes_.empty(); }
  // A decoded copy of record i.
  Rec operator[](std::size_t i) const { return RecordCodec<Rec>::decode(view(i).bytes()); }
  // The fields of record i where they lie; valid until the file changes its
  // size or order.
  View view(std::size_t i) const {
    settle();
    return View(record_bytes(i));
  }
  // The key of record i (same validity as view()).
  std::string_view key(std::size_t i) const { return view(i).key(); }
  // Decoded copies of every record, in order.
  std::vector<Rec> records() const {
    settle();
    std::vector<Rec> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back(RecordCodec<Rec>::decode(record_bytes(i)));
    return out;
  }
  // Record i, to be changed in place. Its key must not change.
  Change at(std::size_t i) {
    settle();
    changed_ = true;
    return Change(record_bytes(i));
  }
  // Replaces record i; its key must stay the same.
  void set(std::size_t i, const Rec& rec) {
    settle();
    changed_ = true;
    RecordCodec<Rec>::encode(rec, record_bytes(i));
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
      if (same_tag(slot, hash) && key_at(record_of(slot)) == key) return record_of(slot);
    }
  }

  // Room for the key index made ahead of the first search, say on several
  // threads while the file is read: index_slots(n) slots, all zero. The
  // first search builds the index there when the file then has n records,
  // and drops the room otherwise.
  using IndexRoom = std::vector<std::uint64_t, UninitializedSmallPageAllocator<std::uint64_t>>;
  static std::size_t index_slots(std::size_t records) {
    std::size_t capacity = 16;
    while (capacity < 2 * records + 2) capacity *= 2;
    return capacity;
  }
  void keep_index_room(IndexRoom cleared) { index_room_ = std::move(cleared); }
  // Builds the index now rather than at the first search (on a thread of
  // its own, say, while another file is read).
  void index_now() const {
    settle();
    if (index_stale_) rebuild_index();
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
    const std::size_t n = size();
    if (room_held_ && !room_left_ && bytes_.size() + kSize > bytes_.capacity()) leave_held_room();
    bytes_.resize(bytes_.size() + kSize);
    RecordCodec<Rec>::encode(rec, record_bytes(n));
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
  void replace_all(const std::vector<Rec>& records) {
    Bytes bytes(records.size() * kSize);
    for (std::size_t i = 0; i < records.size(); ++i) RecordCodec<Rec>::encode(records[i], bytes.data() + i * kSize);
    adopt(std::move(bytes));
  }
  // Takes the bytes of whole records as the file's records.
  void adopt(Bytes bytes) {
    bytes_ = std::move(bytes);
    pending_order_.clear();
    index_stale_ = true;  // rebuilt by the next search, if any
    changed_ = true;
  }

  // Carries out a pending reorder now, so that the records can then be
  // read on several threads at once.
  void settle() const {
    if (!pending_order_.empty()) carry_out_order();
  }

  // The records' bytes where they lie now, kept there for readers on other
  // threads until release_room(): an append that needs more room copies
  // the records into new room and keeps the held one as it is. The keys
  // there stay the records' keys (a key never changes); their other bytes
  // may fall behind. Meanwhile the file is only appended to and changed in
  // place.
  const unsigned char* hold_room() {
    room_held_ = true;
    return bytes_.data();
  }
  void release_room() {
    room_held_ = room_left_ = false;
    left_room_ = Bytes();
  }

  // False while the records are those of the last mark_unchanged(): nothing
  // was appended, reordered, replaced or handed out for change since. A
  // file starts as changed.
  bool changed() const { return changed_; }
  void mark_unchanged() { changed_ = false; }

 private:
  void carry_out_order() const {
    const std::vector<std::size_t> order = std::move(pending_order_);
    pending_order_.clear();
    // Follow each cycle of the permutation, holding one record aside.
    // The records are read in random order: the one a few steps further
    // along the cycle is fetched while this one is moved.
    constexpr int kAhead = 4;
    unsigned char held[kSize];
    std::vector<bool> done(order.size(), false);
    for (std::size_t start = 0; start < order.size(); ++start) {
      if (done[start] || order[start] == start) continue;
      std::memcpy(held, record_bytes(start), kSize);
      std::size_t i = start;
      std::size_t ahead = start;
      for (int k = 0; k < kAhead; ++k) ahead = order[ahead];
      while (order[i] != start) {
        prefetch_record(ahead);
        ahead = order[ahead];
        std::memcpy(record_bytes(i), record_bytes(order[i]), kSize);
        done[i] = true;
        i = order[i];
      }
      std::memcpy(record_bytes(i), held, kSize);
      done[i] = true;
    }
  }

  void leave_held_room() {
    Bytes larger;
    larger.reserve(2 * bytes_.capacity() + kSize);
    larger.assign(bytes_.begin(), bytes_.end());
    left_room_ = std::exchange(bytes_, std::move(larger));
    room_left_ = true;
  }

  unsigned char* record_bytes(std::size_t i) const { return bytes_.data() + i * kSize; }
  std::string_view key_at(std::size_t i) const { return View(record_bytes(i)).key(); }

  // The key index: open addressing, at most half full. A slot holds the
  // record number + 1 in its low 32 bits (0 = empty) and the high 32 bits of
  // the key's hash above them, so that a probe reads a record only when the
  // hashes agree. The keys are the records' own bytes: no copy of them.
  using Slots = IndexRoom;
  static std::uint64_t make_slot(std::size_t record, std::uint64_t hash) {
    return (hash & ~std::uint64_t{0xffffffff}) | (record + 1);
  }
  static std::size_t record_of(std::uint64_t slot) { return static_cast<std::size_t>(slot & 0xffffffff) - 1; }
  static bool same_tag(std::uint64_t slot, std::uint64_t hash) { return (slot ^ hash) >> 32 == 0; }
  std::size_t slot_index(std::uint64_t hash) const { return static_cast<std::size_t>(hash) & (slots_.size() - 1); }
  std::size_t slot_of(std::string_view key) const { return slot_index(key_hash(key)); }

  // A hint to the cache: record i is about to be read. Records lie one
  // after the other, not on cache line bounds: one may touch three lines.
  void prefetch_record(std::size_t i) const {
    const auto* p = reinterpret_cast<const char*>(record_bytes(i));
    prefetch(p);
    prefetch(p + kSize / 2);
    prefetch(p + kSize - 1);
  }

  // Indexes record i unless an earlier record has its key (the first wins).
  void index_record(std::size_t i) const { index_record(i, key_hash(key_at(i))); }
  void index_record(std::size_t i, std::uint64_t hash) const {
    if (2 * (indexed_ + 1) > slots_.size()) {
      grow(slots_.empty() ? 16 : 2 * slots_.size());
    }
    const std::string_view key = key_at(i);
    std::size_t h = slot_index(hash);
    for (; slots_[h] != 0; h = (h + 1) & (slots_.size() - 1)) {
      if (same_tag(slots_[h], hash) && key_at(record_of(slots_[h])) == key) return;
    }
    slots_[h] = make_slot(i, hash);
    ++indexed_;
  }

  void grow(std::size_t capacity) const {
    Slots old = std::move(slots_);
    slots_.assign(capacity, 0);
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t h = slot_of(key_at(record_of(slot)));
      while (slots_[h] != 0) h = (h + 1) & (slots_.size() - 1);
      slots_[h] = slot;
    }
  }

  void rebuild_index() const {
    index_stale_ = false;
    indexed_ = 0;
    const std::size_t n = size();
    const std::size_t capacity = index_slots(n);
    if (index_room_.size() == capacity) {
      slots_ = std::move(index_room_);
    } else {
      slots_.clear();
      slots_.assign(capacity, 0);
    }
    index_room_ = IndexRoom();
    // The slots are taken in random order: the slot of the record a few
    // further on is fetched while this one is placed.
    constexpr std::size_t kAhead = 8;
    std::uint64_t hashes[kAhead];
    for (std::size_t i = 0; i < std::min(n, kAhead); ++i) hashes[i] = key_hash(key_at(i));
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t hash = hashes[i % kAhead];
      if (i + kAhead < n) {
        const std::uint64_t next = key_hash(key_at(i + kAhead));
        prefetch(&slots_[slot_index(next)]);
        hashes[i % kAhead] = next;
      }
      index_record(i, hash);
    }
  }

  // The records' bytes, and the order they take once a pending reorder is
  // carried out (empty when none is); both change under const access only
  // there.
  mutable Bytes bytes_;
  mutable std::vector<std::size_t> pending_order_;
  // The index is a cache of the records: rebuilt on demand after the
  // records were reordered (a sort is usually the run's last step).
  mutable Slots slots_;
  mutable IndexRoom index_room_;  // see keep_index_room()
  mutable std::size_t indexed_ = 0;
  mutable bool index_stale_ = false;
  // A file made in memory is new until it is marked as the bytes of a file.
  bool changed_ = true;
  // The room held by hold_room(), once the records left it.
  bool room_held_ = false;
  bool room_left_ = false;
  Bytes left_room_;
};

using AreaStatsFile = StatFile<AreaRecord>;
using NodeStatsFile = StatFile<NodeRecord>;

}  // namespace kelvaron
