// From counters to a day: growth, the day's figures, the summary log that
// carries them (read back as kelvaron reads it), the state and the area file.
#include "import/day_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "import/area_groups.h"
#include "import/import_main.h"
#include "import/state.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "reports/group_table.h"
#include "reports/groups.h"

namespace kelvaron {
namespace {

// The state of an import that saw these rows.
ImportState state_with(const std::vector<CounterRow>& rows) {
  Reading r;
  r.rows = rows;
  return decode_state(encode_state(state_head("hpt", "/f"), r), "st");
}

TEST(Growth, EachCounterGrows) {
  const ImportState before = state_with({{"A", "1:1/1", 10, 2, 5}, {"B", "", 7, 0, 0}, {"GONE", "", 3, 3, 0},
                                         {"A B%", "2:2/2", 1, 0, 0}});
  Reading now;
  now.rows = {
      {"NEW", "", 6, 1, 0},        // not seen before: counted whole
      {"A", "1:1/1", 13, 2, 9},    // grown (out of the order of the last import)
      {"B", "", 7, 1, 0},          // one counter grown, one the same
      {"A B%", "2:2/2", 3, 0, 0},  // a name the state escapes
  };
  EXPECT_EQ(growth_since(now.rows, before), (std::vector<Growth>{{6, 1, 0}, {3, 0, 4}, {0, 1, 0}, {2, 0, 0}}));
  // In the order of the last import, as nearly always.
  now.rows = {{"A", "1:1/1", 13, 2, 9}, {"B", "", 7, 1, 0}, {"GONE", "", 3, 3, 1}, {"A B%", "2:2/2", 3, 0, 0}};
  EXPECT_EQ(growth_since(now.rows, before), (std::vector<Growth>{{3, 0, 4}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0}}));
}

// A counter lower than at the last import is refused, naming the row and
// both values, unless the tosser started again: then everything counts whole.
TEST(Growth, ACounterThatWentDownIsRefusedUnlessCountedFromZero) {
  const ImportState before = state_with({{"A", "1:1/1", 10, 2, 5}, {"", "2:2/2", 4, 0, 8}});
  struct Case {
    const char* what;
    std::vector<CounterRow> rows;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a link's messages", {{"A", "1:1/1", 9, 2, 5}},
       "a counter went down: hpt.sta: area A link 1:1/1: messages 10 at the last import, 9 now (give --restarted"},
      {"a link's sent, out of order", {{"X", "", 1, 0, 0}, {"A", "1:1/1", 10, 2, 4}},
       "a counter went down: hpt.sta: area A link 1:1/1: sent 5 at the last import, 4 now"},
      {"a node's row that comes again lower", {{"A", "1:1/1", 10, 2, 5}, {"", "2:2/2", 4, 0, 8}, {"", "2:2/2", 0, 0, 0}},
       "a counter went down: hpt.sta: node 2:2/2: messages 4 at the last import, 0 now"},
  };
  for (const Case& c : cases) {
    DayCount count(&before, "hpt.sta");
    try {
      for (const CounterRow& row : c.rows) count.add(view_of(row));
      ADD_FAILURE() << c.what << ": counted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()).rfind(c.message, 0), 0u) << c.what << ": " << f.what();
    }
    DayCount again(&before, "hpt.sta");
    again.count_from_zero();
    for (const CounterRow& row : c.rows) {
      EXPECT_EQ(again.add(view_of(row)), (Growth{row.msgs, row.dupes, row.sent})) << c.what;
    }
  }
}

// A row whose own counting began after every start the last import kept (an
// area removed from the tosser and added again) counts whole, lower or not;
// one that began before, or a state that kept no start, refuses it.
TEST(Growth, ARowBegunAgainCountsWhole) {
  Reading r;
  r.rows = {{"A", "", 10, 2, 0, 500}, {"B", "", 4, 0, 0, 900}};
  StateHead head = state_head("crashmail", "/f");
  head.counting_start = 1000;
  const ImportState before = decode_state(encode_state(head, r), "st");
  const ImportState without_start = state_with(r.rows);
  struct Case {
    const char* what;
    CounterRow row;
    bool kept_start;
    std::optional<Growth> growth;  // nothing: refused
  };
  const std::vector<Case> cases = {
      {"begun since, lower", {"A", "", 3, 0, 0, 1500}, true, Growth{3, 0, 0}},
      {"begun since, higher", {"B", "", 6, 1, 0, 1001}, true, Growth{6, 1, 0}},
      {"the same start, grown", {"B", "", 6, 1, 0, 900}, true, Growth{2, 1, 0}},
      {"a start not later, lower", {"A", "", 3, 0, 0, 1000}, true, std::nullopt},
      {"no start of its own, lower", {"A", "", 3, 0, 0, 0}, true, std::nullopt},
      {"a state that kept no start", {"A", "", 3, 0, 0, 1500}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    DayCount count(c.kept_start ? &before : &without_start, "f");
    if (c.growth) {
      EXPECT_EQ(count.add(view_of(c.row)), *c.growth) << c.what;
    } else {
      EXPECT_THROW(count.add(view_of(c.row)), Failure) << c.what;
    }
  }
}

// The rows of the last import that the file no longer shows stay in the new
// state as they were, so that an area that comes back counts its growth only;
// counted from zero, the new state holds the file's rows alone.
TEST(Growth, RowsTheFileNoLongerShowsStayInTheState) {
  const ImportState before = state_with({{"A", "1:1/1", 10, 2, 5}, {"GONE", "", 3, 3, 0}, {"", "2:2/2", 4, 0, 8},
                                         {"LAST", "1:1/1", 1, 0, 0}});
  const auto new_state = [](const DayCount& count) {
    std::string text;
    count.new_state().pieces(state_head("hpt", "/f"), [&text](std::string_view piece) { text += piece; });
    const ImportState state = decode_state(text, "new");
    std::vector<std::string> out;
    for (const StateRow& r : state_rows(state)) {
      out.push_back(std::string(r.area) + " " + std::string(r.node) + " " + std::to_string(r.counts[0]) + "/" +
                    std::to_string(r.counts[1]) + "/" + std::to_string(r.counts[2]));
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<CounterRow> rows;
    bool from_zero;
    std::vector<std::string> state;
  };
  const std::vector<Case> cases = {
      {"the first rows in order", {{"A", "1:1/1", 11, 2, 5}}, false,
       {"A 1:1/1 11/2/5", "GONE  3/3/0", " 2:2/2 4/0/8", "LAST 1:1/1 1/0/0"}},
      {"rows out of order", {{"LAST", "1:1/1", 2, 0, 0}, {"NEW", "", 1, 0, 0}, {"A", "1:1/1", 10, 2, 5}}, false,
       {"LAST 1:1/1 2/0/0", "NEW  1/0/0", "A 1:1/1 10/2/5", "GONE  3/3/0", " 2:2/2 4/0/8"}},
      {"no row at all", {}, false, {"A 1:1/1 10/2/5", "GONE  3/3/0", " 2:2/2 4/0/8", "LAST 1:1/1 1/0/0"}},
      {"counted from zero", {{"A", "1:1/1", 1, 0, 0}}, true, {"A 1:1/1 1/0/0"}},
  };
  for (const Case& c : cases) {
    DayCount count(&before);
    if (c.from_zero) count.count_from_zero();
    for (const CounterRow& row : c.rows) count.add(view_of(row));
    std::vector<std::string> notes;
    count.figures(notes);
    EXPECT_EQ(new_state(count), c.state) << c.what;
  }
}

TEST(DayFigures, AreasAndNodesWithTrafficNamesCut) {
  const std::string long_a = std::string(50, 'X') + ".ONE";
  const std::string long_b = std::string(50, 'X') + ".TWO";
  const std::vector<CounterRow> rows = {
      {"FIDO.TEST", "2:250/1", 2, 1, 0}, {"FIDO.TEST", "2:250/2", 0, 0, 3}, {"QUIET", "2:250/1", 0, 0, 0},
      {long_a, "", 1, 0, 0},             {long_b, "", 2, 0, 0},             {"", "2:250/3", 0, 0, 0},
  };
  std::vector<std::string> notes;
  const DayFigures f = day_figures(rows, notes);
  EXPECT_EQ(f.areas, (DayAreas{{"FIDO.TEST", 2, 1}, {std::string(50, 'X'), 3, 0}}));
  EXPECT_EQ(f.nodes, (DayNodes{{"2:250/1", 2, 1, 0}, {"2:250/2", 0, 0, 3}}));
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_NE(notes[0].find(long_a), std::string::npos);
  EXPECT_NE(notes[0].find(long_b), std::string::npos);
}

TEST(SummaryLog, ReadsBackAsKelvaronReadsIt) {
  DayFigures f;
  f.areas = {{"FIDO.TEST", 3, 1}, {"BIG.ONE", 250000, 100001}, {std::string(50, 'N'), 1, 0}};
  f.nodes = {{"2:250/1", 3, 1, 0}, {"2:250/17.1", 0, 0, 120000}, {"1:1/1", 99999, 0, 5}};
  const CivilDate day{2026, 12, 5, 6};
  const std::string text = summary_log_text(day, f, "hpt");
  EXPECT_NE(text.find("\r\n----------  Sat  5 Dec 26\r\n"), std::string::npos);
  const std::optional<PendingLog> back = read_pending_log(text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, "261205");
  EXPECT_EQ(back->figures.areas, f.areas);
  // Nodes come back in the order the lists name them: the received ones first.
  EXPECT_EQ(back->figures.nodes,
            (DayNodes{{"2:250/1", 3, 1, 0}, {"1:1/1", 99999, 0, 5}, {"2:250/17.1", 0, 0, 120000}}));

  // Only the sent list, and no node at all.
  for (const DayFigures& g : {DayFigures{{{"A", 1, 0}}, {{"2:2/2", 0, 0, 4}}}, DayFigures{{{"A", 1, 0}}, {}}}) {
    const std::optional<PendingLog> b = read_pending_log(summary_log_text(day, g, "crashmail"));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->figures.areas, g.areas);
    EXPECT_EQ(b->figures.nodes, g.nodes);
  }
}

TEST(SummaryLog, NamesItCannotCarry) {
  struct Case {
    std::string name;
    bool cannot;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"FIDO.TEST", false},
      {"A\rB", true},
      {"A\nB", true},
      {std::string("EOF\x1a", 4), true},
      {"SIXTEEN.BYTES.OK", false},
      {"FIFTEEN.BYTES.\n", true},         // in the second word
      {"A LONG NAME WITH\r", true},        // just after a whole word
      {"TAB\tAND\x01CONTROLS.ARE.CARRIED", false},
      {"CAF\xc3\x89 \xff\x80\x9b.ABOVE.127", false},
      {std::string(57, 'X') + "\n", true},  // beyond the 50 the log keeps, still a line break
  };
  for (const Case& c : cases) EXPECT_EQ(log_cannot_carry(c.name), c.cannot) << escape_controls(c.name);
}

TEST(SummaryLog, FiguresOfTheSameDayAddUp) {
  DayFigures into{{{"A", 1, 0}, {"B", 2, 2}}, {{"1:1/1", 1, 0, 0}}};
  add_figures(into, DayFigures{{{"B", 1, 0}, {"C", 5, 0}}, {{"1:1/1", 0, 0, 2}, {"2:2/2", 1, 1, 0}}});
  EXPECT_EQ(into.areas, (DayAreas{{"A", 1, 0}, {"B", 3, 2}, {"C", 5, 0}}));
  EXPECT_EQ(into.nodes, (DayNodes{{"1:1/1", 1, 0, 2}, {"2:2/2", 1, 1, 0}}));
}

TEST(ImportState, RoundTripAndDamage) {
  Reading r;
  const std::string odd = "A B%\n\xe9";
  r.rows = {{"FIDO.TEST", "2:250/1", 2, 1, 0}, {odd, "", 7, 0, 0}, {"", "1:1/1", 0, 0, 9}};
  const std::string text = encode_state(state_head("hpt", "/var/spool/fido/log/hpt stats", "3-00ff areas.dat"), r);
  const ImportState back = decode_state(text, "st");
  EXPECT_EQ(back.head.tosser, "hpt");
  EXPECT_EQ(back.head.file, "/var/spool/fido/log/hpt stats");
  EXPECT_EQ(back.head.areas, "3-00ff areas.dat");
  const std::vector<StateRow> rows = state_rows(back);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1].area, odd);
  EXPECT_EQ(rows[1].counts, (std::array<std::uint64_t, 3>{7, 0, 0}));
  EXPECT_EQ(rows[2].node, "1:1/1");
  EXPECT_EQ(rows[2].counts, (std::array<std::uint64_t, 3>{0, 0, 9}));

  std::string flipped = text;
  flipped[flipped.find("FIDO.TEST") + 2] ^= 1;
  std::string bad_count = text;
  bad_count.replace(bad_count.find("rows 3"), 6, "rows 4");
  // The current layout under the earlier hash's check sum, and layout 5
  // under the current one.
  const std::string unsummed = text.substr(0, text.rfind("\nEND "));
  char legacy_sum[17];
  std::snprintf(legacy_sum, sizeof legacy_sum, "%016llx",
                static_cast<unsigned long long>(LegacyContentHasher::of(unsummed).hash));
  std::string layout5 = text;
  layout5[22] = '5';
  for (const auto& [what, t] : std::vector<std::pair<std::string, std::string>>{
           {"empty", ""},
           {"another file", "P3\n1 1\n255\n"},
           {"an older state", "KELVARON-IMPORT-STATE 2\ntosser hpt\n"},
           {"cut short", text.substr(0, text.size() - 8)},
           {"cut in a row", text.substr(0, text.find("FIDO.TEST") + 4)},
           {"a byte changed", flipped},
           {"more rows said than written", bad_count},
           {"a byte too many", text + "x"},
           {"the earlier hash's sum", unsummed + "\nEND " + legacy_sum + "\n"},
           {"layout 5 under the current hash", layout5}}) {
    EXPECT_THROW(decode_state(t, "st"), Failure) << what;
  }

  // Rows damaged under a check sum that matches them (no import writes such
  // a state) are found where they are read: counting, or listing them all.
  std::string body = text.substr(0, text.rfind("\nEND "));
  body.back() = '\x80';  // the last area's end made a varint that runs off
  char sum[17];
  std::snprintf(sum, sizeof sum, "%016llx", static_cast<unsigned long long>(ContentIdentity::of(body).hash));
  const ImportState forged = decode_state(body + "\nEND " + sum + "\n", "st");
  EXPECT_THROW(state_rows(forged), Failure);
  EXPECT_THROW(growth_since(r.rows, forged), Failure);
}

TEST(AreaFile, KelvaronReadsTheGroupsBack) {
  const GroupLetters mapping = {{"Local", 'L'}};
  std::set<std::string> unmapped;
  const std::string long_name(60, 'L');
  const AreaLetters areas = {
      {"FIDO.TEST", group_letter_of("A", mapping, unmapped)},
      {"LOCAL.CHAT", group_letter_of("Local", mapping, unmapped)},
      {"lower", group_letter_of("z", mapping, unmapped)},
      {"OTHER", group_letter_of("Regional", mapping, unmapped)},
      {"NONE", group_letter_of("", mapping, unmapped)},
      {long_name, group_letter_of("B", mapping, unmapped)},
  };
  EXPECT_EQ(unmapped, std::set<std::string>{"Regional"});
  GroupTable groups;
  load_group_table(groups, area_file_bytes(areas));
  EXPECT_EQ(group_letter(groups, "FIDO.TEST"), 'A');
  EXPECT_EQ(group_letter(groups, "LOCAL.CHAT"), 'L');
  EXPECT_EQ(group_letter(groups, "lower"), 'Z');
  EXPECT_EQ(group_letter(groups, "OTHER"), '?');
  EXPECT_EQ(group_letter(groups, "NONE"), '?');
  EXPECT_EQ(group_letter(groups, std::string(50, 'L')), 'B');
}

TEST(ImportDay, TodayYesterdayOrADate) {
  const CivilDate today{2027, 1, 1, 5};
  struct Case {
    const char* text;
    std::optional<CivilDate> day;
  };
  const std::vector<Case> cases = {
      {"today", CivilDate{2027, 1, 1, 5}},      {"yesterday", CivilDate{2026, 12, 31, 4}},
      {"1996-10-31", CivilDate{1996, 10, 31, 4}}, {"2000-02-29", CivilDate{2000, 2, 29, 2}},
      {"2001-02-29", std::nullopt},               {"96-10-31", std::nullopt},
      {"1996/10/31", std::nullopt},               {"tomorrow", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<CivilDate> got = day_named(c.text, today);
    ASSERT_EQ(got.has_value(), c.day.has_value()) << c.text;
    if (!got) continue;
    EXPECT_EQ(got->year, c.day->year) << c.text;
    EXPECT_EQ(got->month, c.day->month) << c.text;
    EXPECT_EQ(got->day, c.day->day) << c.text;
    EXPECT_EQ(got->weekday, c.day->weekday) << c.text;
  }
}

}  // namespace
}  // namespace kelvaron
