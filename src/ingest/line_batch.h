// Lines of a log list taken in batches, so that the lookups of their keys
// overlap their cache misses: a speed measure, kept apart from the rules of
// the log.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// The lines of a log list are taken in batches: the keys come in random
// order, so each line's index slot is fetched some lines ahead of its count,
// and the record that slot names half as far ahead, overlapping the cache
// misses. A batch holds copies of its lines, as the reader reuses its buffer.
class LineBatch {
 public:
  static constexpr std::size_t kSize = 256;

  LineBatch() : lines_(kSize), keys_(kSize), hashes_(kSize) {}

  bool full() const { return n_ == kSize; }
  void add(std::string_view line) { lines_[n_++].assign(line); }

  // Calls handle(line, key, hash) for every line in order, key_of(line)
  // being its key in `file`; empties the batch.
  template <class File, class KeyOf, class Handle>
  void handle(const File& file, KeyOf key_of, Handle handle_line) {
    handle(file, key_of, handle_line, [](std::size_t) {});
  }
  // The same, with what the caller keeps beside each record fetched when
  // the record is: also_fetch(record).
  template <class File, class KeyOf, class Handle, class AlsoFetch>
  void handle(const File& file, KeyOf key_of, Handle handle_line, AlsoFetch also_fetch) {
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n_ + 2 * kAhead; ++i) {
      if (i < n_) {
        keys_[i] = key_of(lines_[i]);
        hashes_[i] = File::key_hash(keys_[i]);
        file.prefetch_slot(hashes_[i]);
      }
      if (i >= kAhead && i - kAhead < n_) {
        const std::size_t record = file.prefetch_match(hashes_[i - kAhead]);
        if (record != SIZE_MAX) also_fetch(record);
      }
      if (i >= 2 * kAhead && i - 2 * kAhead < n_) {
        const std::size_t at = i - 2 * kAhead;
        handle_line(std::string_view(lines_[at]), keys_[at], hashes_[at]);
      }
    }
    n_ = 0;
  }

 private:
  std::vector<std::string> lines_;
  std::vector<std::string_view> keys_;
  std::vector<std::uint64_t> hashes_;
  std::size_t n_ = 0;
};

}  // namespace kelvaron
