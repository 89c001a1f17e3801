/*
 * Checks the text that holds the counts of one day, a list of rows such as [[1,3,0],[2,0,0]] with
 * an id first and then two counts for areas or three for nodes. The plain tests encode rows, read
 * them back whole, locate them in the text or find a single one by halving, and compare these ways
 * with each other. They rest on one rule: ids rise strictly and a number has just one spelling, so
 * equal rows give equal text. The tests on a stored history then check that damage is reported by
 * name and that writes through the views end in the same text.
 */
#include "history/day_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "history/fresh_history.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

// Prints the three counts for areas too, where the third isn't in the text and shows as 0:
// "[[1,3,0]]" becomes "1:3,0,0 ".
std::string ids_and_counts(const std::vector<KeyCounts>& rows) {
  std::string out;
  for (const KeyCounts& r : rows) {
    out += std::to_string(r.id) + ":" + std::to_string(r.counts[0]) + "," + std::to_string(r.counts[1]) + "," +
           std::to_string(r.counts[2]) + " ";
  }
  return out;
}

// The reader takes only what the encoder would write. Spaces, leading zeros, "-0", a plus sign,
// fractions and numbers beyond 64 bits are damage, and so is an empty list, since a day without
// rows has no text.
TEST(DayRows, TextsOfExactlyTheFormAreReadAndEverythingElseIsDamaged) {
  const struct {
    KeyKind kind;
    const char* text;
    const char* rows;  // nullptr: damaged
  } cases[] = {
      {KeyKind::areas, "[[1,3,0]]", "1:3,0,0 "},
      {KeyKind::areas, "[[1,3,0],[2,0,0],[7,12,4]]", "1:3,0,0 2:0,0,0 7:12,4,0 "},
      {KeyKind::nodes, "[[4,10,1,0],[9,0,0,5]]", "4:10,1,0 9:0,0,5 "},
      {KeyKind::areas, "[[-3,-15,0],[0,1,2]]", "-3:-15,0,0 0:1,2,0 "},
      {KeyKind::areas, "[[9223372036854775807,-9223372036854775808,0]]",
       "9223372036854775807:-9223372036854775808,0,0 "},
      // Not of the form.
      {KeyKind::areas, "", nullptr},
      {KeyKind::areas, "[]", nullptr},
      {KeyKind::areas, "[", nullptr},
      {KeyKind::areas, "[[1,3,0]", nullptr},
      {KeyKind::areas, "[[1,3,0]]]", nullptr},
      {KeyKind::areas, "[[1,3,0]] ", nullptr},
      {KeyKind::areas, "[[1, 3,0]]", nullptr},
      {KeyKind::areas, "[[1,3,0],]", nullptr},
      {KeyKind::areas, "[[1,3,0][2,1,0]]", nullptr},
      {KeyKind::areas, "[[1,3]]", nullptr},
      {KeyKind::areas, "[[1,3,0,0]]", nullptr},
      {KeyKind::nodes, "[[1,3,0]]", nullptr},
      {KeyKind::areas, "[[1,3,]]", nullptr},
      {KeyKind::areas, "[[],[1,3,0]]", nullptr},
      // Numbers as the encoder never writes them.
      {KeyKind::areas, "[[01,3,0]]", nullptr},
      {KeyKind::areas, "[[1,-0,0]]", nullptr},
      {KeyKind::areas, "[[+1,3,0]]", nullptr},
      {KeyKind::areas, "[[1,3.0,0]]", nullptr},
      {KeyKind::areas, "[[1,3e2,0]]", nullptr},
      {KeyKind::areas, "[[1,\"3\",0]]", nullptr},
      {KeyKind::areas, "[[1,null,0]]", nullptr},
      {KeyKind::areas, "[[1,-,0]]", nullptr},
      {KeyKind::areas, "[[1,9223372036854775808,0]]", nullptr},
      {KeyKind::areas, "[[1,-9223372036854775809,0]]", nullptr},
      {KeyKind::areas, "[[1,3,10000000000000000000]]", nullptr},
      {KeyKind::nodes, "[[1,3,0,-0]]", nullptr},
      {KeyKind::nodes, "[[1,3,0,00]]", nullptr},
      // Ids not rising.
      {KeyKind::areas, "[[2,1,0],[1,1,0]]", nullptr},
      {KeyKind::areas, "[[2,1,0],[2,1,0]]", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<KeyCounts> rows;
    const bool read = decode_day_rows(c.text, c.kind, rows);
    // The rows placed in the text (their counts as the text has them) are
    // checked exactly as strictly.
    std::vector<RowPlace> places;
    // Both readers have to agree on each text, the damaged ones included, or a day could pass in
    // one place and be refused in another.
    EXPECT_EQ(place_day_rows(c.text, c.kind, places), read) << c.text;
    if (c.rows == nullptr) {
      EXPECT_FALSE(read) << c.text;
    } else {
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(ids_and_counts(rows), c.rows) << c.text;
      // One spelling for each number makes this hold: the text read is the text written.
      EXPECT_EQ(encode_day_rows(c.kind, rows), c.text) << "written back as it was read";
      ASSERT_EQ(places.size(), rows.size()) << c.text;
      for (std::size_t i = 0; i < rows.size(); ++i) {
        std::string counts = std::to_string(rows[i].counts[0]) + "," + std::to_string(rows[i].counts[1]);
        if (c.kind == KeyKind::nodes) counts.append(",").append(std::to_string(rows[i].counts[2]));
        EXPECT_EQ(places[i].id, rows[i].id) << c.text;
        // A place covers the counts with the commas between them, without the id and the brackets.
        // In "[[1,3,0]]" it starts at 4 and is 3 long, which is "3,0".
        EXPECT_EQ(std::string_view(c.text).substr(places[i].counts_at, places[i].counts_size), counts) << c.text;
      }
    }
  }
  // A byte after the text is not part of it.
  std::vector<KeyCounts> rows;
  // The text has 9 characters and the view is 10 long, so the zero byte counts as part of the
  // input. A reader that stopped at it as at a string's end would wrongly accept this.
  EXPECT_FALSE(decode_day_rows(std::string_view("[[1,3,0]]\0", 10), KeyKind::areas, rows));
  std::vector<RowPlace> places;
  EXPECT_FALSE(place_day_rows(std::string_view("[[1,3,0]]\0", 10), KeyKind::areas, places));
}

// A day of many rows (a hub's) is written in pieces: the text is the same
// as row after row would give, at every size around a piece's end.
TEST(DayRows, ALongDayIsWrittenAsRowAfterRow) {
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    // One row below 16384, exactly that many and one above, where a comma could be lost or doubled
    // between pieces; 50001 is three times that size and 849 more.
    for (const std::size_t n : {std::size_t{16383}, std::size_t{16384}, std::size_t{16385}, std::size_t{50001}}) {
      std::vector<KeyCounts> rows;
      std::string expected = "[";
      for (std::size_t i = 0; i < n; ++i) {
        const auto id = static_cast<std::int64_t>(i * 3 + 1);
        // The counts vary in sign and length: id 1 gives -6 and 1, and for nodes 100003, while the
        // highest ids pass 32 bits in the third count. For areas that count is 0, as their text
        // has no room for it.
        rows.push_back(KeyCounts{id, {id % 1000 - 7, id % 13, kind == KeyKind::nodes ? id * 100003 : 0}});
        expected.append(i == 0 ? "[" : ",[").append(std::to_string(id)).append(",");
        expected.append(std::to_string(id % 1000 - 7)).append(",").append(std::to_string(id % 13));
        if (kind == KeyKind::nodes) expected.append(",").append(std::to_string(id * 100003));
        expected.append("]");
      }
      expected += "]";
      EXPECT_EQ(encode_day_rows(kind, rows), expected) << n << " rows";
    }
  }
}

TEST(DayRows, EveryRowIsFoundByHalvingAndNoOther) {
  std::vector<KeyCounts> rows;
  // The step is 3 to 9, so ids go 2, 7, 10, 16 and so on. Each has missing ids on both sides, and
  // the rows differ in length, so halving can't count on a fixed width.
  for (std::int64_t id = 2; id < 400; id += 3 + id % 7) rows.push_back(KeyCounts{id, {id * 10, id % 3, id % 5}});
  for (const KeyKind kind : {KeyKind::areas, KeyKind::nodes}) {
    std::vector<KeyCounts> written = rows;
    if (kind == KeyKind::areas) {
      // The text of an area drops the third count, so it has to be 0 here for the comparison with
      // the row found to hold.
      for (KeyCounts& r : written) r.counts[2] = 0;
    }
    // Each length from one row up, so that the halving starts at a different middle and ends at
    // both edges.
    for (std::size_t n = 1; n <= written.size(); ++n) {
      const std::vector<KeyCounts> some(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(n));
      const std::string part = encode_day_rows(kind, some);
      std::size_t at = 0;
      // Runs from before the first id to past the last one. As ids rise, at always points to the
      // next row that should be found.
      for (std::int64_t id = -1; id < 402; ++id) {
        std::optional<KeyCounts> found;
        // The result says whether the text could be read, not whether the id is there. A missing
        // id gives true with found left empty.
        ASSERT_TRUE(find_day_row(part, kind, id, found)) << part;
        const bool there = at < some.size() && some[at].id == id;
        ASSERT_EQ(found.has_value(), there) << id << " in " << part;
        if (there) {
          EXPECT_EQ(found->counts, some[at].counts);
          ++at;
        }
      }
    }
  }
}

// Halving reads only the rows it lands on, so it can't vouch for the whole text as decode_day_rows
// does. The ids here are chosen so that the search meets the damage: asking for 3 reaches the row
// with "01".
TEST(DayRows, HalvingFailsWhereItLandsOnDamage) {
  const struct {
    const char* text;
    std::int64_t id;
  } cases[] = {
      {"", 1},
      {"[]", 1},
      {"[[1,3,0]", 1},
      {"[[1,3]]", 1},
      {"[[1,x,0]]", 1},
      {"[[1,3,0];[2,1,0]]", 2},
      {"[[1,3,0],[2,1,0],[3,01,0]]", 3},
      {"[1,3,0]", 1},
  };
  for (const auto& c : cases) {
    std::optional<KeyCounts> found;
    EXPECT_FALSE(find_day_row(c.text, KeyKind::areas, c.id, found)) << c.text;
    // A failed search must not hand out a row, even one it had already read.
    EXPECT_FALSE(found.has_value()) << c.text;
  }
}

TEST(DayRows, RowsOfTwoLogsAddUpById) {
  const std::vector<KeyCounts> a = {{1, {3, 0, 0}}, {4, {1, 1, 0}}, {9, {2, 0, 0}}};
  const std::vector<KeyCounts> b = {{2, {5, 0, 0}}, {4, {-1, 2, 0}}, {10, {1, 0, 0}}};
  // Id 4 stands in both lists and becomes 1 - 1 = 0 and 1 + 2 = 3. Its row stays though the first
  // count is 0, and the result rises by id as the encoder needs it.
  EXPECT_EQ(ids_and_counts(add_day_rows(a, b)), "1:3,0,0 2:5,0,0 4:0,3,0 9:2,0,0 10:1,0,0 ");
  EXPECT_EQ(ids_and_counts(add_day_rows(b, a)), ids_and_counts(add_day_rows(a, b)));
  EXPECT_EQ(ids_and_counts(add_day_rows({}, a)), ids_and_counts(a));
}

class StoredDayRows : public FreshHistory {};

// A damaged text is one line that names the history, whichever reader meets
// it.
TEST_F(StoredDayRows, ADamagedDayIsNamedAsSuch) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    store_day_rows(db, KeyKind::areas, 19961104, {{1, {3, 0, 0}}, {2, {4, 1, 0}}});
    // Written straight into the table, past the encoder, which would be given rising ids. The
    // repeated id 1 is the damage; the numbers themselves are well formed.
    db.exec("INSERT INTO node_day_rows (day, rows) VALUES (19961104, '[[1,2,0,1],[1,2,0,1]]')");
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::read);
  EXPECT_EQ(ids_and_counts(stored_day_rows(db, KeyKind::areas, 19961104)), "1:3,0,0 2:4,1,0 ");
  // A day that isn't stored is no damage: it reads as no rows.
  EXPECT_TRUE(stored_day_rows(db, KeyKind::areas, 19961105).empty());
  try {
    stored_day_rows(db, KeyKind::nodes, 19961104);
    FAIL() << "read a damaged day";
  } catch (const Failure& f) {
    // The whole line is compared, so the path and the words in brackets are part of what callers
    // can rely on.
    EXPECT_EQ(std::string(f.what()), "cannot use history: " + path_ + ": damaged (the rows of a day)");
  }
}

// Rows written into the views by hand (a script, a test's fixture) go into
// their day's text as the recording would write it; rows changed or taken
// out there change it too.
TEST_F(StoredDayRows, RowsWrittenIntoTheViewsGoIntoTheirDaysText) {
  // One open transaction for the whole test; text_of asks through the same connection and so sees
  // each change before a commit.
  HistoryDb db(path_, HistoryDb::Mode::write);
  const auto text_of = [&db](const char* table, int day) {
    Statement q(db, std::string("SELECT rows FROM ") + table + " WHERE day = ?1");
    q.bind(1, day);
    return q.step() ? std::string(q.text(0)) : std::string("none");
  };
  // Area 5 is inserted before area 2, yet the text has to list 2 first, or halving would miss
  // rows.
  db.exec("INSERT INTO area_days VALUES (19961104, 5, 1, 0), (19961104, 2, 3, 1), (19961105, 2, 7, 0)");
  db.exec("INSERT INTO node_days (day, node, received, dupes, sent) VALUES (19961104, 3, 1, 0, 2), (19961104, 1, 0, 0, 9)");
  EXPECT_EQ(text_of("area_day_rows", 19961104), "[[2,3,1],[5,1,0]]");
  EXPECT_EQ(text_of("area_day_rows", 19961105), "[[2,7,0]]");
  EXPECT_EQ(text_of("node_day_rows", 19961104), "[[1,0,0,9],[3,1,0,2]]");
  // One row goes to the end and one between two others, the two places where the commas around it
  // differ.
  db.exec("INSERT INTO area_days VALUES (19961104, 9, 1, 1), (19961104, 3, 0, 2)");
  EXPECT_EQ(text_of("area_day_rows", 19961104), "[[2,3,1],[3,0,2],[5,1,0],[9,1,1]]");
  // Tried against the last, a middle and the first row of the day, since each is met differently
  // when a row is put in its place.
  for (const char* twice : {"(19961104, 9, 2, 0)", "(19961104, 3, 2, 0)", "(19961104, 2, 2, 0)"}) {
    EXPECT_THROW(db.exec(std::string("INSERT INTO area_days VALUES ") + twice), Failure) << "a day holds a key once";
  }
  EXPECT_THROW(db.exec("INSERT INTO area_days VALUES (19961104, NULL, 2, 0)"), Failure);
  // The refused inserts, the one without an area included, left the text exactly as it was.
  EXPECT_EQ(text_of("area_day_rows", 19961104), "[[2,3,1],[3,0,2],[5,1,0],[9,1,1]]");
  db.exec("UPDATE area_days SET msgs = msgs + 10 WHERE day = 19961104 AND area IN (3, 5)");
  // Names no day, so it reaches the node in whichever days hold it. Only the counts set change:
  // received stays 0 and the row becomes [1,0,4,0].
  db.exec("UPDATE node_days SET sent = 0, dupes = 4 WHERE node = 1");
  EXPECT_EQ(text_of("area_day_rows", 19961104), "[[2,3,1],[3,10,2],[5,11,0],[9,1,1]]");
  EXPECT_EQ(text_of("node_day_rows", 19961104), "[[1,0,4,0],[3,1,0,2]]");
  db.exec("DELETE FROM area_days WHERE area IN (3, 9)");
  // Limited to one day: area 2 of 19961105 has to survive, as the check at the end shows.
  db.exec("DELETE FROM area_days WHERE day = 19961104 AND area = 2");
  EXPECT_EQ(text_of("area_day_rows", 19961104), "[[5,11,0]]");
  // Takes the last rows of the day from both views. The day's row in the table has to go with
  // them, because "[]" would read as damaged.
  db.exec("DELETE FROM area_days WHERE area = 5; DELETE FROM node_days WHERE day = 19961104");
  EXPECT_EQ(text_of("area_day_rows", 19961104), "none") << "a day without rows has no text";
  EXPECT_EQ(text_of("area_day_rows", 19961105), "[[2,7,0]]");
  EXPECT_EQ(text_of("node_day_rows", 19961104), "none");
}

}  // namespace
}  // namespace kelvaron
