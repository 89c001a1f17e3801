#include "history/subject_spellings.h"

#include <xxhash.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/text.h"

namespace kelvaron {

std::vector<std::vector<Spelling>> subject_spellings(HistoryDb& db, const std::vector<bool>& counted) {
  std::vector<std::vector<Spelling>> groups;
  const auto how_many = static_cast<std::size_t>(std::count(counted.begin(), counted.end(), true));
  if (how_many < 2) return groups;
  // The hashes of the texts in upper case, in an open table: most subjects
  // have one spelling and are only hashed; a hash met again marks a
  // possible group, whose texts are then compared.
  std::size_t capacity = 4;
  while (capacity * 2 < how_many * 3) capacity *= 2;
  std::vector<std::uint64_t> slots(capacity);  // 0: free
  std::vector<std::int64_t> first_ids(capacity);
  const auto slot_of = [&](std::uint64_t hash) {
    std::size_t at = static_cast<std::size_t>(hash) & (capacity - 1);
    while (slots[at] != 0 && slots[at] != hash) at = (at + 1) & (capacity - 1);
    return at;
  };
  std::vector<std::pair<std::uint64_t, std::int64_t>> again;
  std::string upper;
  const auto add = [&](std::int64_t id, std::string_view text) {
    upper.assign(text);
    make_ascii_upper(upper);
    const std::uint64_t hash = std::max<std::uint64_t>(XXH3_64bits(upper.data(), upper.size()), 1);
    const std::size_t at = slot_of(hash);
    if (slots[at] == hash) {
      again.emplace_back(hash, id);
    } else {
      slots[at] = hash;
      first_ids[at] = id;
    }
  };
  const auto is_counted = [&counted](std::int64_t id) {
    return id >= 0 && static_cast<std::size_t>(id) < counted.size() && counted[static_cast<std::size_t>(id)];
  };
  Statement one(db, "SELECT subject FROM subjects WHERE id = ?1");
  if (how_many >= counted.size() / 4) {
    // Most of the table: one pass over it costs less than a lookup each.
    Statement all(db, "SELECT id, subject FROM subjects");
    while (all.step()) {
      if (is_counted(all.integer(0))) add(all.integer(0), all.text(1));
    }
  } else {
    for (std::size_t id = 0; id < counted.size(); ++id) {
      if (!counted[id]) continue;
      one.bind(1, static_cast<std::int64_t>(id));
      if (one.step()) add(static_cast<std::int64_t>(id), one.text(0));
      one.reset();
    }
  }
  std::unordered_map<std::uint64_t, std::vector<std::int64_t>> runs;  // hash -> ids
  for (const auto& [hash, id] : again) {
    std::vector<std::int64_t>& run = runs[hash];
    if (run.empty()) run.push_back(first_ids[slot_of(hash)]);
    run.push_back(id);
  }
  // Equal hashes are one subject only when the texts are equal in any case.
  for (auto& [hash, ids] : runs) {
    std::sort(ids.begin(), ids.end());
    std::vector<Spelling> run;
    for (const std::int64_t id : ids) {
      one.bind(1, id);
      run.push_back(Spelling{id, one.step() ? std::string(one.text(0)) : std::string()});
      one.reset();
    }
    while (!run.empty()) {
      const std::string first = run.front().text;
      std::vector<Spelling> same, rest;
      for (Spelling& s : run) (equal_ignoring_ascii_case(s.text, first) ? same : rest).push_back(std::move(s));
      if (same.size() > 1) groups.push_back(std::move(same));
      run = std::move(rest);
    }
  }
  return groups;
}

}  // namespace kelvaron
