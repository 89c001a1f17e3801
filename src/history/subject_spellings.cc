#include "history/subject_spellings.h"

#include <xxhash.h>

#include <algorithm>
#include <string_view>
#include <utility>

#include "platform/text.h"

namespace kelvaron {

namespace {

// A subject read: its id, the hash of its text in upper case, and where
// the text lies among the texts read.
struct Read {
  std::int64_t id;
  std::uint64_t hash;
  std::size_t at, size;
};

}  // namespace

std::vector<std::vector<Spelling>> subject_spellings(HistoryDb& db, const std::vector<bool>& counted) {
  std::vector<std::vector<Spelling>> groups;
  const auto how_many = static_cast<std::size_t>(std::count(counted.begin(), counted.end(), true));
  if (how_many < 2) return groups;
  // The hashes in an open table: most subjects have one spelling and are
  // only hashed; a hash met again marks a possible group, whose texts are
  // then compared.
  std::size_t capacity = 4;
  while (capacity * 2 < how_many * 3) capacity *= 2;
  std::vector<std::uint64_t> slots(capacity);  // 0: free
  std::vector<std::uint32_t> first(capacity);  // of the hash, the subject read first
  const auto slot_of = [&](std::uint64_t hash) {
    std::size_t at = static_cast<std::size_t>(hash) & (capacity - 1);
    while (slots[at] != 0 && slots[at] != hash) at = (at + 1) & (capacity - 1);
    return at;
  };
  std::vector<Read> read;
  read.reserve(how_many);
  std::string texts, upper;
  std::vector<std::uint32_t> again;  // subjects read whose hash was met before
  const auto add = [&](std::int64_t id, std::string_view text) {
    upper.assign(text);
    make_ascii_upper(upper);
    const std::uint64_t hash = std::max<std::uint64_t>(XXH3_64bits(upper.data(), upper.size()), 1);
    const auto index = static_cast<std::uint32_t>(read.size());
    read.push_back(Read{id, hash, texts.size(), text.size()});
    texts.append(text);
    const std::size_t at = slot_of(hash);
    if (slots[at] == hash) {
      again.push_back(index);
    } else {
      slots[at] = hash;
      first[at] = index;
    }
  };
  const auto is_counted = [&counted](std::int64_t id) {
    return id >= 0 && static_cast<std::size_t>(id) < counted.size() && counted[static_cast<std::size_t>(id)];
  };
  if (how_many >= counted.size() / 4) {
    // Most of the table: one pass over it costs less than a lookup each.
    Statement all(db, "SELECT id, subject FROM subjects");
    while (all.step()) {
      if (is_counted(all.integer(0))) add(all.integer(0), all.text(1));
    }
  } else {
    Statement one(db, "SELECT subject FROM subjects WHERE id = ?1");
    for (std::size_t id = 0; id < counted.size(); ++id) {
      if (!counted[id]) continue;
      one.bind(1, static_cast<std::int64_t>(id));
      if (one.step()) add(static_cast<std::int64_t>(id), one.text(0));
      one.reset();
    }
  }
  if (again.empty()) return groups;
  // Every subject of a hash met twice, by hash and id.
  std::vector<std::uint32_t> shared = again;
  for (const std::uint32_t i : again) shared.push_back(first[slot_of(read[i].hash)]);
  std::sort(shared.begin(), shared.end(), [&read](std::uint32_t a, std::uint32_t b) {
    return read[a].hash != read[b].hash ? read[a].hash < read[b].hash : read[a].id < read[b].id;
  });
  shared.erase(std::unique(shared.begin(), shared.end()), shared.end());
  const auto text_of = [&](std::uint32_t i) { return std::string_view(texts).substr(read[i].at, read[i].size); };
  // Equal hashes are one subject only when the texts are equal in any case.
  std::vector<std::uint32_t> run, rest;
  for (std::size_t i = 0; i < shared.size();) {
    std::size_t j = i + 1;
    while (j < shared.size() && read[shared[j]].hash == read[shared[i]].hash) ++j;
    run.assign(shared.begin() + static_cast<std::ptrdiff_t>(i), shared.begin() + static_cast<std::ptrdiff_t>(j));
    while (!run.empty()) {
      std::vector<Spelling> same;
      rest.clear();
      for (const std::uint32_t r : run) {
        if (equal_ignoring_ascii_case(text_of(r), text_of(run.front()))) {
          same.push_back(Spelling{read[r].id, std::string(text_of(r))});
        } else {
          rest.push_back(r);
        }
      }
      if (same.size() > 1) groups.push_back(std::move(same));
      run.swap(rest);
    }
    i = j;
  }
  return groups;
}

}  // namespace kelvaron
