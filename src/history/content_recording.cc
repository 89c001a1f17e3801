#include "history/content_recording.h"

#include <array>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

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

// The ids of one key table's keys, found or added, remembered for the day.
class KeyIds {
 public:
  KeyIds(HistoryDb& db, std::string_view find, std::string_view add, int columns)
      : db_(db), find_(db, find), add_(db, add), columns_(columns) {}

  std::int64_t id_of(std::string_view first, std::string_view second = {}) {
    std::string key(first);
    if (columns_ == 2) {
      key += '\0';
      key += second;
    }
    const auto known = known_.find(key);
    if (known != known_.end()) return known->second;
    find_.bind_text(1, first);
    if (columns_ == 2) find_.bind_text(2, second);
    std::int64_t id = find_.step() ? find_.integer(0) : 0;
    find_.reset();
    if (id == 0) {
      add_.bind_text(1, first);
      if (columns_ == 2) add_.bind_text(2, second);
      add_.step();
      add_.reset();
      Statement last(db_, "SELECT last_insert_rowid()");
      last.step();
      id = last.integer(0);
    }
    known_.emplace(std::move(key), id);
    return id;
  }

 private:
  HistoryDb& db_;
  Statement find_, add_;
  int columns_;
  std::unordered_map<std::string, std::int64_t> known_;
};

struct PosterSums {
  std::int64_t msgs = 0, text = 0, quoted = 0;
};

// Adds `rows` (key: area and one more key column; value: the counts) to
// `table`, a row already there for the day getting the counts added.
template <class Key, class Value, class Bind>
void upsert(HistoryDb& db, const std::string& sql, int day, const std::map<Key, Value>& rows, Bind bind) {
  if (rows.empty()) return;
  Statement s(db, sql);
  s.bind(1, day);
  for (const auto& [key, value] : rows) {
    bind(s, key, value);
    s.step();
    s.reset();
  }
}

}  // namespace

std::string fold_subject(std::string_view subject) {
  std::string_view s = trimmed(subject);
  for (std::size_t n = reply_prefix(s); n != 0; n = reply_prefix(s)) s = trimmed(s.substr(n));
  return std::string(s);
}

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
  if (checksum_of(body) != bytes.substr(body.size())) return std::nullopt;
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
  KeyIds areas(db, "SELECT id FROM areas WHERE name = ?1", "INSERT INTO areas (name) VALUES (?1)", 1);
  KeyIds posters(db, "SELECT id FROM posters WHERE name = ?1 AND address = ?2",
                 "INSERT INTO posters (name, address) VALUES (?1, ?2)", 2);
  KeyIds subjects(db, "SELECT id FROM subjects WHERE subject = ?1", "INSERT INTO subjects (subject) VALUES (?1)", 1);
  KeyIds programs(db, "SELECT id FROM software WHERE name = ?1", "INSERT INTO software (name) VALUES (?1)", 1);
  // The day's sums first, in key order: one row per key, written in the
  // order of the tables' keys.
  using Pair = std::pair<std::int64_t, std::int64_t>;
  std::map<Pair, PosterSums> by_poster;
  std::map<Pair, std::int64_t> by_subject, by_software;
  std::map<std::tuple<std::int64_t, int, int>, std::int64_t> by_hour;
  for (const PostedMessage& m : day.messages) {
    const std::int64_t area = areas.id_of(m.area);
    PosterSums& p = by_poster[{area, posters.id_of(m.poster, m.address)}];
    ++p.msgs;
    p.text += m.text_bytes;
    p.quoted += m.quoted_bytes;
    ++by_subject[{area, subjects.id_of(fold_subject(m.subject))}];
    ++by_software[{area, programs.id_of(m.software)}];
    if (m.written_day != 0 && m.written_hour >= 0 && m.written_hour <= 23 && m.written_weekday >= 0 &&
        m.written_weekday <= 6) {
      ++by_hour[{area, m.written_weekday, m.written_hour}];
    }
  }
  upsert(db,
         "INSERT INTO poster_days (day, area, poster, msgs, text_bytes, quoted_bytes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
         " ON CONFLICT (day, area, poster) DO UPDATE SET msgs = msgs + excluded.msgs,"
         " text_bytes = text_bytes + excluded.text_bytes, quoted_bytes = quoted_bytes + excluded.quoted_bytes",
         day.day, by_poster, [](Statement& s, const Pair& k, const PosterSums& v) {
           s.bind(2, k.first);
           s.bind(3, k.second);
           s.bind(4, v.msgs);
           s.bind(5, v.text);
           s.bind(6, v.quoted);
         });
  const auto bind_count = [](Statement& s, const Pair& k, std::int64_t msgs) {
    s.bind(2, k.first);
    s.bind(3, k.second);
    s.bind(4, msgs);
  };
  upsert(db,
         "INSERT INTO subject_days (day, area, subject, msgs) VALUES (?1, ?2, ?3, ?4)"
         " ON CONFLICT (day, area, subject) DO UPDATE SET msgs = msgs + excluded.msgs",
         day.day, by_subject, bind_count);
  upsert(db,
         "INSERT INTO software_days (day, area, software, msgs) VALUES (?1, ?2, ?3, ?4)"
         " ON CONFLICT (day, area, software) DO UPDATE SET msgs = msgs + excluded.msgs",
         day.day, by_software, bind_count);
  upsert(db,
         "INSERT INTO hour_days (day, area, weekday, hour, msgs) VALUES (?1, ?2, ?3, ?4, ?5)"
         " ON CONFLICT (day, area, weekday, hour) DO UPDATE SET msgs = msgs + excluded.msgs",
         day.day, by_hour, [](Statement& s, const std::tuple<std::int64_t, int, int>& k, std::int64_t msgs) {
           s.bind(2, std::get<0>(k));
           s.bind(3, std::get<1>(k));
           s.bind(4, std::get<2>(k));
           s.bind(5, msgs);
         });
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
