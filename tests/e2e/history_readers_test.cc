// Readers of the history while runs record days, and what a reader says of
// a day that a stopped run left in the journal.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/robust_fixtures.h"
#include "platform/content_hash.h"

namespace kelvaron::e2e {
namespace {

namespace chrono = std::chrono;

// "Wed 01 Jan 97": the date line's form of a day.
std::string log_date(chrono::sys_days day) {
  static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const chrono::year_month_day ymd(day);
  char text[16];
  std::snprintf(text, sizeof text, "%s %02u %s %02d", kWeekdays[chrono::weekday(day).c_encoding()],
                static_cast<unsigned>(ymd.day()), kMonths[static_cast<unsigned>(ymd.month()) - 1],
                static_cast<int>(ymd.year()) % 100);
  return text;
}

// A hub's day: many areas, so that a reader's scan and a run's commit take
// long enough to meet.
std::string a_hubs_log(const std::string& date, int seed) {
  std::vector<Traffic> areas;
  for (int i = 0; i < 600; ++i) areas.push_back({"AREA." + std::to_string(i), 1 + (i * 7 + seed) % 50, i % 3});
  return summary_log(date, areas, {{"2:250/17", 10, 1}, {"2:999/1.5", 4, 0}}, {{"2:320/100", 6, 0}});
}

// Three hundred runs record a day each while readers draw the page and list
// the busiest areas over windows long enough to be read on two connections:
// no reader fails, and no run does.
TEST(HistoryReaders, NeverFailWhileRunsRecordDays) {
  NodeDir dir;
  NodeDir out;  // the page is drawn outside the node directory
  put_files(dir, statistics("961216", "961231"));
  dir.write("kelvaron.cfg", config_with("961231"));
  dir.write("areas.bbs", areas_bbs());
  init_history(dir);
  chrono::sys_days day = chrono::sys_days(chrono::year(1997) / 1 / 1);
  dir.write("summary.log", a_hubs_log(log_date(day), 0));
  ASSERT_EQ(dir.run().exit_code, 0);

  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::mutex failures_mutex;
  std::vector<std::string> failures;
  const auto reader = [&](std::vector<std::string> args) {
    while (!done) {
      const RunResult r = history_tool(dir, args);
      ++reads;
      if (r.exit_code != 0 || !r.err.empty()) {
        const std::lock_guard<std::mutex> lock(failures_mutex);
        failures.push_back(args[0] + ": exit " + std::to_string(r.exit_code) + " " + r.err);
      }
    }
  };
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back(reader, std::vector<std::string>{"html", out.at("page" + std::to_string(i) + ".html"),
                                                          "--days", i == 0 ? "30" : "400"});
  }
  readers.emplace_back(reader, std::vector<std::string>{"top", "--days", "20"});
  std::vector<std::string> run_failures;
  for (int i = 0; i < 300; ++i) {
    day += chrono::days(1);
    dir.write("summary.log", a_hubs_log(log_date(day), i));
    const RunResult r = dir.run();
    if (r.exit_code != 0) run_failures.push_back(log_date(day) + ": exit " + std::to_string(r.exit_code) + " " + r.err);
  }
  done = true;
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(run_failures, std::vector<std::string>{});
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GT(reads.load(), 8);
  const std::string rows = history_rows(dir.at("history.sqlite"));
  EXPECT_NE(rows.find("log 1997-10-28 "), std::string::npos);
}

// A reader that holds its read for longer than a run waits for a writer's
// lock does not make the run fail: the run waits for it to end.
TEST(HistoryReaders, ARunWaitsForAReaderThatReadsLong) {
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  init_history(dir);
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  std::atomic<bool> reading{false};
  std::thread reader([&] {
    sqlite3* db = nullptr;
    sqlite3_open_v2(dir.at("history.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_exec(db, "BEGIN; SELECT count(*) FROM logs", nullptr, nullptr, nullptr);
    reading = true;
    std::this_thread::sleep_for(chrono::seconds(3));
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  });
  while (!reading) std::this_thread::sleep_for(chrono::milliseconds(10));
  const RunResult r = dir.run();
  reader.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(history_rows(dir.at("history.sqlite")).find("area 1996-12-31 OS2.PROG 12 1\n"), std::string::npos);
}

// A csv whose output nobody reads yet (a pager that waits) holds no read of
// the history: a run records its day meanwhile.
TEST(HistoryReaders, ACsvWaitingForItsReaderHoldsNoRun) {
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  init_history(dir);
  // Megabytes of rows: far more than a pipe holds.
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir.at("history.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                           "INSERT INTO areas (name) SELECT 'AREA.' || i FROM n;"
                           "WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k < 199) "
                           "INSERT INTO area_days SELECT CAST(strftime('%Y%m%d', '1996-06-01', '+' || k || ' days') "
                           "AS INTEGER), id, id, 0 FROM d, areas;"
                           "INSERT INTO logs VALUES ('r', 19961217, 1, '00', 'now');",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
    keep_totals_of_rows(dir.at("history.sqlite"));
  }
  const std::string command = "cd '" + dir.path() + "' && '" + kHistoryTool + "' csv";
  FILE* csv = ::popen(command.c_str(), "r");
  ASSERT_NE(csv, nullptr);
  std::this_thread::sleep_for(chrono::milliseconds(300));  // it fills the pipe and waits
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  const RunResult r = dir.run();
  std::string text;
  char buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, csv)) > 0;) text.append(buf, n);
  EXPECT_EQ(::pclose(csv), 0);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(text.find("1996-12-17,AREA.500,500,0\r\n"), std::string::npos);
  EXPECT_NE(history_rows(dir.at("history.sqlite")).find("area 1996-12-31 OS2.PROG 12 1\n"), std::string::npos);
}

std::string hex16(std::uint64_t v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, v);
  return text;
}

// A journal that a run killed past its commit point left, naming a change
// of the history that is not in it.
void leave_pending_day(const NodeDir& dir) {
  const std::string body = "KELVARON-JOURNAL 3\nX history.sqlite history 0123456789abcdef0123456789abcdef\n";
  dir.write("kelvaron.jnl", body + "END " + hex16(ContentIdentity::of(body).hash) + "\n");
}

TEST(HistoryReaders, SayWhenADayIsPendingInTheJournal) {
  NodeDir dir;
  put_files(dir, statistics("961216", "961230"));
  dir.write("kelvaron.cfg", config_with("961230"));
  dir.write("areas.bbs", areas_bbs());
  init_history(dir);
  dir.write("summary.log", a_days_log("Tue 31 Dec 96"));
  ASSERT_EQ(dir.run().exit_code, 0);
  const RunResult plain = history_tool(dir, {"top"});
  ASSERT_EQ(plain.exit_code, 0);
  ASSERT_EQ(plain.err, "");

  leave_pending_day(dir);
  const std::string note =
      "kelvaron-history: a day counted by an interrupted run is not in the history yet; the next run of kelvaron "
      "records it\n";
  for (const std::vector<std::string>& args : {std::vector<std::string>{"top"}, {"csv"}, {"html", "page.html"}}) {
    const RunResult r = history_tool(dir, args);
    EXPECT_EQ(r.exit_code, 0) << args[0];
    EXPECT_EQ(r.err, note) << args[0];
  }
  const RunResult top = history_tool(dir, {"top"});
  EXPECT_EQ(top.out, plain.out);

  // While a run holds the node directory, the journal is that run's to
  // finish: nothing is said.
  {
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const RunResult r = history_tool(dir, {"top"});
    ::close(fd);
    EXPECT_EQ(r.err, "");
  }

  // Once the next run has finished the journal, nothing either.
  EXPECT_EQ(dir.run().exit_code, 255);
  EXPECT_FALSE(dir.exists("kelvaron.jnl"));
  EXPECT_EQ(history_tool(dir, {"top"}).err, "");
}

}  // namespace
}  // namespace kelvaron::e2e
