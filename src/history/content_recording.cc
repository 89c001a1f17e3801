#include "history/content_recording.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "history/content_day_rows.h"
#include "history/recording.h"
#include "history/redo_bytes.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/files.h"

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

struct KeyHash {
  std::size_t operator()(const Key& k) const {
    const std::hash<std::string_view> h;
    return h(k.first) * 31 + h(k.second);
  }
};

// fold_subject() as a view into the subject.
std::string_view folded_subject(std::string_view subject) {
  std::string_view s = trimmed(subject);
  for (std::size_t n = reply_prefix(s); n != 0; n = reply_prefix(s)) s = trimmed(s.substr(n));
  return s;
}

// The keys of one key table that a day names: each distinct key once,
// then their ids found or added in the order of the keys' bytes (the
// order of the table's index, so that neighbouring lookups share its
// pages).
class DayKeys {
 public:
  std::size_t add(Key key) {
    const auto [at, added] = index_.emplace(key, keys_.size());
    if (added) keys_.push_back(key);
    return at->second;
  }

  void resolve(HistoryDb& db, std::string_view find_sql, std::string_view add_sql, int columns) {
    std::vector<std::size_t> order(keys_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
      const int c = keys_[a].first.compare(keys_[b].first);
      return c != 0 ? c < 0 : keys_[a].second < keys_[b].second;
    });
    ids_.assign(keys_.size(), 0);
    Statement find(db, find_sql);
    std::optional<Statement> insert;
    for (const std::size_t i : order) {
      const Key& key = keys_[i];
      const auto bind = [&](Statement& s) {
        s.bind_text(1, key.first);
        if (columns == 2) s.bind_text(2, key.second);
      };
      bind(find);
      std::int64_t id = find.step() ? find.integer(0) : 0;
      find.reset();
      if (id == 0) {
        if (!insert) insert.emplace(db, add_sql);
        bind(*insert);
        insert->step();
        insert->reset();
        id = sqlite3_last_insert_rowid(db.handle());
      }
      ids_[i] = id;
    }
  }

  std::int64_t id(std::size_t i) const { return ids_[i]; }

 private:
  std::unordered_map<Key, std::size_t, KeyHash> index_;
  std::vector<Key> keys_;
  std::vector<std::int64_t> ids_;
};

// A row of a day table: its key columns after the day, and its counts.
template <std::size_t Keys, std::size_t Counts>
struct DayRow {
  std::array<std::int64_t, Keys> key;
  std::array<std::int64_t, Counts> counts;
};

// The rows in key order, those of one key summed.
template <std::size_t Keys, std::size_t Counts>
void sum_by_key(std::vector<DayRow<Keys, Counts>>& rows) {
  std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
  std::size_t out = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (out > 0 && rows[out - 1].key == rows[i].key) {
      for (std::size_t c = 0; c < Counts; ++c) rows[out - 1].counts[c] += rows[i].counts[c];
    } else {
      rows[out++] = rows[i];
    }
  }
  rows.resize(out);
}

// Adds `rows` (in key order) to the day's stored rows of `kind`, a key
// already there getting its counts added.
template <std::size_t Keys, std::size_t Counts>
void add_to_day(HistoryDb& db, ContentKind kind, int day, const std::vector<DayRow<Keys, Counts>>& rows) {
  if (rows.empty()) return;
  std::vector<ContentRow> added(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::size_t v = 0;
    for (const std::int64_t k : rows[i].key) added[i].values[v++] = k;
    for (const std::int64_t c : rows[i].counts) added[i].values[v++] = c;
  }
  std::vector<ContentRow> stored = stored_content_rows(db, kind, day);
  store_content_rows(db, kind, day, stored.empty() ? added : add_content_rows(kind, stored, added));
}

}  // namespace

std::string fold_subject(std::string_view subject) { return std::string(folded_subject(subject)); }

std::string encode_content_day(const ContentDay& d) {
  // Each text once, in a table; the messages name theirs by number.
  std::unordered_map<std::string_view, std::uint64_t> numbers;
  std::vector<std::string_view> texts;
  const auto number_of = [&](std::string_view s) {
    const auto [at, added] = numbers.emplace(s, texts.size());
    if (added) texts.push_back(s);
    return at->second;
  };
  std::vector<std::array<std::uint64_t, 5>> refs;
  refs.reserve(d.messages.size());
  for (const PostedMessage& m : d.messages) {
    refs.push_back({number_of(m.area), number_of(m.poster), number_of(m.address), number_of(m.subject),
                    number_of(m.software)});
  }
  std::string out(kMagic);
  put_varint(out, static_cast<std::uint64_t>(d.day));
  put_text(out, d.counted_at);
  put_varint(out, texts.size());
  for (const std::string_view t : texts) put_text(out, t);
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
  for (const PostedMessage& m : day.messages) {
    keys.push_back(Keys{areas.add({m.area, {}}), posters.add({m.poster, m.address}),
                        subjects.add({folded_subject(m.subject), {}}), programs.add({m.software, {}})});
  }
  areas.resolve(db, "SELECT id FROM areas WHERE name = ?1", "INSERT INTO areas (name) VALUES (?1)", 1);
  posters.resolve(db, "SELECT id FROM posters WHERE name = ?1 AND address = ?2",
                  "INSERT INTO posters (name, address) VALUES (?1, ?2)", 2);
  subjects.resolve(db, "SELECT id FROM subjects WHERE subject = ?1", "INSERT INTO subjects (subject) VALUES (?1)", 1);
  programs.resolve(db, "SELECT id FROM software WHERE name = ?1", "INSERT INTO software (name) VALUES (?1)", 1);
  // The day's sums, in key order: one row per key, added into the day's
  // stored rows.
  std::vector<DayRow<2, 3>> by_poster;
  std::vector<DayRow<2, 1>> by_subject, by_software;
  std::vector<DayRow<3, 1>> by_hour;
  by_poster.reserve(day.messages.size());
  by_subject.reserve(day.messages.size());
  by_software.reserve(day.messages.size());
  by_hour.reserve(day.messages.size());
  for (std::size_t i = 0; i < day.messages.size(); ++i) {
    const PostedMessage& m = day.messages[i];
    const Keys& k = keys[i];
    const std::int64_t area = areas.id(k.area);
    by_poster.push_back({{area, posters.id(k.poster)}, {1, m.text_bytes, m.quoted_bytes}});
    by_subject.push_back({{area, subjects.id(k.subject)}, {1}});
    by_software.push_back({{area, programs.id(k.software)}, {1}});
    if (m.written_day != 0 && m.written_hour >= 0 && m.written_hour <= 23 && m.written_weekday >= 0 &&
        m.written_weekday <= 6) {
      by_hour.push_back({{area, m.written_weekday, m.written_hour}, {1}});
    }
  }
  sum_by_key(by_poster);
  sum_by_key(by_subject);
  sum_by_key(by_software);
  sum_by_key(by_hour);
  add_to_day(db, ContentKind::posters, day.day, by_poster);
  add_to_day(db, ContentKind::subjects, day.day, by_subject);
  add_to_day(db, ContentKind::software, day.day, by_software);
  add_to_day(db, ContentKind::hours, day.day, by_hour);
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
  change.redo = encode_content_day(day);
  auto kept = std::make_shared<const ContentDay>(std::move(day));
  change.prepare = [&db, kept, run = change.identity] { record_content_day(db, *kept, run); };
  change.commit = [&db] { db.commit(); };
  // A transaction whose commit failed is given up with its connection, so
  // that the journal's redo opens the database afresh.
  change.abandon = [&db] { db.close(); };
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
