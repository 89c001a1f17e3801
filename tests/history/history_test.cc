// The history's own pieces: its days, the day's encoding for the journal,
// and the recording (ids, several logs of a day, the ids kept for the next
// run).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "history/database.h"
#include "history/fresh_history.h"
#include "history/days.h"
#include "history/log_day.h"
#include "history/page.h"
#include "history/redo_bytes.h"
#include "history/recording.h"
#include "history/top.h"
#include "history/window.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/varint.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

TEST(HistoryDays, CountsAndDatesAgree) {
  for (const int day : {19700101, 19691231, 19960229, 20000229, 20261224, 19800101, 20791231}) {
    EXPECT_EQ(day_of_count(day_count(day)), day) << day;
  }
  EXPECT_EQ(day_count(19700101), 0);
  EXPECT_EQ(day_count(19961104) - day_count(19961029), 6);
  EXPECT_EQ(day_of_count(day_count(19960301) - 1), 19960229);
  EXPECT_EQ(iso_day(19961104), "1996-11-04");
  EXPECT_EQ(short_day(20261224), "261224");
}

TEST(HistoryDays, OnlyRealDaysParse) {
  const struct {
    const char* text;
    int want;  // 0: refused
  } cases[] = {{"1996-11-04", 19961104}, {"2000-02-29", 20000229}, {"1900-02-29", 0}, {"1996-02-30", 0},
               {"1996-13-01", 0},        {"1996-00-10", 0},        {"1996-11-00", 0}, {"96-11-04", 0},
               {"1996/11/04", 0},        {"1996-11-4", 0},         {"1996-11-04 ", 0}, {"", 0}};
  for (const auto& c : cases) {
    const std::optional<int> got = parse_iso_day(c.text);
    EXPECT_EQ(got.value_or(0), c.want) << c.text;
  }
}

TEST(HistoryPage, NamesAreEscaped) {
  const struct {
    std::string name;
    const char* html;
  } cases[] = {
      {"FIDO.SYSOP_1-2", "FIDO.SYSOP_1-2"},
      {"", ""},
      {"R&D", "R&amp;D"},
      {"<b>BOLD</b>", "&lt;b&gt;BOLD&lt;/b&gt;"},
      {"SAY \"HI\"", "SAY &quot;HI&quot;"},
      {"IT'S", "IT&#39;S"},
      {std::string("A\0B", 3), "A&#xFFFD;B"},
      {"\t\r\n\x1a\x1f\x7f", "&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;&#xFFFD;"},
      {"\x80\xa0\xe9\xff", "&#128;&#160;&#233;&#255;"},
      {"&lt;", "&amp;lt;"},
  };
  for (const auto& c : cases) EXPECT_EQ(html_text(c.name), c.html) << c.name;
}

// What top lists first. Areas: most messages, then most duplicates, then by
// the names' bytes. Nodes: most received plus sent, then most received, then
// in the node report's order. Only what had traffic, at most the limit.
TEST(HistoryTop, BusiestFirstAndTiesInTheirOrder) {
  using Counts = std::array<std::int64_t, 3>;  // msgs/received, dupes, sent
  const KeyKind areas = KeyKind::areas, nodes = KeyKind::nodes;
  const struct {
    const char* what;
    KeyKind kind;
    std::vector<std::pair<std::string, Counts>> keys;
    std::size_t limit;
    std::vector<std::string> want;
  } cases[] = {
      {"areas by messages", areas, {{"A", {1, 9, 0}}, {"B", {5, 0, 0}}, {"C", {3, 0, 0}}}, 20, {"B", "C", "A"}},
      {"equal messages: more duplicates first", areas, {{"A", {4, 1, 0}}, {"B", {4, 2, 0}}}, 20, {"B", "A"}},
      {"equal figures: by the names' bytes",
       areas,
       {{"b", {4, 1, 0}}, {"Z", {4, 1, 0}}, {"\xe9", {4, 1, 0}}, {"ZZ", {4, 1, 0}}},
       20,
       {"Z", "ZZ", "b", "\xe9"}},
      {"duplicates alone are traffic, nothing is none",
       areas,
       {{"A", {0, 0, 0}}, {"B", {1, 0, 0}}, {"C", {2, 0, 0}}, {"D", {0, 1, 0}}},
       20,
       {"C", "B", "D"}},
      {"the limit", areas, {{"A", {0, 0, 0}}, {"B", {1, 0, 0}}, {"C", {2, 0, 0}}, {"D", {0, 1, 0}}}, 2, {"C", "B"}},
      {"nodes by received plus sent",
       nodes,
       {{"1:1/1", {10, 0, 0}}, {"1:1/2", {4, 0, 7}}, {"1:1/3", {0, 0, 12}}},
       20,
       {"1:1/3", "1:1/2", "1:1/1"}},
      {"equal sums: more received first",
       nodes,
       {{"1:1/1", {2, 0, 8}}, {"1:1/2", {8, 0, 2}}, {"1:1/3", {5, 9, 5}}},
       20,
       {"1:1/2", "1:1/3", "1:1/1"}},
      {"equal figures: in the node report's order",
       nodes,
       {{"10:1/1", {3, 0, 3}}, {"2:999/1", {3, 0, 3}}, {"2:250/17.1", {3, 0, 3}}, {"2:250/17", {3, 0, 3}}},
       20,
       {"2:250/17", "2:250/17.1", "2:999/1", "10:1/1"}},
      {"a node with duplicates alone", nodes, {{"1:1/1", {0, 2, 0}}, {"1:1/2", {0, 0, 0}}}, 20, {"1:1/1"}},
  };
  for (const auto& c : cases) {
    WindowTraffic t;
    for (const auto& [key, counts] : c.keys) {
      KeyTraffic k;
      k.id = static_cast<std::int64_t>(t.keys.size() + 1);
      k.key = key;
      k.counts = counts;
      t.keys.push_back(k);
    }
    std::vector<std::string> got;
    for (const KeyTraffic* k : busiest(t, c.kind, c.limit)) got.push_back(k->key);
    EXPECT_EQ(got, c.want) << c.what;
  }
}

LogDay sample_day() {
  LogDay d;
  d.day = 19961030;
  d.log_size = 618;
  d.log_hash = 0x0123456789abcdefULL;
  d.counted_at = "2026-12-24 10:00:00";
  d.area_max_id = 7;
  d.node_max_id = 3;
  d.areas = {{5, 12, 1}, {0, 3, 0}, {2, -31, 0}};
  d.nodes = {{1, 10, 1, 0}, {0, 0, 0, 2}};
  d.new_areas = {NewKey{1, "FIDO.SYSOP", 0}};
  d.new_nodes = {NewKey{1, "2:320/100", 0}};
  return d;
}

TEST(HistoryLogDay, EncodingRoundTrips) {
  const std::string bytes = encode_log_day(sample_day());
  const std::optional<LogDay> back = decode_log_day(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, 19961030);
  EXPECT_EQ(back->log_size, 618u);
  EXPECT_EQ(back->log_hash, 0x0123456789abcdefULL);
  EXPECT_EQ(back->counted_at, "2026-12-24 10:00:00");
  EXPECT_EQ(back->area_max_id, 7);
  EXPECT_EQ(back->node_max_id, 3);
  ASSERT_EQ(back->areas.size(), 3u);
  EXPECT_EQ(back->areas[2].msgs, -31);
  ASSERT_EQ(back->new_areas.size(), 1u);
  EXPECT_EQ(back->new_areas[0].row, 1u);
  EXPECT_EQ(back->new_areas[0].key, "FIDO.SYSOP");
  ASSERT_EQ(back->nodes.size(), 2u);
  EXPECT_EQ(back->nodes[1].sent, 2);
  EXPECT_EQ(back->new_nodes[0].key, "2:320/100");
  // The names live in the decoded day, not in the bytes it came from.
  std::string copy = bytes;
  const std::optional<LogDay> own = decode_log_day(copy);
  copy.assign(copy.size(), 'x');
  EXPECT_EQ(own->new_areas[0].key, "FIDO.SYSOP");
}

// The redo bytes of a run of the journal's version 2 end with the earlier
// hash: a roll forward still takes them.
TEST(HistoryLogDay, AnEncodingUnderTheEarlierHashIsTaken) {
  const std::string good = encode_log_day(sample_day());
  const std::string body = good.substr(0, good.size() - 8);
  const std::optional<LogDay> back = decode_log_day(body + checksum_bytes(LegacyContentHasher::of(body).hash));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->new_areas[0].key, "FIDO.SYSOP");
  EXPECT_FALSE(decode_log_day(body + checksum_bytes(LegacyContentHasher::of(body).hash + 1)));
}

TEST(HistoryLogDay, DamagedEncodingsAreRefused) {
  const std::string good = encode_log_day(sample_day());
  std::string flipped = good;
  flipped[30] = static_cast<char>(flipped[30] ^ 1);
  LogDay unnamed = sample_day();
  unnamed.new_areas.clear();  // a row without an id and no name for it
  LogDay named_twice = sample_day();
  named_twice.new_areas.push_back(NewKey{0, "OTHER", 0});  // row 0 has an id
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"cut short", good.substr(0, good.size() - 1)},
               {"cut in the rows", good.substr(0, good.size() / 2)},
               {"a byte changed", flipped},
               {"another magic", "KELVARON-HISTORY-DAY 9\n" + good.substr(23)},
               {"a row without a name", encode_log_day(unnamed)},
               {"a name for a row with an id", encode_log_day(named_twice)}};
  for (const auto& c : cases) EXPECT_FALSE(decode_log_day(c.bytes)) << c.name;
}

// A fresh history in a scratch directory.
class Recording : public FreshHistory {
 protected:
  // A day of one area row per name (new keys), counted as `msgs`.
  static LogDay day_of(int day, const std::vector<std::string>& names, std::int64_t msgs) {
    LogDay d;
    d.day = day;
    d.counted_at = "now";
    for (const std::string& n : names) {
      d.new_areas.push_back(NewKey{d.areas.size(), d.owned.emplace_back(n), 0});
      d.areas.push_back(AreaDay{0, msgs, 1});
    }
    return d;
  }

};

TEST_F(Recording, LogsOfOneDayAddUpAndKeysKeepTheirIds) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    LogDay first = day_of(19961030, {"B", "A"}, 5);
    record_log_day(db, first, "run1");
    EXPECT_NE(first.areas[0].id, first.areas[1].id);
    LogDay second = day_of(19961030, {"A", "C"}, 2);
    record_log_day(db, second, "run2");
    EXPECT_EQ(second.areas[0].id, first.areas[1].id);  // "A" again
    EXPECT_TRUE(holds_run(db, "run1"));
    EXPECT_FALSE(holds_run(db, "run3"));
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::read);
  const WindowTraffic t = read_window(db, *window_ending_at_latest(db, 1), KeyKind::areas);
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> got;
  for (const KeyTraffic& k : t.keys) got[k.key] = {k.counts[0], k.counts[1]};
  const std::map<std::string, std::pair<std::int64_t, std::int64_t>> want = {
      {"A", {7, 2}}, {"B", {5, 1}}, {"C", {2, 1}}};
  EXPECT_EQ(got, want);
  EXPECT_EQ(t.day_msgs, std::vector<std::int64_t>{14});
}

// A window of two weeks or more is read in two halves: each day, the one
// where the halves meet too, counts once.
TEST_F(Recording, WindowsOfEveryLengthCountEachDayOnce) {
  constexpr int kDays = 31;  // 1996-12-01 to 1996-12-31, day d carrying d messages
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    for (int d = 1; d <= kDays; ++d) {
      LogDay day = day_of(19961200 + d, {"A"}, d);
      day.new_nodes.push_back(NewKey{0, day.owned.emplace_back("2:250/17"), 0});
      day.nodes.push_back(NodeDay{0, d, 1, 100 * d});
      record_log_day(db, day, "run" + std::to_string(d));
    }
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::read);
  for (const int days : {1, 13, 14, 15, 16, 27, 28, 29, 31, 40}) {
    const Window w = *window_ending_at_latest(db, days);
    std::vector<std::int64_t> want;
    std::int64_t sum = 0, active = 0;
    for (int d = kDays - days + 1; d <= kDays; ++d) {
      want.push_back(std::max(d, 0));
      sum += std::max(d, 0);
      active += d > 0 ? 1 : 0;
    }
    const WindowTraffic areas = read_window(db, w, KeyKind::areas);
    EXPECT_EQ(areas.day_msgs, want) << days;
    ASSERT_EQ(areas.keys.size(), 1u);
    EXPECT_EQ(areas.keys[0].counts[0], sum) << days;
    EXPECT_EQ(areas.keys[0].counts[1], active) << days;
    EXPECT_EQ(areas.keys[0].last_active, 19961231) << days;
    const WindowTraffic nodes = read_window(db, w, KeyKind::nodes);
    ASSERT_EQ(nodes.keys.size(), 1u);
    EXPECT_EQ(nodes.keys[0].counts, (std::array<std::int64_t, 3>{sum, active, 100 * sum})) << days;
  }
}

TEST_F(Recording, IdsOfKeysInAnyOrder) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    LogDay d = day_of(19961030, {"ZOO", "ALPHA", "MID"}, 1);
    record_log_day(db, d, "r");
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::write);
  const std::vector<std::string_view> keys = {"MID", "NOPE", "ALPHA", "ZOO", "ALPHA"};
  const std::vector<std::int64_t> ids = history_ids(db, KeyTable::areas, keys);
  ASSERT_EQ(ids.size(), 5u);
  EXPECT_EQ(ids[1], 0);
  EXPECT_EQ(ids[2], ids[4]);
  EXPECT_NE(ids[0], 0);
  EXPECT_NE(ids[3], 0);
  EXPECT_EQ(highest_id(db, KeyTable::areas), 3);
  EXPECT_EQ(highest_id(db, KeyTable::nodes), 0);
}

// The hash of a key sequence is that of each key after its length, however
// the keys fall into the pieces it hashes: many short keys, empty ones,
// keys longer than a piece, and one of 128 bytes (a length of two bytes).
TEST(KeySequenceHashes, AreTheHashOfEveryKeyAfterItsLength) {
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("AREA." + std::to_string(i * 7919));
  const std::vector<std::vector<std::string>> cases = {
      {},
      {""},
      {"A", "B"},
      {std::string(128, 'x'), "", "C"},
      many,
      {"A", std::string(16 << 10, 'y'), "B", std::string(40000, 'z')},
      {std::string((16 << 10) - 11, 'q'), "AB", "CD"},
  };
  for (const auto& keys : cases) {
    std::string bytes;
    KeySequenceHash h;
    for (const std::string& k : keys) {
      put_varint(bytes, k.size());
      bytes += k;
      h.add(k);
    }
    EXPECT_EQ(h.finish(), ContentIdentity::of(bytes).hash) << keys.size() << " keys";
  }
}

TEST_F(Recording, KeptIdsServeOnlyTheSameKeysAndAnUnchangedHistory) {
  std::vector<std::int64_t> ids;
  KeySequenceHash h;
  for (const char* k : {"A", "B"}) h.add(k);
  const std::uint64_t hash = h.finish();
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    LogDay d = day_of(19961030, {"A", "B"}, 1);
    record_log_day(db, d, "r");
    ids = {d.areas[0].id, d.areas[1].id};
    store_cached_ids(db, KeyTable::areas, hash, ids);
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::write);
  EXPECT_EQ(cached_ids(db, KeyTable::areas, hash, 2), std::optional(ids));
  KeySequenceHash other;
  for (const char* k : {"B", "A"}) other.add(k);
  EXPECT_FALSE(cached_ids(db, KeyTable::areas, other.finish(), 2));  // the same keys in another order
  KeySequenceHash joined;
  joined.add("AB");
  EXPECT_NE(joined.finish(), hash);
  EXPECT_FALSE(cached_ids(db, KeyTable::areas, hash, 3));
  EXPECT_FALSE(cached_ids(db, KeyTable::nodes, hash, 2));
  // A key added since (by hand, or by a run that kept no ids) makes them stale.
  db.exec("INSERT INTO areas (name) VALUES ('C')");
  EXPECT_FALSE(cached_ids(db, KeyTable::areas, hash, 2));
}

TEST_F(Recording, RedoRecordsOnceAndRefusesAChangedHistory) {
  const RedoHandlers handlers = database_redo_handlers();
  const auto& redo = handlers.at(kHistoryChangeKind);
  LogDay d = day_of(19961030, {"A"}, 4);
  const std::string bytes = encode_log_day(d);
  redo(path_, "run-x", bytes);
  redo(path_, "run-x", bytes);  // in already: nothing more
  {
    HistoryDb db(path_, HistoryDb::Mode::read);
    const WindowTraffic t = read_window(db, *window_ending_at_latest(db, 1), KeyKind::areas);
    EXPECT_EQ(t.day_msgs, std::vector<std::int64_t>{4});
  }
  // A day whose ids were taken from a history with fewer keys.
  LogDay stale;
  stale.day = 19961031;
  stale.areas = {{1, 1, 0}};
  stale.area_max_id = 0;
  EXPECT_THROW(redo(path_, "run-y", encode_log_day(stale)), Failure);
  // No history any more: the day has nowhere to go, and that is no error.
  fs::remove(path_);
  EXPECT_NO_THROW(redo(path_, "run-z", bytes));
  EXPECT_FALSE(fs::exists(path_));
}

}  // namespace
}  // namespace kelvaron
