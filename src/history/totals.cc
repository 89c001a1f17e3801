#include "history/totals.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>

#include "history/day_rows.h"
#include "history/days.h"
#include "platform/failure.h"
#include "platform/varint.h"

namespace kelvaron {

namespace {

constexpr std::string_view kTotalsSchema = R"sql(
CREATE TABLE week_totals (
  kind TEXT NOT NULL,
  week INTEGER NOT NULL,
  totals BLOB NOT NULL,
  PRIMARY KEY (kind, week)
);
CREATE TABLE day_totals (
  day INTEGER PRIMARY KEY,
  msgs INTEGER NOT NULL,
  dupes INTEGER NOT NULL
);
PRAGMA user_version = 3;
)sql";

const char* kind_name(KeyKind kind) { return kind == KeyKind::areas ? "areas" : "nodes"; }

bool active(KeyKind kind, const std::array<std::int64_t, 3>& c) {
  return kind == KeyKind::areas ? c[0] != 0 : c[0] != 0 || c[1] != 0 || c[2] != 0;
}

// Writes a week's bytes (or takes the week out when they are empty).
void store_week_bytes_of(HistoryDb& db, KeyKind kind, int monday, std::string_view bytes) {
  if (bytes.empty()) {
    Statement remove(db, "DELETE FROM week_totals WHERE kind = ?1 AND week = ?2");
    remove.bind_text(1, kind_name(kind));
    remove.bind(2, monday);
    remove.step();
    return;
  }
  Statement put(db, "INSERT OR REPLACE INTO week_totals (kind, week, totals) VALUES (?1, ?2, ?3)");
  put.bind_text(1, kind_name(kind));
  put.bind(2, monday);
  put.bind_blob_in_place(3, bytes);
  put.step();
}

// A week's totals, entry by entry in the order of ids, in the layout
// visit_week reads. The entries are written through a pointer into a piece
// of some kilobytes, appended to the bytes when it is full: a hub's week
// has a hundred thousand entries of a few bytes.
class WeekWriter {
 public:
  explicit WeekWriter(KeyKind kind) : kind_(kind) {}

  void put(const WeekEntry& e) {
    if (kPiece - used_ < kEntryRoom) flush();
    char* p = put_varint(pending_.data() + used_, static_cast<std::uint64_t>(e.id - previous_));
    previous_ = e.id;
    p = put_varint(p, zigzag(e.counts[0]));
    p = put_varint(p, zigzag(e.counts[1]));
    if (kind_ != KeyKind::areas) p = put_varint(p, zigzag(e.counts[2]));
    p = put_varint(p, static_cast<std::uint64_t>(e.first * 8 + e.last));
    used_ = static_cast<std::size_t>(p - pending_.data());
  }

  std::string take() {
    flush();
    return std::move(bytes_);
  }
  void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

  // Writes the week (or takes it out when it has no entry).
  void store(HistoryDb& db, int monday) {
    flush();
    store_week_bytes_of(db, kind_, monday, bytes_);
  }

 private:
  static constexpr std::size_t kPiece = 16 << 10;
  static constexpr std::size_t kEntryRoom = 5 * 10;  // five varints of ten bytes at most

  void flush() {
    bytes_.append(pending_.data(), used_);
    used_ = 0;
  }

  KeyKind kind_;
  std::int64_t previous_ = 0;
  std::string bytes_;
  std::array<char, kPiece> pending_;
  std::size_t used_ = 0;
};

void store_week(HistoryDb& db, KeyKind kind, int monday, const std::vector<WeekEntry>& entries) {
  WeekWriter out(kind);
  for (const WeekEntry& e : entries) out.put(e);
  out.store(db, monday);
}

// Weeks being made from rows: one entry per id seen, in a table by id.
class WeekBuilder {
 public:
  explicit WeekBuilder(KeyKind kind) : kind_(kind) {}

  void add(std::int64_t id, int weekday, const std::array<std::int64_t, 3>& counts) {
    if (id < 0) return;
    const auto i = static_cast<std::size_t>(id);
    if (i >= slot_.size()) slot_.resize(i + 1, SIZE_MAX);
    if (slot_[i] == SIZE_MAX) {
      slot_[i] = entries_.size();
      entries_.push_back(WeekEntry{id, {}, 0, 0});
    }
    WeekEntry& e = entries_[slot_[i]];
    for (std::size_t c = 0; c < 3; ++c) e.counts[c] += counts[c];
    days_.push_back(DayActivity{slot_[i], weekday, counts});
  }

  // The week's entries by id; the builder is empty again.
  std::vector<WeekEntry> finish() {
    // A day's activity is that of its row; a row comes once per day and id.
    for (const DayActivity& d : days_) {
      if (!active(kind_, d.counts)) continue;
      WeekEntry& e = entries_[d.slot];
      if (e.first == 0 || d.weekday < e.first) e.first = d.weekday;
      e.last = std::max(e.last, d.weekday);
    }
    for (const WeekEntry& e : entries_) slot_[static_cast<std::size_t>(e.id)] = SIZE_MAX;
    std::vector<WeekEntry> out = std::move(entries_);
    entries_.clear();
    days_.clear();
    std::sort(out.begin(), out.end(), [](const WeekEntry& a, const WeekEntry& b) { return a.id < b.id; });
    return out;
  }

 private:
  struct DayActivity {
    std::size_t slot;
    int weekday;
    std::array<std::int64_t, 3> counts;
  };
  KeyKind kind_;
  std::vector<std::size_t> slot_;
  std::vector<WeekEntry> entries_;
  std::vector<DayActivity> days_;
};

}  // namespace

std::string_view totals_schema() { return kTotalsSchema; }

int monday_of(int yyyymmdd) {
  const int count = day_count(yyyymmdd);
  // Day 0 (1970-01-01) was a Thursday.
  return day_of_count(count - ((count % 7 + 7 + 3) % 7));
}

void fail_damaged_week(const HistoryDb& db) {
  throw Failure("cannot use history", db.path(), "damaged (the totals of a week)");
}

std::vector<WeekEntry> decode_week(const HistoryDb& db, std::string_view bytes, KeyKind kind) {
  std::vector<WeekEntry> out;
  out.reserve(bytes.size() / 5);  // an entry takes five bytes or more
  visit_week(db, bytes, kind, [&out](const WeekEntry& e) { out.push_back(e); });
  return out;
}

std::vector<WeekEntry> week_totals(HistoryDb& db, KeyKind kind, int monday) {
  Statement q(db, "SELECT totals FROM week_totals WHERE kind = ?1 AND week = ?2");
  q.bind_text(1, kind_name(kind));
  q.bind(2, monday);
  if (!q.step()) return {};
  return decode_week(db, q.text(0), kind);
}

int latest_row_day(HistoryDb& db, KeyKind kind) {
  const bool areas = kind == KeyKind::areas;
  Statement q(db, db.packed_rows() ? (areas ? "SELECT coalesce(max(day), 0) FROM area_day_rows"
                                            : "SELECT coalesce(max(day), 0) FROM node_day_rows")
                                   : (areas ? "SELECT coalesce(max(day), 0) FROM area_days"
                                            : "SELECT coalesce(max(day), 0) FROM node_days"));
  q.step();
  return static_cast<int>(q.integer(0));
}

std::string stored_week(HistoryDb& db, KeyKind kind, int day) {
  Statement q(db, "SELECT totals FROM week_totals WHERE kind = ?1 AND week = ?2");
  q.bind_text(1, kind_name(kind));
  q.bind(2, monday_of(day));
  return q.step() ? std::string(q.text(0)) : std::string();
}

std::string week_with_day(const HistoryDb& db, std::string_view week, KeyKind kind, int day,
                          const std::vector<KeyCounts>& rows) {
  const int monday = monday_of(day);
  const int weekday = day_count(day) - day_count(monday) + 1;
  // The week's entries and the day's rows, both in the order of ids, merged
  // straight into the new bytes.
  WeekWriter out(kind);
  out.reserve(week.size() + rows.size() * 8);
  const KeyCounts* r = rows.data();
  const KeyCounts* const rows_end = r + rows.size();
  // Adds the day's rows of the entry's id (`r` is at the first) into it: a
  // key the day holds twice counts once, with both rows added up.
  const auto add_day = [&](WeekEntry& e) {
    std::array<std::int64_t, 3> day_counts{};
    for (; r != rows_end && r->id == e.id; ++r) {
      for (std::size_t c = 0; c < 3; ++c) day_counts[c] += r->counts[c];
    }
    for (std::size_t c = 0; c < 3; ++c) e.counts[c] += day_counts[c];
    if (active(kind, day_counts)) {
      if (e.first == 0 || weekday < e.first) e.first = weekday;
      e.last = std::max(e.last, weekday);
    }
  };
  const auto put_new_keys_before = [&](std::int64_t limit) {
    while (r != rows_end && r->id < limit) {
      WeekEntry fresh{r->id, {}, 0, 0};
      add_day(fresh);
      out.put(fresh);
    }
  };
  visit_week(db, week, kind, [&](const WeekEntry& old) {
    put_new_keys_before(old.id);
    WeekEntry e = old;
    if (r != rows_end && r->id == e.id) add_day(e);
    out.put(e);
  });
  put_new_keys_before(INT64_MAX);
  if (r != rows_end) {
    // Rows of the largest id there is.
    WeekEntry fresh{r->id, {}, 0, 0};
    add_day(fresh);
    out.put(fresh);
  }
  return out.take();
}

void store_week_bytes(HistoryDb& db, KeyKind kind, int day, const std::string& bytes) {
  store_week_bytes_of(db, kind, monday_of(day), bytes);
}

void add_day_total(HistoryDb& db, int day, std::int64_t msgs, std::int64_t dupes) {
  Statement q(db,
              "INSERT INTO day_totals (day, msgs, dupes) VALUES (?1, ?2, ?3) ON CONFLICT (day) DO UPDATE SET "
              "msgs = msgs + excluded.msgs, dupes = dupes + excluded.dupes");
  q.bind(1, day);
  q.bind(2, msgs);
  q.bind(3, dupes);
  q.step();
}

void rebuild_week(HistoryDb& db, KeyKind kind, int day) {
  const int monday = monday_of(day);
  const int first = day_count(monday);
  WeekBuilder builder(kind);
  DayRowsScan days(db, kind, monday, day_of_count(first + 6));
  while (days.next()) {
    const int weekday = day_count(days.day()) - first + 1;
    for (const KeyCounts& r : days.rows()) builder.add(r.id, weekday, r.counts);
  }
  store_week(db, kind, monday, builder.finish());
}

void rebuild_day_total(HistoryDb& db, int day) {
  Statement remove(db, "DELETE FROM day_totals WHERE day = ?1");
  remove.bind(1, day);
  remove.step();
  DayRowsScan days(db, KeyKind::areas, day, day);
  if (!days.next()) return;
  std::int64_t msgs = 0, dupes = 0;
  for (const KeyCounts& r : days.rows()) {
    msgs += r.counts[0];
    dupes += r.counts[1];
  }
  add_day_total(db, day, msgs, dupes);
}

void build_totals(HistoryDb& db) {
  db.exec("DELETE FROM week_totals; DELETE FROM day_totals;");
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    // The days come in order: one week at a time.
    WeekBuilder builder(kind);
    DayRowsScan days(db, kind, 0, 99991231);
    int monday = 0, first = 0;
    while (days.next()) {
      const int day = days.day();
      const int m = monday_of(day);
      if (m != monday) {
        if (monday != 0) store_week(db, kind, monday, builder.finish());
        monday = m;
        first = day_count(m);
      }
      const int weekday = day_count(day) - first + 1;
      std::int64_t msgs = 0, dupes = 0;
      for (const KeyCounts& r : days.rows()) {
        builder.add(r.id, weekday, r.counts);
        msgs += r.counts[0];
        dupes += r.counts[1];
      }
      if (kind == KeyKind::areas) add_day_total(db, day, msgs, dupes);
    }
    if (monday != 0) store_week(db, kind, monday, builder.finish());
  }
}

WindowPlan plan_window(int first, int last, int latest_row_day) {
  WindowPlan plan;
  const int end = day_count(last);
  // Past the latest day with rows, a week holds nothing more.
  const bool nothing_after = latest_row_day == 0 || latest_row_day <= last;
  for (int d = day_count(first); d <= end;) {
    const int monday = day_count(monday_of(day_of_count(d)));
    const int sunday = monday + 6;
    const int until = std::min(sunday, end);
    const bool whole = sunday <= end || nothing_after;
    // A week's totals cost less than a day's rows: the days of the week
    // before the window are taken off when they are fewer than its days
    // in the window.
    if (whole && d == monday) {
      plan.weeks.push_back(day_of_count(monday));
    } else if (whole && d - monday < until - d + 1) {
      plan.weeks.push_back(day_of_count(monday));
      plan.taken_off.emplace_back(day_of_count(monday), day_of_count(d - 1));
    } else {
      plan.added.emplace_back(day_of_count(d), day_of_count(until));
    }
    d = sunday + 1;
  }
  return plan;
}

}  // namespace kelvaron
