/*
 * Checks the text in which one day's content counts are stored, a bracketed list of integer rows
 * sorted by key. The first tests decode, encode and add such texts in memory. The later ones go
 * through a history file: record_content_day merges a second import into the stored rows, and the
 * ranking and grid readers must refuse a text that is not exactly of the form. Those tests share
 * the path of their fixture, and data written through one handle has to be committed before
 * another handle reads it.
 */
#include "history/content_day_rows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "history/content_query.h"
#include "history/content_recording.h"
#include "history/fresh_history.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

// Prints just the columns that the kind uses, joined by commas, with a space after each row: the
// subjects text [[1,7,2],[3,1,1]] gives "1,7,2 3,1,1 ".
std::string values_of(ContentKind kind, const std::vector<ContentRow>& rows) {
  std::string out;
  for (const ContentRow& r : rows) {
    for (std::size_t c = 0; c < content_values(kind); ++c) out.append(c ? "," : "").append(std::to_string(r.values[c]));
    out += " ";
  }
  return out;
}

TEST(ContentDayRows, TextsOfExactlyTheFormAreReadAndEverythingElseIsDamaged) {
  const ContentKind posters = ContentKind::posters, subjects = ContentKind::subjects, hours = ContentKind::hours;
  // Posters have five columns, hours four, subjects and software three. The leading columns are
  // the key: two of them, or three for hours. The largest and smallest signed 64-bit values are
  // read, and one above the largest is damaged, not wrapped round.
  const struct {
    ContentKind kind;
    const char* text;
    const char* rows;  // nullptr: damaged
  } cases[] = {
      {posters, "[[1,2,3,900,100]]", "1,2,3,900,100 "},
      {posters, "[[1,2,3,900,100],[1,5,1,10,0],[2,1,1,0,0]]", "1,2,3,900,100 1,5,1,10,0 2,1,1,0,0 "},
      {subjects, "[[1,7,2],[3,1,1]]", "1,7,2 3,1,1 "},
      {ContentKind::software, "[[4,1,9]]", "4,1,9 "},
      {hours, "[[1,0,23,1],[1,1,9,3],[3,1,22,2]]", "1,0,23,1 1,1,9,3 3,1,22,2 "},
      {subjects, "[[1,9223372036854775807,-9223372036854775808]]", "1,9223372036854775807,-9223372036854775808 "},
      // Not of the form.
      {posters, "", nullptr},
      {posters, "[]", nullptr},
      {posters, "[[1,2,3,900,100]", nullptr},
      {posters, "[[1,2,3,900,100]] ", nullptr},
      {posters, "[[1,2,3,900]]", nullptr},
      {posters, "[[1,2,3,900,100,0]]", nullptr},
      {subjects, "[[1,2,3,4,5]]", nullptr},
      {hours, "[[1,2,3]]", nullptr},
      {subjects, "[[1, 7,2]]", nullptr},
      {subjects, "[[1,7,2],]", nullptr},
      {subjects, "[[1,7,2][3,1,1]]", nullptr},
      {subjects, "[[01,7,2]]", nullptr},
      {subjects, "[[1,7,-0]]", nullptr},
      {subjects, "[[1,7,2.0]]", nullptr},
      {subjects, "[[1,7,\"2\"]]", nullptr},
      {subjects, "[[1,7,9223372036854775808]]", nullptr},
      // Keys not rising (all key columns count, the counts do not).
      {subjects, "[[3,1,1],[1,7,2]]", nullptr},
      {subjects, "[[1,7,2],[1,7,5]]", nullptr},
      {subjects, "[[1,7,2],[1,6,5]]", nullptr},
      {hours, "[[1,1,9,3],[1,1,8,3]]", nullptr},
      {hours, "[[1,1,9,3],[1,1,9,4]]", nullptr},
  };
  for (const auto& c : cases) {
    std::vector<ContentRow> rows;
    const bool read = decode_content_rows(c.text, c.kind, rows);
    if (c.rows == nullptr) {
      EXPECT_FALSE(read) << c.text;
    } else {
      // The rows are compared only after a successful read. A failure here ends the test, so the
      // cases after it are not run.
      ASSERT_TRUE(read) << c.text;
      EXPECT_EQ(values_of(c.kind, rows), c.rows) << c.text;
      // Since an accepted text must come back byte for byte, a set of rows has one spelling. That
      // is why 01, -0 and a space after a comma are refused although their numbers are clear.
      EXPECT_EQ(encode_content_rows(c.kind, rows), c.text) << "written back as it was read";
    }
  }
}

TEST(ContentDayRows, RowsOfTheSameKeyAddUpAndOthersMergeInOrder) {
  std::vector<ContentRow> a, b;
  ASSERT_TRUE(decode_content_rows("[[1,0,23,1],[3,1,22,2]]", ContentKind::hours, a));
  ASSERT_TRUE(decode_content_rows("[[1,0,23,4],[1,1,9,3],[4,0,0,1]]", ContentKind::hours, b));
  // The key 1,0,23 is in both lists, so its counts 1 and 4 become 5. The other three keys are in
  // one list each and keep their counts, sorted by key.
  EXPECT_EQ(encode_content_rows(ContentKind::hours, add_content_rows(ContentKind::hours, a, b)),
            "[[1,0,23,5],[1,1,9,3],[3,1,22,2],[4,0,0,1]]");
  // Adding to no rows at all gives the other side unchanged, as on the first import of a day.
  EXPECT_EQ(encode_content_rows(ContentKind::hours, add_content_rows(ContentKind::hours, {}, b)),
            encode_content_rows(ContentKind::hours, b));
}

class StoredContentRows : public FreshHistory {};

// Subject, software, weekday and hour are fixed, so in those tables the messages differ by area
// alone. The quoted bytes are a tenth of the text, rounded down: 100 gives 10 and 30 gives 3.
PostedMessage posted(const char* area, const char* poster, std::uint32_t text) {
  PostedMessage m;
  m.area = area;
  m.poster = poster;
  m.address = "2:250/17";
  m.subject = "Re: Nodelist";
  m.software = "GoldED";
  m.text_bytes = text;
  m.quoted_bytes = text / 10;
  m.written_day = 19961104;
  m.written_hour = 9;
  m.written_weekday = 1;
  return m;
}

// A second import of the same day adds into its stored rows: keys it shares
// get their counts added, new keys go in among them in order.
TEST_F(StoredContentRows, ASecondImportOfTheDayAddsIntoItsRows) {
  HistoryDb db(path_, HistoryDb::Mode::write);
  ContentDay first{19961104, "2026-12-24 10:00:00", {posted("FIDO.SYSOP", "Ann", 100), posted("LOCAL", "Bob", 50)}};
  ContentDay second{19961104, "2026-12-24 11:00:00", {posted("FIDO.SYSOP", "Ann", 200), posted("FIDO.SYSOP", "Cy", 30)}};
  record_content_day(db, first, "i1");
  record_content_day(db, second, "i2");
  const auto text_of = [&db](const char* table) {
    // All stored days are joined with "; ", so a second row for the same day would show up in the
    // compared text. The query uses the handle that recorded the imports and needs no commit
    // first.
    Statement q(db, std::string("SELECT group_concat(day || ' ' || rows, '; ') FROM ") + table);
    q.step();
    return std::string(q.text(0));
  };
  // Areas 1 FIDO.SYSOP, 2 LOCAL; posters 1 Ann, 2 Bob, 3 Cy.
  EXPECT_EQ(text_of("poster_day_rows"), "19961104 [[1,1,2,300,30],[1,3,1,30,3],[2,2,1,50,5]]");
  // FIDO.SYSOP got one message from the first import and two from the second, all with the same
  // subject, hence 1,1,3. LOCAL keeps its single message.
  EXPECT_EQ(text_of("subject_day_rows"), "19961104 [[1,1,3],[2,1,1]]");
  EXPECT_EQ(text_of("software_day_rows"), "19961104 [[1,1,3],[2,1,1]]");
  EXPECT_EQ(text_of("hour_day_rows"), "19961104 [[1,1,9,3],[2,1,9,1]]");
}

// A damaged text is one line that names the history, whichever reader meets
// it.
TEST_F(StoredContentRows, ADamagedDayIsNamedAsSuch) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    record_content_day(db, ContentDay{19961104, "2026-12-24 10:00:00", {posted("FIDO.SYSOP", "Ann", 100)}}, "i1");
    db.commit();
  }
  // The window is the one recorded day and no area is named, so each reader has to decode the row
  // damaged below.
  const ContentFilter all{Window{19961104, 19961104, 1}, {}, AreaMatch::exact};
  const struct {
    const char* table;
    std::function<void(HistoryDb&)> read;
  } cases[] = {
      {"poster_day_rows", [&](HistoryDb& db) { poster_ranking(db, all, 10); }},
      {"subject_day_rows", [&](HistoryDb& db) { subject_ranking(db, all, 10); }},
      {"software_day_rows", [&](HistoryDb& db) { software_ranking(db, all, 10); }},
      {"hour_day_rows", [&](HistoryDb& db) { hour_grid(db, all); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    {
      HistoryDb db(path_, HistoryDb::Mode::write);
      // The space leaves the numbers as they were, so the damage shows only because the decoder
      // insists on the exact form. It stays in place for the later cases.
      db.exec(std::string("UPDATE ") + c.table + " SET rows = rows || ' '");
      db.commit();
    }
    // A new handle is opened after the commit, when the writing one has been closed by the end of
    // its block.
    HistoryDb db(path_, HistoryDb::Mode::read);
    try {
      c.read(db);
      ADD_FAILURE() << "read a damaged day";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "cannot use history: " + path_ + ": damaged (the rows of a day)");
    }
  }
}

}  // namespace
}  // namespace kelvaron
