// The content tables: subjects folded, the content day's encoding for the
// journal, its recording (several imports of a day, new keys, hours), its
// redo, and the upgrade of a history of version 1.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>

#include "history/content_recording.h"
#include "history/database.h"
#include "history/older_layout.h"
#include "history/fresh_history.h"
#include "history/recording.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// The prefix is taken off as often as it stands at the front, in upper or lower case, with or
// without a caret and a number, and the spaces around the rest go too. A space after the colon
// isn't needed, and a prefix further in stays: "Hello Re: there" comes back whole.
TEST(ContentSubjects, RepliesFoldIntoTheirSubject) {
  const struct {
    const char* subject;
    const char* folded;
  } cases[] = {{"Hello", "Hello"},
               {"Re: Hello", "Hello"},
               {"RE: re: Hello", "Hello"},
               {"Re^2: Hello", "Hello"},
               {"Re^12:Hello ", "Hello"},
               {"  Re:  Re^3: Hello world  ", "Hello world"},
               {"Re:", ""},
               {"Re^: Hello", "Re^: Hello"},  // no number: not a reply's prefix
               {"Re Hello", "Re Hello"},
               {"Rex: Hello", "Rex: Hello"},
               {"Hello Re: there", "Hello Re: there"},
               {"", ""}};
  for (const auto& c : cases) EXPECT_EQ(fold_subject(c.subject), c.folded) << c.subject;
}

// Builds one message with a fixed address, software and day written, so that a test names just the
// fields it counts. The weekday isn't derived from the day written; callers pass what they want to
// see grouped.
PostedMessage message(const char* area, const char* poster, const char* subject, std::uint32_t text,
                      std::uint32_t quoted, int hour, int weekday) {
  PostedMessage m;
  m.area = area;
  m.poster = poster;
  m.address = "2:250/1";
  m.subject = subject;
  m.software = "GoldED+ 1.1.5";
  m.text_bytes = text;
  m.quoted_bytes = quoted;
  m.written_day = 20261220;
  m.written_hour = hour;
  m.written_weekday = weekday;
  return m;
}

// The day most tests record. Their expected sums come from here: three messages, two areas, two
// folded subjects, and "Ann Smith" posting in both areas. Changing a size, a name or an hour means
// working those sums out again.
ContentDay sample_day() {
  ContentDay d;
  d.day = 20261224;
  d.counted_at = "2026-12-24 10:00:00";
  d.messages = {message("FIDO.SYSOP", "Jörg Weiß", "Re: Nodelist", 1200, 300, 23, 0),
                message("FIDO.SYSOP", "Ann Smith", "Nodelist", 400, 0, 7, 3),
                message("LOCAL", "Ann Smith", "Hi", 50, 10, 7, 3)};
  // The hour 7 and the weekday 3 stay set, so a recording that went by them and not by the day
  // written would give LOCAL a row in hour_history.
  d.messages[2].written_day = 0;  // no valid date
  // An empty software is still counted, under an empty name: the row "LOCAL||2" after two imports.
  d.messages[2].software.clear();
  return d;
}

TEST(ContentDayEncoding, RoundTrips) {
  const ContentDay d = sample_day();
  const std::optional<ContentDay> back = decode_content_day(encode_content_day(d));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->day, d.day);
  EXPECT_EQ(back->counted_at, d.counted_at);
  ASSERT_EQ(back->messages.size(), d.messages.size());
  for (std::size_t i = 0; i < d.messages.size(); ++i) {
    const PostedMessage& a = d.messages[i];
    const PostedMessage& b = back->messages[i];
    // Compared field by field through ties of references; a field added to PostedMessage has to be
    // added to one of these two ties, or its loss in the encoding goes unnoticed.
    EXPECT_EQ(std::tie(a.area, a.poster, a.address, a.subject, a.software),
              std::tie(b.area, b.poster, b.address, b.subject, b.software));
    EXPECT_EQ(std::tie(a.text_bytes, a.quoted_bytes, a.written_day, a.written_hour, a.written_weekday),
              std::tie(b.text_bytes, b.quoted_bytes, b.written_day, b.written_hour, b.written_weekday));
  }
  // A day of number 0 with no time and no messages is still a valid encoding. Refusal is for
  // damage, not for emptiness.
  EXPECT_TRUE(decode_content_day(encode_content_day(ContentDay{})));
}

TEST(ContentDayEncoding, DamagedEncodingsAreRefused) {
  const std::string good = encode_content_day(sample_day());
  std::string flipped = good;
  // Flips the lowest bit of one byte and leaves the length as it was, so the cut cases can't stand
  // in for this one.
  flipped[40] = static_cast<char>(flipped[40] ^ 1);
  ContentDay bad_hour = sample_day();
  // Hours run from 0 to 23. The encoder writes the 24 without complaint, so the bytes are whole
  // and the decoder has to refuse the value itself.
  bad_hour.messages[0].written_hour = 24;
  const struct {
    const char* name;
    // A std::string and not a char pointer, since an encoding may hold zero bytes and its length
    // has to come along.
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"cut short", good.substr(0, good.size() - 1)},
               {"cut in the messages", good.substr(0, good.size() / 2)},
               {"a byte changed", flipped},
               {"a log day's magic", "KELVARON-HISTORY-DAY 2\n" + good.substr(23)},
               {"an hour past the day", encode_content_day(bad_hour)}};
  for (const auto& c : cases) EXPECT_FALSE(decode_content_day(c.bytes)) << c.name;
}

class ContentRecording : public FreshHistory {
 protected:
  // The rows of a query, each as its columns joined by '|'.
  std::vector<std::string> rows(const char* sql) {
    // Opens its own reading connection, which sees only what is committed. A test therefore
    // commits, and lets its writer go out of scope, before it asks for rows.
    HistoryDb db(path_, HistoryDb::Mode::read);
    Statement q(db, sql);
    std::vector<std::string> out;
    while (q.step()) {
      std::string row;
      for (int c = 0; c < sqlite_columns(sql); ++c) {
        row += c ? "|" : "";
        row += q.text(c);
      }
      out.push_back(row);
    }
    return out;
  }
  // Counts the columns from the query's text: one, plus one for each comma outside parentheses up
  // to the " FROM" outside them. "SELECT count(*), sum(messages) FROM imports" has one such comma
  // and gives 2. A comma inside a function's arguments is not counted.
  static int sqlite_columns(const char* sql) {
    int n = 1;
    int depth = 0;
    // The 7 skips "SELECT " with its space, so a query has to begin with exactly that, and write
    // FROM in capitals after a single space. A FROM inside a subquery lies at depth 1 and doesn't
    // end the scan.
    for (const char* p = sql + 7; *p != '\0' && !(depth == 0 && std::string_view(p).starts_with(" FROM")); ++p) {
      depth += *p == '(' ? 1 : *p == ')' ? -1 : 0;
      n += depth == 0 && *p == ',' ? 1 : 0;
    }
    return n;
  }

};

TEST_F(ContentRecording, ImportsOfOneDayAddUp) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    // The same day under two run names counts twice; it is the run, not the day, that tells
    // imports apart. Each sum below is therefore double the sample's.
    record_content_day(db, sample_day(), "import1");
    record_content_day(db, sample_day(), "import2");
    // Asked before the commit: the connection sees the runs of its own open transaction.
    EXPECT_TRUE(holds_content_run(db, "import1"));
    EXPECT_FALSE(holds_content_run(db, "import3"));
    db.commit();
  }
  // Jörg Weiß's one message of 1200 bytes, 300 of them quoted, gives 2400 and 600 over the two
  // imports. Ann Smith keeps a row for each area, 2 times 400 and 2 times 50.
  EXPECT_EQ(rows("SELECT area, poster, address, msgs, text_bytes, quoted_bytes FROM poster_history ORDER BY area, poster"),
            (std::vector<std::string>{"FIDO.SYSOP|Ann Smith|2:250/1|2|800|0",
                                      "FIDO.SYSOP|Jörg Weiß|2:250/1|2|2400|600", "LOCAL|Ann Smith|2:250/1|2|100|20"}));
  // "Re: Nodelist" and "Nodelist" are one subject.
  EXPECT_EQ(rows("SELECT area, subject, msgs FROM subject_history ORDER BY area, subject"),
            (std::vector<std::string>{"FIDO.SYSOP|Nodelist|4", "LOCAL|Hi|2"}));
  EXPECT_EQ(rows("SELECT area, software, msgs FROM software_history ORDER BY area, software"),
            (std::vector<std::string>{"FIDO.SYSOP|GoldED+ 1.1.5|4", "LOCAL||2"}));
  // The message without a date written has no hour.
  EXPECT_EQ(rows("SELECT area, weekday, hour, msgs FROM hour_history ORDER BY area, weekday"),
            (std::vector<std::string>{"FIDO.SYSOP|0|23|2", "FIDO.SYSOP|3|7|2"}));
  EXPECT_EQ(rows("SELECT name FROM areas ORDER BY name"), (std::vector<std::string>{"FIDO.SYSOP", "LOCAL"}));
  // The imports stay two rows though their counts are added up elsewhere. Each holds 3 messages,
  // the one without a valid date included.
  EXPECT_EQ(rows("SELECT run, day, messages FROM imports ORDER BY run"),
            (std::vector<std::string>{"import1|20261224|3", "import2|20261224|3"}));
}

TEST_F(ContentRecording, AreasKeepTheIdsTheLogDaysGaveThem) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    // LOCAL takes id 1 before the content arrives. Given out afresh in the order of their names,
    // the ids would be 1 for FIDO.SYSOP and 2 for LOCAL, and rows already stored under 1 would
    // change their area.
    db.exec("INSERT INTO areas (name) VALUES ('LOCAL')");
    record_content_day(db, sample_day(), "import1");
    db.commit();
  }
  EXPECT_EQ(rows("SELECT id, name FROM areas ORDER BY id"), (std::vector<std::string>{"1|LOCAL", "2|FIDO.SYSOP"}));
}

// A day's names are found in the dictionary however large it is (read
// whole when small, asked name by name when large); the names it lacks get
// the ids SQLite would give them, one after the highest, in the order of
// their bytes; a name stored as a blob is not the name.
TEST_F(ContentRecording, NewNamesGetTheNextIdsInTheOrderOfTheirBytes) {
  // Each case fills the posters table differently and records the same day. With Mia already
  // stored at id 301, after 300 others, she keeps it and the three new names get 302, 303 and 304.
  const struct {
    const char* name;
    const char* dictionary;  // run before the day is recorded
    const char* ids;         // of the day's posters; null where SQLite picks them at random
  } cases[] = {
      {"empty", "", "1|Ann Smith,2|Ann Smithe,3|Mia,4|Zed"},
      {"small, read whole", "INSERT INTO posters (name, address) VALUES ('Old 1', '2:250/1'), ('Mia', '2:250/1')",
       "2|Mia,3|Ann Smith,4|Ann Smithe,5|Zed"},
      {"large, asked name by name",
       "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
       "INSERT INTO posters (name, address) SELECT 'Old ' || i, '2:250/1' FROM n; "
       "INSERT INTO posters (name, address) VALUES ('Mia', '2:250/1')",
       "301|Mia,302|Ann Smith,303|Ann Smithe,304|Zed"},
      {"the same name at another address", "INSERT INTO posters (name, address) VALUES ('Mia', '2:250/2')",
       "2|Ann Smith,3|Ann Smithe,4|Mia,5|Zed"},
      {"a blob of the name", "INSERT INTO posters (name, address) VALUES (CAST('Mia' AS BLOB), '2:250/1')",
       "2|Ann Smith,3|Ann Smithe,4|Mia,5|Zed"},
      {"ids past 32 bits", "INSERT INTO posters (id, name, address) VALUES (4294967296, 'Mia', '2:250/1')",
       "4294967296|Mia,4294967297|Ann Smith,4294967298|Ann Smithe,4294967299|Zed"},
      {"no room after the highest id",
       "INSERT INTO posters (id, name, address) VALUES (9223372036854775806, 'Mia', '2:250/1')", nullptr},
  };
  for (const auto& c : cases) {
    // The ids depend on what the table held before, so each case starts from a new, empty history.
    fs::remove(path_);
    HistoryDb::create(path_);
    ContentDay d = sample_day();
    // Zed comes first and twice, so ids given in the order of the messages would start with him
    // and not with Ann Smith. "Ann Smith" is a beginning of "Ann Smithe" and has to sort before
    // it.
    d.messages = {message("LOCAL", "Zed", "Hi", 10, 0, 1, 1), message("FIDO.SYSOP", "Mia", "Hi", 20, 5, 1, 1),
                  message("LOCAL", "Ann Smithe", "Hi", 30, 0, 1, 1), message("LOCAL", "Mia", "Hi", 40, 0, 1, 1),
                  message("FIDO.SYSOP", "Ann Smith", "Hi", 50, 0, 1, 1), message("LOCAL", "Zed", "Hi", 60, 6, 1, 1)};
    {
      HistoryDb db(path_, HistoryDb::Mode::write);
      db.exec(c.dictionary);
      record_content_day(db, d, "import1");
      db.commit();
    }
    std::string added;
    // Leaves just the day's own posters: the type drops the stored blob, the address drops the Mia
    // of 2:250/2, and the pattern drops the fillers.
    for (const std::string& r : rows("SELECT id, name FROM posters WHERE typeof(name) = 'text' AND address = '2:250/1' "
                                     "AND name NOT LIKE 'Old %' ORDER BY id")) {
      added += (added.empty() ? "" : ",") + r;
    }
    // With the highest id at 9223372036854775806 a single id is left for three new names. SQLite
    // then picks unused ids at random, so only the counts can be checked.
    if (c.ids != nullptr) {
      EXPECT_EQ(added, c.ids) << c.name;
    }
    // Checked in each case, random ids included: whatever id a name got, its counts have to hang
    // on it. Zed's two messages in LOCAL make 10 + 60 = 70 bytes, 6 of them quoted.
    EXPECT_EQ(rows("SELECT area, poster, msgs, text_bytes, quoted_bytes FROM poster_history WHERE address = '2:250/1' "
                   "ORDER BY area, poster"),
              (std::vector<std::string>{"FIDO.SYSOP|Ann Smith|1|50|0", "FIDO.SYSOP|Mia|1|20|5",
                                        "LOCAL|Ann Smithe|1|30|0", "LOCAL|Mia|1|40|0", "LOCAL|Zed|2|70|6"}))
        << c.name;
  }
}

// Many names sharing their beginnings, bytes above 127 among them, one a
// beginning of another, the same name at several addresses: the new ids
// follow the order of the bytes, name first, then address.
TEST_F(ContentRecording, ManyNewNamesTakeTheirIdsInTheOrderOfTheirBytes) {
  // The two bytes C3 BC are one letter in UTF-8, while FF alone is no valid UTF-8. Both sort after
  // the ASCII pieces only if bytes are compared as unsigned.
  const std::string alphabet[] = {"a", "A", " ", "\xC3\xBC", "\xFF", "Re: a"};
  const std::string addresses[] = {"", "2:250/1", "2:250/10"};
  // A fixed start makes the same names on each run, so a failure can be repeated. The
  // multiplication wraps at 64 bits by design, and the shift drops the low bits, which repeat
  // after few steps in such a generator.
  std::uint64_t state = 3;
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::size_t>((state >> 33) % n);
  };
  ContentDay d = sample_day();
  d.messages.clear();
  // The sets work out the expected order: they drop repeats, compare pairs by name and then
  // address, and compare strings by unsigned bytes.
  std::set<std::pair<std::string, std::string>> posters;
  std::set<std::string> subjects;
  for (int i = 0; i < 400; ++i) {
    std::string name = "Poster ";
    // Zero to four pieces after the common beginning, so some names come out equal and some are
    // the beginning of others.
    for (std::size_t n = next(5); n > 0; --n) name += alphabet[next(std::size(alphabet))];
    PostedMessage m = message(i % 3 == 0 ? "LOCAL" : "FIDO.SYSOP", name.c_str(), ("x" + name).c_str(), 10, 0, 1, 1);
    m.address = addresses[next(std::size(addresses))];
    posters.insert({m.poster, m.address});
    // Folded as the recording does it, because a name may end in the space piece: "xPoster " is
    // stored as "xPoster", and two subjects can become one.
    subjects.insert(fold_subject(m.subject));
    d.messages.push_back(m);
  }
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    record_content_day(db, d, "import1");
    db.commit();
  }
  std::vector<std::string> expected;
  for (const auto& [name, address] : posters) expected.push_back(name + "|" + address);
  EXPECT_EQ(rows("SELECT name, address FROM posters ORDER BY id"), expected);
  EXPECT_EQ(rows("SELECT subject FROM subjects ORDER BY id"), std::vector<std::string>(subjects.begin(), subjects.end()));
  // Names that repeat share a row, so the number of rows says nothing; the sum shows that none of
  // the 400 messages was dropped.
  EXPECT_EQ(rows("SELECT sum(msgs) FROM poster_days"), std::vector<std::string>{"400"});
}

TEST_F(ContentRecording, RedoRecordsOnce) {
  const RedoHandlers handlers = database_redo_handlers();
  const auto& redo = handlers.at(kContentChangeKind);
  const std::string bytes = encode_content_day(sample_day());
  // A redo gets the path, the run and the bytes, and opens the history itself. It has to be
  // repeatable, since a journal may be played again after the day was already committed; the run's
  // name is what stops the second one.
  redo(path_, "import-x", bytes);
  redo(path_, "import-x", bytes);  // in already: nothing more
  EXPECT_EQ(rows("SELECT sum(msgs) FROM poster_days"), std::vector<std::string>{"3"});
  // Without their first byte the bytes are no content day. A new run name is used so that the
  // refusal can't come from a run already held.
  EXPECT_THROW(redo(path_, "import-y", bytes.substr(1)), Failure);
  // With the history gone there is nothing to redo into: the redo returns quietly and must not
  // leave a new, empty history behind.
  fs::remove(path_);
  EXPECT_NO_THROW(redo(path_, "import-z", bytes));
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ContentRecording, TheChangeRecordsInItsTransaction) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    TransactionalChange change = content_day_change(db, sample_day());
    EXPECT_EQ(change.kind, kContentChangeKind);
    EXPECT_EQ(change.target, path_);
    EXPECT_TRUE(decode_content_day(change.redo));
    // Prepare comes before commit. The commit of the change ends the transaction of db, so
    // db.commit() isn't called here.
    change.prepare();
    change.commit();
  }
  EXPECT_EQ(rows("SELECT count(*), sum(messages) FROM imports"), std::vector<std::string>{"1|3"});
}

// The change records its day beside the caller's work: given up or
// dropped while that may still run, it waits for it and the history stays
// as it was.
TEST_F(ContentRecording, AChangeGivenUpOrDroppedLeavesTheHistoryAsItWas) {
  // Twenty thousand new posters and as many new subjects make the recording long enough to be
  // still running when the change is given up.
  ContentDay big = sample_day();
  for (int i = 0; i < 20000; ++i) {
    const std::string name = "Poster " + std::to_string(i);
    big.messages.push_back(message("LOCAL", name.c_str(), name.c_str(), 10, 0, 1, 1));
  }
  for (const bool given_up : {true, false}) {
    {
      HistoryDb db(path_, HistoryDb::Mode::write);
      TransactionalChange change = content_day_change(db, big);
      // In the other round the change is simply destroyed. It is declared after db and so goes
      // first, while the connection it records through still exists.
      if (given_up) change.abandon();
    }
    EXPECT_EQ(rows("SELECT count(*) FROM imports"), std::vector<std::string>{"0"}) << given_up;
    // New names are written along with the day, so they have to vanish with it too. The second
    // round relies on this, as it uses the same history.
    EXPECT_EQ(rows("SELECT count(*) FROM posters"), std::vector<std::string>{"0"}) << given_up;
  }
}

// Through the node directory's journal: a commit whose transaction cannot
// commit after the commit point is made again from the redo bytes, once.
TEST_F(ContentRecording, TheJournalMakesAnUnfinishedDayOnce) {
  const fs::path old = fs::current_path();
  // The journal, the summary and the history are named relative to the current directory, which
  // therefore has to be the history's own.
  fs::current_path(dir_);
  {
    HistoryDb db("history.sqlite", HistoryDb::Mode::write);
    TransactionalChange change = content_day_change(db, sample_day());
    // Only the last step is replaced; the redo bytes stay those of the real change. What ends up
    // in the history can thus come from the redo handler alone.
    change.commit = [] { throw Failure("cannot commit", "history.sqlite", "disk full"); };
    commit_changes({FileChange{"summary.log", std::string("log"), std::nullopt}}, {change}, database_redo_handlers());
  }
  // Both the journal and the redo file are gone once the day is in, so nothing is left that would
  // play it again.
  EXPECT_FALSE(fs::exists("kelvaron.jnl"));
  EXPECT_FALSE(fs::exists(redo_file_name("history.sqlite")));
  EXPECT_EQ(fs::file_size("summary.log"), 3u);
  fs::current_path(old);
  EXPECT_EQ(rows("SELECT count(*), sum(messages) FROM imports"), std::vector<std::string>{"1|3"});
  EXPECT_EQ(rows("SELECT sum(msgs) FROM poster_days"), std::vector<std::string>{"3"});
}

TEST_F(ContentRecording, AHistoryOfVersionOneIsUpgradedWhenWritten) {
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    // Builds the old history by going backwards from the new one. The older layout goes in first,
    // because the tables dropped below are views in the packed layout, and DROP TABLE refuses a
    // view.
    db.exec(kOneRowPerDayAndKey);
    for (const char* t : {"poster_history", "subject_history", "software_history", "hour_history"}) {
      db.exec(std::string("DROP VIEW ") + t);
    }
    for (const char* t : {"poster_days", "subject_days", "software_days", "hour_days", "posters", "subjects",
                          "software", "imports", "week_totals", "day_totals"}) {
      db.exec(std::string("DROP TABLE ") + t);
    }
    db.exec("PRAGMA user_version = 1");
    db.commit();
  }
  {
    // Opening for reading upgrades nothing. A reader has to cope with the missing tables: a run is
    // answered as not held instead of failing on the query.
    HistoryDb reader(path_, HistoryDb::Mode::read);
    EXPECT_FALSE(reader.has_content());
    EXPECT_FALSE(holds_content_run(reader, "import1"));
  }
  {
    // Upgraded in the transaction, and only when it commits.
    HistoryDb db(path_, HistoryDb::Mode::write);
    EXPECT_TRUE(db.upgraded());
    db.rollback();
  }
  {
    HistoryDb db(path_, HistoryDb::Mode::write);
    // True a second time, which shows that the rollback above took back the upgrade with its
    // version number.
    ASSERT_TRUE(db.upgraded());
    record_content_day(db, sample_day(), "import1");
    db.commit();
  }
  HistoryDb db(path_, HistoryDb::Mode::read);
  EXPECT_TRUE(db.has_content());
  EXPECT_FALSE(db.upgraded());
  EXPECT_TRUE(holds_content_run(db, "import1"));
  Statement version(db, "PRAGMA user_version");
  version.step();
  EXPECT_EQ(version.integer(0), kHistorySchemaVersion);
}

TEST_F(ContentRecording, AVersionTwoHistoryWithoutItsTablesIsRefused) {
  // Of version 2 (one row per day and key) and of the packed layout.
  const struct {
    const char* name;
    std::string spoil;
  } cases[] = {
      {"version 2", std::string(kOneRowPerDayAndKey) + "PRAGMA user_version = 2; DROP VIEW hour_history; DROP TABLE hour_days"},
      {"version 4", "DROP VIEW hour_history; DROP VIEW hour_days; DROP TABLE hour_day_rows"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path_);
    HistoryDb::create(path_);
    {
      HistoryDb db(path_, HistoryDb::Mode::write);
      // The history is whole when this connection opens it and is spoiled afterwards. Its version
      // number still promises the tables, so the next opening has to look for them.
      db.exec(c.spoil);
      db.commit();
    }
    EXPECT_THROW(HistoryDb(path_, HistoryDb::Mode::read), Failure);
  }
}

}  // namespace
}  // namespace kelvaron
