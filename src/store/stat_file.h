// A statistics file held in memory for the whole run: its records in file
// order and an index from key to the first record with that key, so a search
// by key costs O(1) and returns what a scan from record 0 would return.
// The file is written back once, at the end of the run.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "store/records.h"

namespace kelvaron {

template <class Rec>
struct RecordCodec;

template <>
struct RecordCodec<CONF_REC> {
  static CONF_REC decode(const unsigned char* in) { return decode_conf(in); }
  static void encode(const CONF_REC& r, unsigned char* out) { encode_conf(r, out); }
};

template <>
struct RecordCodec<NODE_REC> {
  static NODE_REC decode(const unsigned char* in) { return decode_node(in); }
  static void encode(const NODE_REC& r, unsigned char* out) { encode_node(r, out); }
};

// True when `size` bytes hold a whole number of records.
template <class Rec>
bool whole_records(std::size_t size) {
  return size % Rec::kSize == 0;
}

// Hashes keys as bytes, so an index keyed by std::string can be searched
// with a string_view without building a string.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
};

template <class Rec>
class StatFile {
 public:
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
    std::string out(records_.size() * Rec::kSize, '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    for (std::size_t i = 0; i < records_.size(); ++i) RecordCodec<Rec>::encode(records_[i], p + i * Rec::kSize);
    return out;
  }

  std::size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  const Rec& operator[](std::size_t i) const { return records_[i]; }
  // A record changed in place. Its key must not change.
  Rec& at(std::size_t i) { return records_[i]; }
  const std::vector<Rec>& records() const { return records_; }

  // The first record whose key equals `key`, as a scan from record 0 finds it.
  std::optional<std::size_t> find(std::string_view key) const {
    const auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second;
  }

  // Appends a record at the end of the file and returns its number.
  std::size_t append(const Rec& rec) {
    records_.push_back(rec);
    const std::size_t n = records_.size() - 1;
    index_.try_emplace(rec.key(), n);
    return n;
  }

  // Replaces every record, in a new order (the sort).
  void replace_all(std::vector<Rec> records) {
    records_ = std::move(records);
    rebuild_index();
  }

 private:
  void rebuild_index() {
    index_.clear();
    index_.reserve(records_.size());
    for (std::size_t i = 0; i < records_.size(); ++i) index_.try_emplace(records_[i].key(), i);
  }

  std::vector<Rec> records_;
  std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;
};

using ConfFile = StatFile<CONF_REC>;
using NodeFile = StatFile<NODE_REC>;

}  // namespace kelvaron
