/*
 * Answers ranking and hour-of-week questions from the history's content rows over a window of
 * days, for one or several choices of areas at once. The rows are read in a single scan, and each
 * is added to the sums of every choice that counts its area. Rankings are then cut down on counts
 * alone, and names are looked up just for the keys that can still make the list. Subjects take one
 * more step before ranking, in which different spellings are folded together. A history without
 * content tables gives empty results, still one per choice, which the single-choice functions rely
 * on when they take the first element.
 */
#include "history/content_query.h"

#include <algorithm>
#include <unordered_map>

#include "history/content_day_rows.h"
#include "history/days.h"
#include "history/subject_spellings.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "store/order.h"

namespace kelvaron {

namespace {

// Which choices of areas a row of an area counts for.
class ChoiceIndex {
 public:
  // An empty list of names means every area. Named areas are resolved to ids once here, so an
  // unknown name throws before any row is read.
  ChoiceIndex(HistoryDb& db, const ContentChoices& c) : count_(c.choices.size()) {
    for (std::size_t i = 0; i < c.choices.size(); ++i) {
      if (c.choices[i].empty()) {
        everything_.push_back(i);
        continue;
      }
      for (const std::int64_t id : area_ids_of(db, c.choices[i], c.match)) {
        std::vector<std::size_t>& of = by_area_[id];
        // Two names of one choice can lead to the same area, for example when a name is repeated
        // or differs only in case under any_case. Without this check the area's messages would
        // count twice.
        if (std::find(of.begin(), of.end(), i) == of.end()) of.push_back(i);
      }
    }
  }
  std::size_t size() const { return count_; }
  // True for a choice of every area.
  bool everything(std::size_t i) const { return std::find(everything_.begin(), everything_.end(), i) != everything_.end(); }

  // Calls `f(choice)` for every choice that counts area `area`.
  template <class F>
  void each(std::int64_t area, F f) const {
    for (const std::size_t i : everything_) f(i);
    // With no named areas at all, the hash lookup is spared for each row.
    if (by_area_.empty()) return;
    const auto at = by_area_.find(area);
    if (at == by_area_.end()) return;
    for (const std::size_t i : at->second) f(i);
  }

 private:
  std::size_t count_;
  // Positions in ContentChoices::choices, as are the values of by_area_; callers use them to index
  // their results.
  std::vector<std::size_t> everything_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> by_area_;
};

struct Sums {
  std::int64_t msgs = 0, text = 0, quoted = 0;
};

// The sums of one choice per key: by id in a vector for a choice of every
// area (the ids are dense: rowids given in order), in a hash table for a
// few areas.
class KeySums {
 public:
  // A size of 0 sends every key to the hash table. A size of 101 covers keys 0 to 100, and any
  // other key still goes to the hash table, so no row is lost.
  explicit KeySums(std::size_t dense_size) : dense_(dense_size) {}
  // Adds a zero entry for a key the hash table does not have, so code that only looks should use
  // msgs_of.
  Sums& at(std::int64_t key) {
    if (key >= 0 && static_cast<std::uint64_t>(key) < dense_.size()) return dense_[static_cast<std::size_t>(key)];
    return sparse_[key];
  }
  // Clears a key: it is listed no more.
  void take(std::int64_t key) {
    if (key >= 0 && static_cast<std::uint64_t>(key) < dense_.size()) {
      dense_[static_cast<std::size_t>(key)] = Sums{};
    } else {
      sparse_.erase(key);
    }
  }
  // Looks without adding an entry, so asking about an absent key does not make it show up in
  // each().
  std::int64_t msgs_of(std::int64_t key) const {
    if (key >= 0 && static_cast<std::uint64_t>(key) < dense_.size()) return dense_[static_cast<std::size_t>(key)].msgs;
    const auto it = sparse_.find(key);
    return it == sparse_.end() ? 0 : it->second.msgs;
  }
  template <class F>
  void each(F f) const {
    for (std::size_t k = 0; k < dense_.size(); ++k) {
      // The vector has a slot for every id up to the highest, so slots without messages and text
      // are passed over as keys that did not occur.
      if (dense_[k].msgs != 0 || dense_[k].text != 0) f(static_cast<std::int64_t>(k), dense_[k]);
    }
    for (const auto& [k, s] : sparse_) f(k, s);
  }

 private:
  std::vector<Sums> dense_;
  std::unordered_map<std::int64_t, Sums> sparse_;
};

// Sums every row of a kind in the window per key, for each choice; a row
// is (area, key, msgs[, text, quoted]).
std::vector<KeySums> scan(HistoryDb& db, const ContentChoices& c, const ChoiceIndex& index, ContentKind kind,
                          const char* keys_table) {
  // The highest id in the key table sets the size of the vectors: with 100 as the highest, a
  // choice of every area gets 101 slots, so an id is its own index.
  std::int64_t highest = 0;
  {
    Statement q(db, std::string("SELECT coalesce(max(id), 0) FROM ") + keys_table);
    q.step();
    highest = q.integer(0);
  }
  std::vector<KeySums> out;
  for (std::size_t i = 0; i < index.size(); ++i) {
    out.emplace_back(index.everything(i) ? static_cast<std::size_t>(std::max<std::int64_t>(highest, 0)) + 1 : 0);
  }
  // Only posters rows carry byte counts in places 3 and 4; for the other kinds text and quoted
  // stay 0.
  const bool bytes = kind == ContentKind::posters;
  ContentRowsScan days(db, kind, c.window.first, c.window.last);
  while (days.next()) {
    for (const ContentRow& row : days.rows()) {
      const std::int64_t area = row.values[0], k = row.values[1], msgs = row.values[2];
      const std::int64_t text = bytes ? row.values[3] : 0, quoted = bytes ? row.values[4] : 0;
      index.each(area, [&](std::size_t i) {
        Sums& s = out[i].at(k);
        s.msgs += msgs;
        s.text += text;
        s.quoted += quoted;
      });
    }
  }
  return out;
}

// The order of a ranking: what comes before on counts alone (names decide
// the rest).
enum class Order { msgs, quoted_share };

// -1, 0 or 1: whether `a` comes before, ties with or comes after `b`.
int compare_counts(Order order, const Sums& a, const Sums& b) {
  if (order == Order::quoted_share) {
    // quoted/text compared without division; a text of 0 counts as 1.
    const auto share = [](const Sums& s) { return std::pair{s.quoted, std::max<std::int64_t>(s.text, 1)}; };
    const auto [aq, at] = share(a);
    const auto [bq, bt] = share(b);
    // Cross-multiplied: for 50 of 200 bytes against 30 of 100, x is 50 * 100 = 5000 and y is 30 *
    // 200 = 6000, so the second comes first. The products are floating point because two 64-bit
    // counts multiplied can overflow an integer. Equal shares fall through to the message counts.
    const long double x = static_cast<long double>(aq) * static_cast<long double>(bt);
    const long double y = static_cast<long double>(bq) * static_cast<long double>(at);
    if (x != y) return x > y ? -1 : 1;
  }
  if (a.msgs != b.msgs) return a.msgs > b.msgs ? -1 : 1;
  return 0;
}

struct Candidate {
  std::int64_t key;
  Sums sums;
};

struct Named {
  Candidate c;
  std::string name, address;
};

// The leading `limit` of the keys in `order`, ties by name (and address):
// a first pass finds the counts of the `limit`-th key, a second takes the
// keys that come before it or tie with it, and only those get their names
// read.
template <class Row, class Names, class Make>
Ranking<Row> ranking_of(const KeySums& sums, Order order, std::size_t limit, std::int64_t min_msgs, Names names,
                        Make make) {
  Ranking<Row> r;
  // The standard heap keeps its largest element on top. With "comes before" as the less-than, that
  // is the entry ranked last, which is the one to drop when a better one arrives.
  const auto worse_first = [order](const Sums& a, const Sums& b) { return compare_counts(order, a, b) < 0; };
  std::vector<Sums> best;  // a heap, the worst of the best on top
  sums.each([&](std::int64_t, const Sums& s) {
    // The totals and the count take in every key, including those below min_msgs and those that
    // miss the limit, so they describe the whole choice and not just the listed rows.
    r.msgs += s.msgs;
    r.text_bytes += s.text;
    r.quoted_bytes += s.quoted;
    ++r.count;
    if (s.msgs < min_msgs || limit == 0) return;
    if (best.size() < limit) {
      best.push_back(s);
      std::push_heap(best.begin(), best.end(), worse_first);
    } else if (compare_counts(order, s, best.front()) < 0) {
      // pop_heap moves the worst entry to the back, where the better one overwrites it, and the
      // heap is then restored.
      std::pop_heap(best.begin(), best.end(), worse_first);
      best.back() = s;
      std::push_heap(best.begin(), best.end(), worse_first);
    }
  });
  std::vector<Named> listed;
  if (!best.empty()) {
    // The worst entry kept marks the cut. With a limit of 2 and message counts 9, 5, 5 and 3, the
    // heap ends as 9 and 5, so the second pass takes 9, 5 and 5, and the names decide which 5
    // stays. If fewer keys than the limit qualify, the mark is the worst of them and all are
    // taken.
    const Sums last = best.front();
    sums.each([&](std::int64_t key, const Sums& s) {
      if (s.msgs >= min_msgs && compare_counts(order, s, last) <= 0) listed.push_back(Named{Candidate{key, s}, {}, {}});
    });
  }
  for (Named& n : listed) names(n);
  // The order in which each() visits hash table keys is unspecified, so ties are settled by name
  // and address to keep the result from depending on it.
  std::sort(listed.begin(), listed.end(), [order](const Named& a, const Named& b) {
    const int c = compare_counts(order, a.c.sums, b.c.sums);
    if (c != 0) return c < 0;
    const int n = compare_bytes(a.name, b.name);
    return n != 0 ? n < 0 : compare_bytes(a.address, b.address) < 0;
  });
  if (listed.size() > limit) listed.resize(limit);
  for (const Named& n : listed) r.rows.push_back(make(n));
  return r;
}

std::vector<Ranking<PosterTotal>> posters(HistoryDb& db, const ContentChoices& c, std::size_t limit, Order order,
                                          std::int64_t min_msgs) {
  std::vector<Ranking<PosterTotal>> out(c.choices.size());
  // The results are sized before this return, so there is one empty ranking per choice even
  // without content tables.
  if (!db.has_content()) return out;
  const ChoiceIndex index(db, c);
  const std::vector<KeySums> sums = scan(db, c, index, ContentKind::posters, "posters");
  Statement name(db, "SELECT name, address FROM posters WHERE id = ?1");
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = ranking_of<PosterTotal>(
        sums[i], order, limit, min_msgs,
        [&name](Named& k) {
          name.bind(1, k.c.key);
          // An id without a row in posters keeps an empty name and address but is still listed
          // with its counts.
          if (name.step()) {
            k.name = std::string(name.text(0));
            k.address = std::string(name.text(1));
          }
          name.reset();
        },
        [](const Named& k) {
          return PosterTotal{k.name, k.address, k.c.sums.msgs, k.c.sums.text, k.c.sums.quoted};
        });
  }
  return out;
}

// The shared path for kinds whose rows hold only a message count. The SQL passed in must take the
// id as ?1 and give the name in its first column.
std::vector<Ranking<NamedTotal>> named(HistoryDb& db, const ContentChoices& c, std::size_t limit, ContentKind kind,
                                       const char* keys_table, const char* names_sql) {
  std::vector<Ranking<NamedTotal>> out(c.choices.size());
  if (!db.has_content()) return out;
  const ChoiceIndex index(db, c);
  const std::vector<KeySums> sums = scan(db, c, index, kind, keys_table);
  Statement name(db, names_sql);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = ranking_of<NamedTotal>(
        sums[i], Order::msgs, limit, 0,
        [&name](Named& k) {
          name.bind(1, k.c.key);
          if (name.step()) k.name = std::string(name.text(0));
          name.reset();
        },
        [](const Named& k) { return NamedTotal{k.name, k.c.sums.msgs}; });
  }
  return out;
}

// Moves the messages of every other spelling of each group to the
// group's lowest id; `shown` gets the spelling of the most messages (ties:
// the first in byte order) of each group with messages.
void fold_spellings(const std::vector<std::vector<Spelling>>& groups, KeySums& sums,
                    std::unordered_map<std::int64_t, const std::string*>& shown) {
  for (const std::vector<Spelling>& spellings : groups) {
    const Spelling* best = nullptr;
    std::int64_t best_msgs = 0, total = 0;
    for (const Spelling& s : spellings) {
      // Read before anything is moved, so every spelling is compared by its own count.
      const std::int64_t msgs = sums.msgs_of(s.id);
      total += msgs;
      if (!best || msgs > best_msgs || (msgs == best_msgs && compare_bytes(s.text, best->text) < 0)) {
        best = &s;
        best_msgs = msgs;
      }
    }
    // A group this choice has no messages for is left alone; going on would add a zero entry for
    // its lowest id.
    if (total == 0) continue;
    // Relies on each group being non-empty with its lowest id first.
    const std::int64_t lowest = spellings.front().id;
    for (const Spelling& s : spellings) {
      if (s.id != lowest) sums.take(s.id);
    }
    // If id 4 "Hello" has 3 messages and id 9 "HELLO" has 5, id 9 is cleared, id 4 gets 8 and the
    // name shown is "HELLO". Only msgs is set because subjects have no byte counts.
    sums.at(lowest).msgs = total;
    // Points into groups, so groups has to outlive shown and stay unchanged.
    shown.emplace(lowest, &best->text);
  }
}

std::vector<Ranking<NamedTotal>> folded_subjects(HistoryDb& db, const ContentChoices& c, std::size_t limit) {
  std::vector<Ranking<NamedTotal>> out(c.choices.size());
  if (!db.has_content()) return out;
  const ChoiceIndex index(db, c);
  std::vector<KeySums> sums = scan(db, c, index, ContentKind::subjects, "subjects");
  std::int64_t highest = 0;
  // The largest id that occurs in any choice gives the size of the counted flags; starting from 0
  // keeps that size at least 1.
  for (const KeySums& s : sums) s.each([&highest](std::int64_t id, const Sums&) { highest = std::max(highest, id); });
  std::vector<bool> counted(static_cast<std::size_t>(highest) + 1);
  for (const KeySums& s : sums) {
    s.each([&counted](std::int64_t id, const Sums&) {
      if (id >= 0) counted[static_cast<std::size_t>(id)] = true;
    });
  }
  // The groups are found once, for the ids seen in any of the choices, and then used for each
  // choice.
  const std::vector<std::vector<Spelling>> groups = subject_spellings(db, counted);
  Statement name(db, "SELECT subject FROM subjects WHERE id = ?1");
  for (std::size_t i = 0; i < out.size(); ++i) {
    // Kept per choice, since the most used spelling can differ from one set of areas to another.
    std::unordered_map<std::int64_t, const std::string*> shown;
    fold_spellings(groups, sums[i], shown);
    out[i] = ranking_of<NamedTotal>(
        sums[i], Order::msgs, limit, 0,
        [&](Named& k) {
          // A folded group shows its chosen spelling; a subject outside the groups is read from
          // the table by its own id.
          if (const auto it = shown.find(k.c.key); it != shown.end()) {
            k.name = *it->second;
            return;
          }
          name.bind(1, k.c.key);
          if (name.step()) k.name = std::string(name.text(0));
          name.reset();
        },
        [](const Named& k) { return NamedTotal{k.name, k.c.sums.msgs}; });
  }
  return out;
}

// A filter without areas becomes one empty choice, which ChoiceIndex takes as every area.
ContentChoices one_choice(const ContentFilter& f) { return ContentChoices{f.window, {f.areas}, f.match}; }

}  // namespace

std::optional<Window> content_window(HistoryDb& db, int days) {
  // The window ends at the newest day found in either logs or imports. Each inner maximum is
  // wrapped in coalesce because SQLite's max() of several arguments is NULL when one of them is,
  // so an empty table would hide the other's day.
  return window_ending_at(db,
                          db.has_content() ? "SELECT max(coalesce((SELECT max(day) FROM logs), 0),"
                                             " coalesce((SELECT max(day) FROM imports), 0))"
                                           : "SELECT coalesce(max(day), 0) FROM logs",
                          days);
}

// Throws a Failure for a name that matches no area. The ids follow the order of the names and can
// repeat; ChoiceIndex drops the repeats.
std::vector<std::int64_t> area_ids_of(HistoryDb& db, const std::vector<std::string>& names, AreaMatch match) {
  std::vector<std::int64_t> ids;
  if (match == AreaMatch::any_case) {
    // NOCASE folds the ASCII letters only, other bytes compare as they are;
    // it stops at a NUL byte, so what it finds is checked whole.
    Statement find(db, "SELECT id, name FROM areas WHERE name = ?1 COLLATE NOCASE");
    for (const std::string& n : names) {
      find.bind_text(1, n);
      // One name can match several areas that differ in case, so a name without a match is told by
      // the list not having grown.
      const std::size_t before = ids.size();
      while (find.step()) {
        if (equal_ignoring_ascii_case(find.text(1), n)) ids.push_back(find.integer(0));
      }
      if (ids.size() == before) throw Failure("cannot list", db.path(), "it holds no area " + n);
      find.reset();
    }
    return ids;
  }
  Statement find(db, "SELECT id FROM areas WHERE name = ?1");
  for (const std::string& n : names) {
    find.bind_text(1, n);
    if (!find.step()) throw Failure("cannot list", db.path(), "it holds no area " + n);
    ids.push_back(find.integer(0));
    find.reset();
  }
  return ids;
}

Ranking<PosterTotal> poster_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit) {
  return posters(db, one_choice(f), limit, Order::msgs, 0)[0];
}

std::vector<Ranking<PosterTotal>> poster_rankings(HistoryDb& db, const ContentChoices& c, std::size_t limit) {
  return posters(db, c, limit, Order::msgs, 0);
}

// min_msgs keeps posters with few messages out of the rows, where one heavily quoted message could
// put them on top; they still count in the totals.
Ranking<PosterTotal> quoter_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit, std::int64_t min_msgs) {
  return posters(db, one_choice(f), limit, Order::quoted_share, min_msgs)[0];
}

Ranking<NamedTotal> subject_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit) {
  return subject_rankings(db, one_choice(f), limit)[0];
}

std::vector<Ranking<NamedTotal>> subject_rankings(HistoryDb& db, const ContentChoices& c, std::size_t limit) {
  return folded_subjects(db, c, limit);
}

Ranking<NamedTotal> software_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit) {
  return named(db, one_choice(f), limit, ContentKind::software, "software",
               "SELECT name FROM software WHERE id = ?1")[0];
}

HourGrid hour_grid(HistoryDb& db, const ContentFilter& f) { return hour_grids(db, one_choice(f))[0]; }

std::vector<HourGrid> hour_grids(HistoryDb& db, const ContentChoices& c) {
  // Every grid starts at zero, so hours without messages read as 0.
  std::vector<HourGrid> out(c.choices.size(), HourGrid{});
  if (!db.has_content()) return out;
  const ChoiceIndex index(db, c);
  ContentRowsScan days(db, ContentKind::hours, c.window.first, c.window.last);
  while (days.next()) {
    for (const ContentRow& row : days.rows()) {
      const std::int64_t weekday = row.values[1], hour = row.values[2], msgs = row.values[3];
      // Both values index the grid directly, so a row outside 0 to 6 or 0 to 23 is skipped and its
      // messages appear in no cell.
      if (weekday < 0 || weekday > 6 || hour < 0 || hour > 23) continue;
      index.each(row.values[0], [&](std::size_t i) {
        out[i][static_cast<std::size_t>(weekday)][static_cast<std::size_t>(hour)] += msgs;
      });
    }
  }
  return out;
}

}  // namespace kelvaron
