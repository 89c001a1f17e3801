#include "history/content_query.h"

#include "history/days.h"
#include "platform/failure.h"

namespace kelvaron {

namespace {

// The rows' condition: the window's days (?1, ?2) and, when areas are
// chosen, their ids bound from ?3 on.
struct Condition {
  std::string sql;
  std::vector<std::int64_t> areas;
  void bind(Statement& s) const {
    int p = 3;
    for (const std::int64_t id : areas) s.bind(p++, id);
  }
};

Condition condition_of(HistoryDb& db, const ContentFilter& f) {
  Condition c;
  c.sql = "d.day BETWEEN ?1 AND ?2";
  if (f.areas.empty()) return c;
  c.areas = area_ids_of(db, f.areas);
  c.sql += " AND d.area IN (";
  for (std::size_t i = 0; i < c.areas.size(); ++i) c.sql += (i ? ", ?" : "?") + std::to_string(i + 3);
  c.sql += ")";
  return c;
}

void bind_filter(Statement& s, const ContentFilter& f, const Condition& c) {
  s.bind(1, f.window.first);
  s.bind(2, f.window.last);
  c.bind(s);
}

constexpr const char* kPosterSums =
    "SELECT p.name, p.address, sum(d.msgs) AS m, sum(d.text_bytes) AS t, sum(d.quoted_bytes) AS q"
    " FROM poster_days d JOIN posters p ON p.id = d.poster WHERE ";

Ranking<PosterTotal> posters(HistoryDb& db, const ContentFilter& f, std::size_t limit, std::int64_t min_msgs,
                             bool by_quotes) {
  Ranking<PosterTotal> r;
  if (!db.has_content()) return r;
  const Condition c = condition_of(db, f);
  {
    Statement all(db,
                             "SELECT count(DISTINCT d.poster), sum(d.msgs), sum(d.text_bytes), sum(d.quoted_bytes)"
                             " FROM poster_days d WHERE " + c.sql);
  bind_filter(all, f, c);
    all.step();
    r.count = all.integer(0);
    r.msgs = all.integer(1);
    r.text_bytes = all.integer(2);
    r.quoted_bytes = all.integer(3);
  }
  const std::string order = by_quotes ? " HAVING m >= ?" + std::to_string(c.areas.size() + 3) +
                                            " ORDER BY CAST(q AS REAL) / max(t, 1) DESC, m DESC, p.name, p.address"
                                      : " ORDER BY m DESC, p.name, p.address";
  Statement rows(db, std::string(kPosterSums) + c.sql + " GROUP BY d.poster" + order + " LIMIT ?" +
                                          std::to_string(c.areas.size() + (by_quotes ? 4 : 3)));
  bind_filter(rows, f, c);
  if (by_quotes) rows.bind(static_cast<int>(c.areas.size() + 3), min_msgs);
  rows.bind(static_cast<int>(c.areas.size() + (by_quotes ? 4 : 3)),
            static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  while (rows.step()) {
    r.rows.push_back(PosterTotal{std::string(rows.text(0)), std::string(rows.text(1)), rows.integer(2),
                                 rows.integer(3), rows.integer(4)});
  }
  return r;
}

Ranking<NamedTotal> named(HistoryDb& db, const ContentFilter& f, std::size_t limit, const char* days,
                          const char* keys, const char* key_column, const char* name_column) {
  Ranking<NamedTotal> r;
  if (!db.has_content()) return r;
  const Condition c = condition_of(db, f);
  const std::string from = std::string(" FROM ") + days + " d WHERE " + c.sql;
  {
    Statement all(db, std::string("SELECT count(DISTINCT d.") + key_column + "), sum(d.msgs)" + from);
  bind_filter(all, f, c);
    all.step();
    r.count = all.integer(0);
    r.msgs = all.integer(1);
  }
  Statement rows(db,
                            std::string("SELECT k.") + name_column + ", sum(d.msgs) AS m FROM " + days + " d JOIN " +
                                keys + " k ON k.id = d." + key_column + " WHERE " + c.sql + " GROUP BY d." +
                                key_column + " ORDER BY m DESC, k." + name_column + " LIMIT ?" +
                                std::to_string(c.areas.size() + 3));
  bind_filter(rows, f, c);
  rows.bind(static_cast<int>(c.areas.size() + 3), static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  while (rows.step()) r.rows.push_back(NamedTotal{std::string(rows.text(0)), rows.integer(1)});
  return r;
}

}  // namespace

std::optional<Window> content_window(HistoryDb& db, int days) {
  Statement latest(db, db.has_content() ? "SELECT max(coalesce((SELECT max(day) FROM logs), 0),"
                                          " coalesce((SELECT max(day) FROM imports), 0))"
                                        : "SELECT coalesce(max(day), 0) FROM logs");
  latest.step();
  const std::int64_t last = latest.integer(0);
  if (last == 0) return std::nullopt;
  Window w;
  w.last = static_cast<int>(last);
  w.first = day_of_count(day_count(w.last) - (days - 1));
  w.days = days;
  return w;
}

std::vector<std::int64_t> area_ids_of(HistoryDb& db, const std::vector<std::string>& names) {
  std::vector<std::int64_t> ids;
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
  return posters(db, f, limit, 0, false);
}

Ranking<PosterTotal> quoter_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit, std::int64_t min_msgs) {
  return posters(db, f, limit, min_msgs, true);
}

Ranking<NamedTotal> subject_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit) {
  return named(db, f, limit, "subject_days", "subjects", "subject", "subject");
}

Ranking<NamedTotal> software_ranking(HistoryDb& db, const ContentFilter& f, std::size_t limit) {
  return named(db, f, limit, "software_days", "software", "software", "name");
}

HourGrid hour_grid(HistoryDb& db, const ContentFilter& f) {
  HourGrid g{};
  if (!db.has_content()) return g;
  const Condition c = condition_of(db, f);
  Statement rows(db,
                            "SELECT d.weekday, d.hour, sum(d.msgs) FROM hour_days d WHERE " + c.sql +
                                " GROUP BY d.weekday, d.hour");
  bind_filter(rows, f, c);
  while (rows.step()) {
    const std::int64_t weekday = rows.integer(0), hour = rows.integer(1);
    if (weekday < 0 || weekday > 6 || hour < 0 || hour > 23) continue;
    g[static_cast<std::size_t>(weekday)][static_cast<std::size_t>(hour)] += rows.integer(2);
  }
  return g;
}

}  // namespace kelvaron
