#include "import/bases_count.h"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "import/bases_content.h"
#include "platform/huge_pages.h"
#include "platform/clock.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

// Sums verdicts into a day's figures: areas and nodes in the order they
// first come.
class DayTally {
 public:
  explicit DayTally(CountedDay& day) : day_(day) {
    for (std::size_t i = 0; i < day.figures.areas.size(); ++i) areas_[day.figures.areas[i].name] = i;
    for (std::size_t i = 0; i < day.figures.nodes.size(); ++i) nodes_[day.figures.nodes[i].address] = i;
  }

  void add(const MessageVerdict& v) {
    if (v.count == MessageCount::nothing) return;
    ++day_.messages;
    DayArea& area = area_named(v.area);
    if (v.count == MessageCount::duplicate) {
      ++area.dupes;
      if (!v.link.empty()) ++node_at(v.link).dupes;
      return;
    }
    ++area.msgs;
    if (v.count == MessageCount::received && !v.link.empty()) ++node_at(v.link).received;
    for (const std::string& to : v.sent_to) ++node_at(to).sent;
  }

 private:
  DayArea& area_named(const std::string& tag) {
    // A base's messages come one after the other: mostly the area of the
    // message before.
    if (last_area_ < day_.figures.areas.size() && tag == last_tag_) return day_.figures.areas[last_area_];
    const std::string name = tag.substr(0, kLogAreaName);
    const auto [it, added] = areas_.try_emplace(name, day_.figures.areas.size());
    if (added) day_.figures.areas.push_back(DayArea{name, 0, 0});
    last_tag_ = tag;
    last_area_ = it->second;
    return day_.figures.areas[it->second];
  }
  DayNode& node_at(const std::string& address) {
    const std::string text = address.substr(0, kLogNodeAddress);
    const auto [it, added] = nodes_.try_emplace(text, day_.figures.nodes.size());
    if (added) day_.figures.nodes.push_back(DayNode{text, 0, 0, 0});
    return day_.figures.nodes[it->second];
  }

  CountedDay& day_;
  std::unordered_map<std::string, std::size_t> areas_;
  std::unordered_map<std::string, std::size_t> nodes_;
  std::string last_tag_;  // the tag area_named was last asked for, and its area
  std::size_t last_area_ = static_cast<std::size_t>(-1);
};

// The day (YYYYMMDD) of a stamp YYYYMMDDHHMMSS.
int day_of(std::uint64_t stamp) { return static_cast<int>(stamp / 1000000); }

// A message judged, kept until the base's pass tells whether it counts.
struct Judged {
  MessageVerdict verdict;
  std::optional<PostedMessage> posted;
  int day = 0;  // the day it counts for; 0 for the import's
  LastCounted as_last;
  std::uint64_t earlier_key = 0;  // its key under the hash of the last counted message's, when that is another
};

// When a message came: its arrival where the base keeps it, else its date
// written.
std::uint64_t moment_of(const LastCounted& m) { return m.arrived != 0 ? m.arrived : m.written; }

// Of a base read again from its start, the messages not counted before:
// those after the one counted last, but none whose key the state keeps;
// when that one is no longer there, those whose key it does not keep and
// that are not older than the oldest it keeps; with no keys kept, those
// newer than the one counted last (by arrival where both have one, else by
// date written).
std::vector<Judged> not_counted_yet(std::vector<Judged> all, const BaseState& old) {
  const LastCounted& last = old.last;
  std::unordered_set<std::uint64_t> kept;
  std::uint64_t oldest = UINT64_MAX;
  for (const CountedKeys& k : old.recent) {
    kept.insert(k.keys.begin(), k.keys.end());
    if (!k.keys.empty()) oldest = std::min(oldest, k.oldest);
  }
  const auto counted = [&kept](const Judged& j) { return kept.count(j.as_last.key) != 0; };
  const auto is_last = [&last](const Judged& j) {
    return last.key != 0 && (last.key_hash == DigestHash::xxh3 ? j.as_last.key : j.earlier_key) == last.key;
  };
  std::size_t from = all.size();
  while (from > 0 && !is_last(all[from - 1])) --from;
  if (from > 0) {
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(from));
    std::erase_if(all, counted);
    return all;
  }
  std::vector<Judged> out;
  for (Judged& j : all) {
    const LastCounted& m = j.as_last;
    bool fresh = false;
    if (!kept.empty()) {
      fresh = !counted(j) && moment_of(m) >= oldest;
    } else {
      fresh = last.arrived != 0 && m.arrived != 0 ? m.arrived > last.arrived : m.written > last.written;
    }
    if (fresh) out.push_back(std::move(j));
  }
  return out;
}

// Of the messages read on from a base's mark, those whose key the state
// does not keep: an echo base holds a message once, and one it kept comes
// again when a newer copy of the base is put back after an older one (read
// on from the older one's end).
std::vector<Judged> not_counted_before(std::vector<Judged> read, const BaseState& old) {
  std::unordered_set<std::uint64_t> kept;
  for (const CountedKeys& k : old.recent) kept.insert(k.keys.begin(), k.keys.end());
  std::erase_if(read, [&kept](const Judged& j) { return kept.count(j.as_last.key) != 0; });
  return read;
}

// The keys a base's state keeps after this import: those of the days it
// kept that are still recent, and those of the messages counted now, each
// by the day it counts for.
std::vector<CountedKeys> recent_keys(const BaseState* old, const std::vector<Judged>& counted, int day) {
  if (day == 0) return {};
  const long today = days_from_civil(day / 10000, day / 100 % 100, day % 100);
  const auto recent = [today](int d) {
    return d > 0 && days_from_civil(d / 10000, d / 100 % 100, d % 100) > today - kKeptKeyDays;
  };
  std::map<int, CountedKeys> by_day;
  if (old != nullptr) {
    for (const CountedKeys& k : old->recent) {
      if (recent(k.day)) by_day.emplace(k.day, k);
    }
  }
  for (const Judged& j : counted) {
    const int d = j.day == 0 ? day : j.day;
    if (!recent(d)) continue;
    CountedKeys& k = by_day.try_emplace(d, CountedKeys{d, UINT64_MAX, {}}).first->second;
    k.keys.push_back(j.as_last.key);
    k.oldest = std::min(k.oldest, moment_of(j.as_last));
  }
  std::vector<CountedKeys> out;
  for (auto& [d, k] : by_day) out.push_back(std::move(k));
  return out;
}

// A base read: its state after this import, and its messages not counted
// before.
struct BaseRead {
  BaseState now;
  std::vector<Judged> read;
  std::string lines;  // of `now` in the state's text
};

// Bases read as one piece of the work: enough that handing a piece on costs
// little beside reading it, few enough that the pieces held at once (two per
// thread) stay small.
constexpr std::size_t kBasesPerPiece = 64;

}  // namespace

void add_verdict(CountedDay& day, const MessageVerdict& verdict) { DayTally(day).add(verdict); }

KnownBases::KnownBases(const BasesState& state) : in_order_(state.bases) {
  std::size_t size = 16;
  while (size < 2 * state.bases.size()) size *= 2;
  slots_.assign(size, 0);
  for (std::size_t i = 0; i < state.bases.size(); ++i) {
    const BaseState& b = state.bases[i];
    const std::size_t slot = slot_of(b.kind, b.path);
    if (slots_[slot] != 0) {
      twice_ = true;  // the first keeps its slot
    } else {
      slots_[slot] = static_cast<std::uint32_t>(i + 1);
    }
    newest_arrival_ = std::max(newest_arrival_, b.last.arrived);
  }
}

// The slot that holds that kind and path, or the empty one where it would go.
std::size_t KnownBases::slot_of(BaseKind kind, std::string_view path) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = (std::hash<std::string_view>()(path) ^ static_cast<std::size_t>(kind)) & mask;;
       slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const BaseState& b = in_order_[held - 1];
    if (b.kind == kind && b.path == path) return slot;
  }
}

const BaseState* KnownBases::find(BaseKind kind, std::string_view path, std::size_t at) const {
  // With every kind and path there once, the one at `at` is the first.
  if (!twice_ && at < in_order_.size() && in_order_[at].kind == kind && in_order_[at].path == path) {
    return &in_order_[at];
  }
  const std::uint32_t held = slots_[slot_of(kind, path)];
  return held == 0 ? nullptr : &in_order_[held - 1];
}

BasesCount count_bases(const BaseSetup& setup, const NodeAddresses& node_given, const std::optional<BasesState>& before,
                       const BaseReader& reader, const CountRules& rules, const KnownBases* known) {
  BasesCount out;
  NodeAddresses node = node_given;
  index_links(node);
  // The echo areas by their names in upper case, for the messages of bad
  // and duplicate areas only: made when the first of them is judged.
  std::unordered_map<std::string, std::string_view> tags;  // upper case -> as configured
  std::once_flag tags_made;
  const auto area_of_tag = [&tags, &tags_made, &setup](std::string_view tag) -> std::optional<std::string> {
    std::call_once(tags_made, [&tags, &setup] {
      tags.reserve(setup.areas.size());
      for (const BaseArea& a : setup.areas) {
        if (a.role == BaseRole::echo) tags.try_emplace(ascii_upper(a.tag), a.tag);
      }
    });
    const auto it = tags.find(ascii_upper(std::string(tag)));
    if (it == tags.end()) return std::nullopt;
    return std::string(it->second);
  };
  const bool backfill = !before && rules.backfill_before != 0;
  const bool counts = before || rules.first_counts || backfill;
  DayTally today(out.day);
  std::map<int, DayTally> earlier;
  std::optional<KnownBases> made;
  if (before && known == nullptr) known = &made.emplace(*before);
  // The newest arrival the last import read: a base it did not know (an
  // area added since, or added again) counts what arrived after it.
  const std::uint64_t newest_arrival = known != nullptr ? known->newest_arrival() : 0;

  // The bases are read and their messages judged on the machine's cores,
  // some bases to a piece; the pieces are summed in the areas' order, so
  // the figures, the content and the state are those of one thread.
  const auto read_one = [&](std::size_t area, BaseRead& into, BaseFolder& folder) {
    const BaseArea& base = setup.areas[area];
    const BaseState* old = known != nullptr ? known->find(base.kind, base.path, area) : nullptr;
    into.now = BaseState{base.kind, base.path, {}, old ? old->last : LastCounted{}, {}};
    into.read.clear();
    BaseState& now = into.now;
    std::vector<Judged>& read = into.read;
    const bool earlier_key = old != nullptr && old->last.key_hash != DigestHash::xxh3;
    const BasePass pass = reader(base, old ? std::optional<BaseMark>(old->mark) : std::nullopt,
                                 [&](const BaseMessage& m) {
      Judged j;
      j.as_last = LastCounted{message_key(m), stamp_of(m.arrived), stamp_of(m.written)};
      if (earlier_key) j.earlier_key = message_key(m, old->last.key_hash);
      now.last = j.as_last;
      if (!counts) return;
      j.verdict = judge_message(m, base, node, area_of_tag);
      if (rules.content &&
          (j.verdict.count == MessageCount::received || j.verdict.count == MessageCount::written_here)) {
        j.posted = posted_message(m, j.verdict.area);
      }
      if (backfill) {
        const std::uint64_t when = j.as_last.arrived != 0 ? j.as_last.arrived : j.as_last.written;
        const int d = day_of(when);
        if (d != 0 && d < rules.backfill_before) j.day = d;
      }
      read.push_back(std::move(j));
    }, folder);
    now.mark = pass.mark;
    if (pass.from_start && old != nullptr && (old->last.key != 0 || !old->recent.empty())) {
      read = not_counted_yet(std::move(read), *old);
    } else if (old != nullptr && base.role == BaseRole::echo && !old->recent.empty() && !read.empty()) {
      read = not_counted_before(std::move(read), *old);
    }
    if (old == nullptr && before && newest_arrival != 0) {
      std::erase_if(read, [newest_arrival](const Judged& j) {
        return j.as_last.arrived != 0 && j.as_last.arrived <= newest_arrival;
      });
    }
    now.recent = recent_keys(old, read, rules.day);
    into.lines.clear();
    append_base_lines(into.lines, now);
  };
  const auto sum_one = [&](BaseRead& done) {
    for (Judged& j : done.read) {
      if (j.day == 0) {
        today.add(j.verdict);
        if (j.posted) out.day.posted.push_back(std::move(*j.posted));
        continue;
      }
      CountedDay& d = out.earlier[j.day];
      earlier.try_emplace(j.day, d).first->second.add(j.verdict);
      if (j.posted) d.posted.push_back(std::move(*j.posted));
    }
    out.state_lines += done.lines;
    out.state.bases.push_back(std::move(done.now));
  };
  const std::size_t bases = setup.areas.size();
  const std::size_t pieces = (bases + kBasesPerPiece - 1) / kBasesPerPiece;
  out.state.bases.reserve(bases);
  advise_huge_pages(out.state.bases.data(), out.state.bases.capacity() * sizeof(BaseState));
  std::vector<std::vector<BaseRead>> buffers;
  make_in_parallel<std::vector<BaseRead>>(
      pieces, buffers,
      [&](std::size_t p, std::vector<BaseRead>& piece) {
        const std::size_t first = p * kBasesPerPiece;
        const std::size_t n = std::min(kBasesPerPiece, bases - first);
        piece.resize(n);
        BaseFolder folder;
        for (std::size_t i = 0; i < n; ++i) read_one(first + i, piece[i], folder);
      },
      [&](std::size_t p, std::vector<BaseRead>& piece) {
        if (p == 0) {
          // The state's text reserved once, guessed from the first piece: a
          // hub's grown by doubling would be copied over and over. Huge
          // pages for what it will likely hold, not the margin.
          std::size_t first = 0;
          for (const BaseRead& done : piece) first += done.lines.size();
          const std::size_t likely = std::max(first / std::max<std::size_t>(piece.size(), 1), std::size_t{128}) * bases;
          out.state_lines.reserve(likely + likely / 4);
          advise_huge_pages(out.state_lines.data(), likely);
        }
        for (BaseRead& done : piece) sum_one(done);
      });
  return out;
}

}  // namespace kelvaron
