// Records a week of a hub's message-base content into a fresh history and
// measures it: 100,000 messages a day over 20,000 of 100,000 areas, from a
// pool of 40,000 posters (a few write most), threads that go on from day to
// day, 40 programs. Prints the median time of recording a day and what the
// content tables grew by per message; the history stays for timing
// kelvaron-history's lists and page over it.
// Usage: kelvaron_bench_history_content DIR (DIR/history.sqlite must not exist)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "history/content_recording.h"
#include "history/database.h"
#include "history/day_rows.h"
#include "history/days.h"
#include "history/recording.h"

int main(int argc, char** argv) {
  using namespace kelvaron;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaron_bench_history_content DIR\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/history.sqlite";
  constexpr int kDays = 7, kMessages = 100000, kBusyAreas = 20000, kPosters = 40000, kPrograms = 40;
  HistoryDb::create(path);
  std::uint64_t state = 11;
  const auto next = [&state](std::uint64_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return (state >> 33) % n;
  };
  std::vector<double> seconds;
  std::uintmax_t size = std::filesystem::file_size(path);
  std::uintmax_t empty = size;  // and what the logs added
  for (int d = 0; d < kDays; ++d) {
    ContentDay day;
    day.day = day_of_count(day_count(19970106) + d);
    for (int i = 0; i < kMessages; ++i) {
      // Skewed: the low numbers write most; each poster in a few areas.
      const double u = static_cast<double>(next(1u << 30)) / (1u << 30);
      const auto poster = static_cast<std::uint64_t>(kPosters * u * u * u);
      const std::uint64_t area = (poster * 7919 + next(3) * 104729) % kBusyAreas * 5;
      PostedMessage m;
      m.area = "HUB.AREA." + std::to_string(area);
      m.poster = "Poster " + std::to_string(poster);
      m.address = std::to_string(1 + poster % 4) + ":" + std::to_string(100 + poster / 40) + "/" +
                  std::to_string(poster % 40);
      const std::uint64_t thread = next(6) + static_cast<std::uint64_t>(d / 2);
      m.subject = next(3) != 0 ? "Re: Thread " : "Thread ";
      m.subject += std::to_string(area);
      m.subject += '.';
      m.subject += std::to_string(thread);
      m.software = "Editor/" + std::to_string(poster % kPrograms) + " 1." + std::to_string(poster % 7);
      m.text_bytes = static_cast<std::uint32_t>(400 + next(3000));
      m.quoted_bytes = static_cast<std::uint32_t>(next(m.text_bytes / 2 + 1));
      m.written_day = day.day;
      m.written_hour = static_cast<int>(next(24));
      m.written_weekday = static_cast<int>(next(7));
      day.messages.push_back(std::move(m));
    }
    const auto start = std::chrono::steady_clock::now();
    HistoryDb db(path, HistoryDb::Mode::write);
    record_content_day(db, day, new_run_identity());
    db.commit();
    seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    size = std::filesystem::file_size(path);
    // The day's log too (its areas' messages), as kelvaron records it, so
    // that the page has its days; not counted in the content's growth.
    HistoryDb logs(path, HistoryDb::Mode::write);
    Statement log(logs, "INSERT INTO logs (run, day, size, hash, counted_at) VALUES (?1, ?2, 0, '0', 'bench')");
    log.bind_text(1, new_run_identity());
    log.bind(2, day.day);
    log.step();
    Statement areas(logs, "SELECT area, sum(msgs) FROM poster_days WHERE day = ?1 GROUP BY area ORDER BY area");
    areas.bind(1, day.day);
    std::vector<KeyCounts> rows;
    while (areas.step()) rows.push_back(KeyCounts{areas.integer(0), {areas.integer(1), 0, 0}});
    store_day_rows(logs, KeyKind::areas, day.day, rows);
    logs.commit();
    empty += std::filesystem::file_size(path) - size;
    size = std::filesystem::file_size(path);
  }
  std::sort(seconds.begin(), seconds.end());
  std::printf("history content, hub day of %d messages: recorded in %.0f ms (median of %d days); %.1f bytes per message\n",
              kMessages, seconds[seconds.size() / 2] * 1000, kDays,
              static_cast<double>(size - empty) / (static_cast<double>(kMessages) * kDays));
  return 0;
}
