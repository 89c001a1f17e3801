#include "history/content_recording.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "history/content_day_rows.h"
#include "history/recording.h"
#include "history/redo_bytes.h"
#include "platform/clock.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/parallel.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-CONTENT-DAY 1\n";

bool is_space(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// The length of a reply's prefix at the start of `s` ("Re:", "Re^12:"), 0
// when there is none.
std::size_t reply_prefix(std::string_view s) {
  if (s.size() < 3 || (s[0] != 'R' && s[0] != 'r') || (s[1] != 'E' && s[1] != 'e')) return 0;
  std::size_t i = 2;
  if (s[i] == '^') {
    const std::size_t digits = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == digits) return 0;
  }
  return i < s.size() && s[i] == ':' ? i + 1 : 0;
}

// A key of a key table: one or two columns, as views into the day's
// messages.
struct Key {
  std::string_view first, second;
  bool operator==(const Key&) const = default;
};

std::uint64_t hash_of(const Key& k) {
  const std::uint64_t h = XXH3_64bits(k.first.data(), k.first.size());
  return k.second.empty() ? h : XXH3_64bits_withSeed(k.second.data(), k.second.size(), h);
}

// The distinct keys of a day, numbered from 0 in the order they first
// came: open addressing over their hashes.
class KeyNumbers {
 public:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  // The number of `key`; a new key gets the next one.
  std::size_t add(const Key& key) {
    if ((keys_.size() + 1) * 2 > slots_.size()) grow();
    const std::uint64_t hash = hash_of(key);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.number == 0) {
        keys_.push_back(key);
        slot = Slot{hash, keys_.size()};
        return keys_.size() - 1;
      }
      if (slot.hash == hash && keys_[slot.number - 1] == key) return slot.number - 1;
    }
  }

  // The number of `key`, kNone when it is none of the day's.
  std::size_t find(const Key& key) const {
    if (slots_.empty()) return kNone;
    const std::uint64_t hash = hash_of(key);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.number == 0) return kNone;
      if (slot.hash == hash && keys_[slot.number - 1] == key) return slot.number - 1;
    }
  }

  const std::vector<Key>& keys() const { return keys_; }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::size_t number = 0;  // the key's number + 1; 0: a free slot
  };

  void grow() {
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(std::max<std::size_t>(64, old.size() * 2), Slot{});
    mask_ = slots_.size() - 1;
    for (const Slot& slot : old) {
      if (slot.number == 0) continue;
      std::size_t i = slot.hash & mask_;
      while (slots_[i].number != 0) i = (i + 1) & mask_;
      slots_[i] = slot;
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::vector<Key> keys_;
};

// fold_subject() as a view into the subject.
std::string_view folded_subject(std::string_view subject) {
  std::string_view s = trimmed(subject);
  for (std::size_t n = reply_prefix(s); n != 0; n = reply_prefix(s)) s = trimmed(s.substr(n));
  return s;
}

// A number to sort by and what it is the number of (a message, a key).
struct Keyed {
  std::uint64_t key;
  std::size_t of;
};

// Sorts [first, last) by key, keeping the order of equal keys: a byte at a
// time from the least significant, skipping the bytes in which no two keys
// differ (keys that are all the same cost one pass). `spare` is room of
// the same size.
void sort_by_key(Keyed* first, Keyed* last, Keyed* spare) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (n < 2) return;
  if (n < 64) {
    std::stable_sort(first, last, [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    return;
  }
  std::uint64_t differ = 0;
  for (const Keyed* k = first; k != last; ++k) differ |= k->key ^ first->key;
  Keyed* from = first;
  Keyed* to = spare;
  for (unsigned shift = 0; shift < 64; shift += 8) {
    if (((differ >> shift) & 0xff) == 0) continue;
    std::array<std::size_t, 256> start{};
    for (const Keyed* k = from; k != from + n; ++k) ++start[(k->key >> shift) & 0xff];
    std::size_t at = 0;
    for (std::size_t& s : start) at += std::exchange(s, at);
    for (const Keyed* k = from; k != from + n; ++k) to[start[(k->key >> shift) & 0xff]++] = *k;
    std::swap(from, to);
  }
  if (from != first) std::copy(from, from + n, first);
}

void sort_by_key(std::vector<Keyed>& items) {
  std::vector<Keyed> spare(items.size());
  sort_by_key(items.data(), items.data() + items.size(), spare.data());
}

// Seven bytes of a key's column from `offset` (zeros after its end), the
// first the most significant, and below them how many bytes were left (8
// for more than seven): as numbers these order the keys as their bytes
// do, and two keys with the same block either go on alike past it (8) or
// end there alike.
std::uint64_t key_block(std::string_view column, std::size_t offset) {
  const std::size_t left = column.size() - std::min(offset, column.size());
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 7; ++i) {
    v = v << 8 | (i < left ? static_cast<unsigned char>(column[offset + i]) : 0u);
  }
  return v << 8 | std::min<std::size_t>(left, 8);
}

// Sorts the keys' numbers in `order` by the keys' bytes, first column, then
// second: by their first blocks, then each run of keys whose blocks so far
// are the same by their next (keys that share a long beginning, "Re:
// Thread 123", cost one pass per block, not a whole comparison at each
// step).
void sort_keys(const std::vector<Key>& keys, std::vector<std::size_t>& order) {
  struct Run {
    std::size_t from, to;  // in `order`
    bool second;           // in the second column
    std::size_t offset;
  };
  std::vector<Keyed> blocks(order.size()), spare(order.size());
  std::vector<Run> runs = {Run{0, order.size(), false, 0}};
  while (!runs.empty()) {
    const Run run = runs.back();
    runs.pop_back();
    for (std::size_t i = run.from; i < run.to; ++i) {
      const Key& k = keys[order[i]];
      blocks[i] = {key_block(run.second ? k.second : k.first, run.offset), order[i]};
    }
    sort_by_key(blocks.data() + run.from, blocks.data() + run.to, spare.data());
    for (std::size_t i = run.from; i < run.to; ++i) order[i] = blocks[i].of;
    for (std::size_t i = run.from; i < run.to;) {
      std::size_t j = i + 1;
      while (j < run.to && blocks[j].key == blocks[i].key) ++j;
      if (j - i > 1) {
        // The same bytes so far: the column goes on, or ends and the
        // second one follows (distinct keys never end together).
        if ((blocks[i].key & 0xff) == 8) {
          runs.push_back(Run{i, j, run.second, run.offset + 7});
        } else if (!run.second) {
          runs.push_back(Run{i, j, true, 0});
        }
      }
      i = j;
    }
  }
}

// A table of names and its key columns (`second` null for one).
struct Dictionary {
  const char* table;
  const char* first;
  const char* second;
};

// A dictionary not many times larger than the day's keys is read whole
// (each row looked up among the keys: a row read costs a small part of a
// lookup by the index); a larger one is asked once for each key.
constexpr std::int64_t kReadWhole = 8;

// New names go into a table this many to a statement.
constexpr std::size_t kRowsPerInsert = 200;

// The keys of one key table that a day names: each distinct key once,
// then their ids found, those the table lacks added in the order of the
// keys' bytes (the order of the table's index, so that the new rows go in
// at its end).
class DayKeys {
 public:
  std::size_t add(Key key) { return numbers_.add(key); }

  void resolve(HistoryDb& db, const Dictionary& d) {
    const std::vector<Key>& keys = numbers_.keys();
    ids_.assign(keys.size(), 0);
    const bool two = d.second != nullptr;
    const std::vector<std::size_t> order = sorted();
    Statement highest(db, std::string("SELECT max(id) FROM ") + d.table);
    const std::int64_t held = highest.step() ? highest.integer(0) : 0;
    if (held / kReadWhole <= static_cast<std::int64_t>(keys.size())) {
      // Only a text can equal a key (a blob stored there never does).
      std::string sql = std::string("SELECT id, ") + d.first + (two ? std::string(", ") + d.second : "") + " FROM " +
                        d.table + " WHERE typeof(" + d.first + ") = 'text'";
      if (two) sql += std::string(" AND typeof(") + d.second + ") = 'text'";
      Statement all(db, sql);
      while (all.step()) {
        const std::size_t n = numbers_.find(Key{all.text(1), two ? all.text(2) : std::string_view()});
        if (n != KeyNumbers::kNone) ids_[n] = all.integer(0);
      }
    } else {
      Statement find(db, std::string("SELECT id FROM ") + d.table + " WHERE " + d.first + " = ?1" +
                             (two ? std::string(" AND ") + d.second + " = ?2" : ""));
      for (const std::size_t i : order) {
        bind(find, keys[i], two);
        ids_[i] = find.step() ? find.integer(0) : 0;
        find.reset();
      }
    }
    add_missing(db, d, order, held);
    // The keys' places in the order of their ids.
    std::vector<std::size_t> by_id(keys.size());
    for (std::size_t i = 0; i < by_id.size(); ++i) by_id[i] = i;
    std::sort(by_id.begin(), by_id.end(), [this](std::size_t a, std::size_t b) { return ids_[a] < ids_[b]; });
    ranks_.resize(keys.size());
    by_rank_.resize(keys.size());
    for (std::size_t r = 0; r < by_id.size(); ++r) {
      ranks_[by_id[r]] = r;
      by_rank_[r] = ids_[by_id[r]];
    }
  }

  // The place of a key's id among the ids of the day's keys: ordered as
  // the ids are, and below the number of keys.
  std::uint64_t rank(std::size_t key) const { return ranks_[key]; }
  std::int64_t id_of_rank(std::uint64_t rank) const { return by_rank_[rank]; }

 private:
  static void bind(Statement& s, const Key& key, bool two, int first = 1) {
    s.bind_kept_text(first, key.first);
    if (two) s.bind_kept_text(first + 1, key.second);
  }

  // Adds the keys the table lacks, in `order`. Each gets the id SQLite
  // would give it (the highest so far and one), given here so that many
  // rows go in with one statement; past the highest id SQLite picks its
  // own, one row at a time.
  void add_missing(HistoryDb& db, const Dictionary& d, const std::vector<std::size_t>& order, std::int64_t held) {
    const std::vector<Key>& keys = numbers_.keys();
    const bool two = d.second != nullptr;
    std::vector<std::size_t> missing;
    for (const std::size_t i : order) {
      if (ids_[i] == 0) missing.push_back(i);
    }
    if (missing.empty()) return;
    const std::string into = std::string("INSERT INTO ") + d.table + " (id, " + d.first +
                             (two ? std::string(", ") + d.second : "") + ") VALUES ";
    const auto rows_sql = [&into, two](std::size_t rows) {
      std::string sql = into;
      for (std::size_t r = 0; r < rows; ++r) sql += r == 0 ? (two ? "(?,?,?)" : "(?,?)") : (two ? ",(?,?,?)" : ",(?,?)");
      return sql;
    };
    if (held > INT64_MAX - static_cast<std::int64_t>(missing.size())) {
      Statement one(db, std::string("INSERT INTO ") + d.table + " (" + d.first + (two ? std::string(", ") + d.second : "") +
                            ") VALUES (?1" + (two ? ", ?2)" : ")"));
      for (const std::size_t i : missing) {
        bind(one, keys[i], two);
        one.step();
        one.reset();
        ids_[i] = sqlite3_last_insert_rowid(db.handle());
      }
      return;
    }
    const int per_row = two ? 3 : 2;
    std::optional<Statement> full;
    for (std::size_t from = 0; from < missing.size(); from += kRowsPerInsert) {
      const std::size_t rows = std::min(kRowsPerInsert, missing.size() - from);
      std::optional<Statement> last;
      if (rows == kRowsPerInsert && !full) full.emplace(db, rows_sql(rows));
      if (rows != kRowsPerInsert) last.emplace(db, rows_sql(rows));
      Statement& insert = rows == kRowsPerInsert ? *full : *last;
      for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t i = missing[from + r];
        ids_[i] = held + static_cast<std::int64_t>(from + r) + 1;
        const int at = static_cast<int>(r) * per_row + 1;
        insert.bind(at, ids_[i]);
        bind(insert, keys[i], two, at + 1);
      }
      insert.step();
      insert.reset();
    }
  }

  // The keys' numbers in the order of their bytes (first column, then
  // second).
  std::vector<std::size_t> sorted() const {
    std::vector<std::size_t> order(numbers_.keys().size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    sort_keys(numbers_.keys(), order);
    return order;
  }

  KeyNumbers numbers_;
  std::vector<std::int64_t> ids_;
  std::vector<std::uint64_t> ranks_;
  std::vector<std::int64_t> by_rank_;
};

// The day's rows of one kind from the messages' keys: sorted, the counts of
// one key summed (`row` makes a key's row with its ids, `add` adds a
// message's counts to it).
template <class Row, class Add>
std::vector<ContentRow> summed_rows(std::vector<Keyed>& items, const Row& row, const Add& add) {
  sort_by_key(items);
  std::vector<ContentRow> rows;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i == 0 || items[i].key != items[i - 1].key) rows.push_back(row(items[i].key));
    add(rows.back(), items[i].of);
  }
  return rows;
}

// Adds `rows` (in key order) to the day's stored rows of `kind`, a key
// already there getting its counts added.
void add_to_day(HistoryDb& db, ContentKind kind, int day, const std::vector<ContentRow>& added) {
  if (added.empty()) return;
  std::vector<ContentRow> stored = stored_content_rows(db, kind, day);
  store_content_rows(db, kind, day, stored.empty() ? added : add_content_rows(kind, stored, added));
}

}  // namespace

std::string fold_subject(std::string_view subject) { return std::string(folded_subject(subject)); }

std::string encode_content_day(const ContentDay& d) {
  // Each text once, in a table; the messages name theirs by number.
  KeyNumbers numbers;
  const auto number_of = [&numbers](std::string_view s) { return numbers.add(Key{s, {}}); };
  std::vector<std::array<std::uint64_t, 5>> refs;
  refs.reserve(d.messages.size());
  const std::string* last_area = nullptr;  // a base's messages come one after another
  std::uint64_t area = 0;
  for (const PostedMessage& m : d.messages) {
    if (last_area == nullptr || m.area != *last_area) area = number_of(m.area);
    last_area = &m.area;
    refs.push_back({area, number_of(m.poster), number_of(m.address), number_of(m.subject), number_of(m.software)});
  }
  std::string out(kMagic);
  put_varint(out, static_cast<std::uint64_t>(d.day));
  put_text(out, d.counted_at);
  put_varint(out, numbers.keys().size());
  for (const Key& t : numbers.keys()) put_text(out, t.first);
  put_varint(out, d.messages.size());
  for (std::size_t i = 0; i < d.messages.size(); ++i) {
    const PostedMessage& m = d.messages[i];
    for (const std::uint64_t r : refs[i]) put_varint(out, r);
    put_varint(out, m.text_bytes);
    put_varint(out, m.quoted_bytes);
    put_varint(out, static_cast<std::uint64_t>(m.written_day));
    put_varint(out, static_cast<std::uint64_t>(m.written_hour));
    put_varint(out, static_cast<std::uint64_t>(m.written_weekday));
  }
  out += checksum_of(out);
  return out;
}

std::optional<ContentDay> decode_content_day(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  if (!checksum_matches(body, bytes.substr(body.size()))) return std::nullopt;
  RedoReader r{body.data() + kMagic.size(), body.data() + body.size()};
  ContentDay d;
  const std::uint64_t day = r.number();
  if (day > 99991231) return std::nullopt;
  d.day = static_cast<int>(day);
  d.counted_at = std::string(r.text());
  std::vector<std::string_view> texts;
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) texts.push_back(r.text());
  const std::uint64_t count = r.number();
  // Every message takes ten bytes at least: a count beyond that is damage.
  if (!r.ok || count > static_cast<std::uint64_t>(r.end - r.p) / 10) return std::nullopt;
  d.messages.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t n = count; r.ok && n > 0; --n) {
    PostedMessage m;
    std::array<std::string*, 5> fields = {&m.area, &m.poster, &m.address, &m.subject, &m.software};
    for (std::string* f : fields) {
      const std::uint64_t t = r.number();
      if (t >= texts.size()) return std::nullopt;
      *f = std::string(texts[static_cast<std::size_t>(t)]);
    }
    const std::uint64_t text = r.number(), quoted = r.number(), written = r.number(), hour = r.number(),
                        weekday = r.number();
    if (text > UINT32_MAX || quoted > UINT32_MAX || written > 99991231 || hour > 23 || weekday > 6) return std::nullopt;
    m.text_bytes = static_cast<std::uint32_t>(text);
    m.quoted_bytes = static_cast<std::uint32_t>(quoted);
    m.written_day = static_cast<int>(written);
    m.written_hour = static_cast<int>(hour);
    m.written_weekday = static_cast<int>(weekday);
    d.messages.push_back(std::move(m));
  }
  if (!r.ok || r.p != r.end) return std::nullopt;
  return d;
}

void record_content_day(HistoryDb& db, const ContentDay& day, std::string_view run) {
  if (!db.has_content()) throw Failure("cannot record", db.path(), "the history has no content tables");
  // Every key of the day first, then their ids.
  DayKeys areas, posters, subjects, programs;
  struct Keys {
    std::size_t area, poster, subject, software;
  };
  std::vector<Keys> keys;
  keys.reserve(day.messages.size());
  const std::string* last_area = nullptr;  // a base's messages come one after another
  std::size_t area = 0;
  for (const PostedMessage& m : day.messages) {
    if (last_area == nullptr || m.area != *last_area) area = areas.add({m.area, {}});
    last_area = &m.area;
    keys.push_back(Keys{area, posters.add({m.poster, m.address}), subjects.add({folded_subject(m.subject), {}}),
                        programs.add({m.software, {}})});
  }
  areas.resolve(db, Dictionary{"areas", "name", nullptr});
  posters.resolve(db, Dictionary{"posters", "name", "address"});
  subjects.resolve(db, Dictionary{"subjects", "subject", nullptr});
  programs.resolve(db, Dictionary{"software", "name", nullptr});
  // The day's sums, in key order: one row per key, added into the day's
  // stored rows. A row's key is the ranks of its ids, the area's above.
  // One kind at a time, its messages' keys let go before the next.
  const auto record_kind = [&](ContentKind kind, const auto& key_of, const auto& row, const auto& add) {
    std::vector<Keyed> items;
    items.reserve(day.messages.size());
    for (std::size_t i = 0; i < day.messages.size(); ++i) {
      if (const std::optional<std::uint64_t> key = key_of(day.messages[i], keys[i])) items.push_back({*key, i});
    }
    add_to_day(db, kind, day.day, summed_rows(items, row, add));
  };
  const auto area_of = [&areas](const Keys& k) { return areas.rank(k.area) << 32; };
  const auto row_with = [&areas](std::uint64_t key, const DayKeys& second) {
    ContentRow r;
    r.values[0] = areas.id_of_rank(key >> 32);
    r.values[1] = second.id_of_rank(key & 0xffffffffu);
    return r;
  };
  const auto one_more = [](std::size_t at) { return [at](ContentRow& r, std::size_t) { ++r.values[at]; }; };
  record_kind(
      ContentKind::posters,
      [&](const PostedMessage&, const Keys& k) { return std::optional<std::uint64_t>(area_of(k) | posters.rank(k.poster)); },
      [&](std::uint64_t key) { return row_with(key, posters); },
      [&day](ContentRow& r, std::size_t i) {
        const PostedMessage& m = day.messages[i];
        ++r.values[2];
        r.values[3] += m.text_bytes;
        r.values[4] += m.quoted_bytes;
      });
  record_kind(
      ContentKind::subjects,
      [&](const PostedMessage&, const Keys& k) { return std::optional<std::uint64_t>(area_of(k) | subjects.rank(k.subject)); },
      [&](std::uint64_t key) { return row_with(key, subjects); }, one_more(2));
  record_kind(
      ContentKind::software,
      [&](const PostedMessage&, const Keys& k) { return std::optional<std::uint64_t>(area_of(k) | programs.rank(k.software)); },
      [&](std::uint64_t key) { return row_with(key, programs); }, one_more(2));
  // A message without a valid date written has no hour.
  record_kind(
      ContentKind::hours,
      [&](const PostedMessage& m, const Keys& k) -> std::optional<std::uint64_t> {
        if (m.written_day == 0 || m.written_hour < 0 || m.written_hour > 23 || m.written_weekday < 0 || m.written_weekday > 6) {
          return std::nullopt;
        }
        return area_of(k) | static_cast<std::uint64_t>(m.written_weekday) << 8 | static_cast<std::uint64_t>(m.written_hour);
      },
      [&areas](std::uint64_t key) {
        ContentRow r;
        r.values[0] = areas.id_of_rank(key >> 32);
        r.values[1] = static_cast<std::int64_t>((key >> 8) & 0xff);
        r.values[2] = static_cast<std::int64_t>(key & 0xff);
        return r;
      },
      one_more(3));
  Statement import(db, "INSERT INTO imports (run, day, messages, counted_at) VALUES (?1, ?2, ?3, ?4)");
  import.bind_text(1, run);
  import.bind(2, day.day);
  import.bind(3, static_cast<std::int64_t>(day.messages.size()));
  import.bind_text(4, day.counted_at.empty() ? utc_timestamp() : day.counted_at);
  import.step();
}

bool holds_content_run(HistoryDb& db, std::string_view run) {
  if (!db.has_content()) return false;
  Statement q(db, "SELECT count(*) FROM imports WHERE run = ?1");
  q.bind_text(1, run);
  q.step();
  return q.integer(0) > 0;
}

TransactionalChange content_day_change(HistoryDb& db, ContentDay day) {
  if (day.counted_at.empty()) day.counted_at = utc_timestamp();
  TransactionalChange change;
  change.kind = kContentChangeKind;
  change.target = db.path();
  change.identity = new_run_identity();
  auto kept = std::make_shared<const ContentDay>(std::move(day));
  // The day is recorded on another core from now on, while its redo bytes
  // are made here and the caller writes its files; nothing else uses the
  // connection until the commit waits for it (with one thread it is
  // recorded there). A change given up waits for it too.
  auto recording = std::make_shared<Background>([&db, kept, run = change.identity] { record_content_day(db, *kept, run); });
  change.redo = encode_content_day(*kept);
  change.prepare = [recording] { recording->wait(); };
  change.commit = [&db] { db.commit(); };
  // A transaction whose commit failed is given up with its connection, so
  // that the journal's redo opens the database afresh.
  change.abandon = [&db, recording] {
    try {
      recording->wait();
    } catch (...) {
      // Given up anyway.
    }
    db.close();
  };
  return change;
}

void redo_content_day(const std::string& target, const std::string& run, std::string_view redo) {
  if (!path_exists(target)) return;
  const std::optional<ContentDay> day = decode_content_day(redo);
  if (!day) throw Failure("cannot read", redo_file_name(target), "damaged");
  HistoryDb db(target, HistoryDb::Mode::write);
  if (holds_content_run(db, run)) return;
  record_content_day(db, *day, run);
  db.commit();
}

}  // namespace kelvaron
