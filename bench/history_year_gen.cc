// Makes a year of a hub's traffic history: 365 days of 100,000 areas and
// 20,000 nodes with traffic, recorded day by day through the history's own
// recording, for timing kelvaron-history top and html over it.
// Usage: kelvaron_bench_history_year DIR (DIR/history.sqlite must not exist)
#include <cstdio>
#include <string>
#include <vector>

#include "history/database.h"
#include "history/days.h"
#include "history/recording.h"
#include "platform/clock.h"

int main(int argc, char** argv) {
  using namespace kelvaron;
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaron_bench_history_year DIR\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/history.sqlite";
  constexpr int kDays = 365, kAreas = 100000, kNodes = 20000;
  HistoryDb::create(path);
  HistoryDb db(path, HistoryDb::Mode::write);
  std::vector<std::string> areas, nodes;
  for (int a = 0; a < kAreas; ++a) {
    char name[64];
    std::snprintf(name, sizeof name, "HUB.AREA.%06d.%s", a, a % 3 == 0 ? "DISCUSSION" : "ECHO");
    areas.emplace_back(name);
  }
  for (int n = 0; n < kNodes; ++n) {
    char address[32];
    std::snprintf(address, sizeof address, "%d:%d/%d", 1 + n % 4, 100 + n / 40, n % 40);
    nodes.emplace_back(address);
  }
  // The first day gives every key its id; the later days reuse them.
  std::vector<std::int64_t> area_ids(kAreas, 0), node_ids(kNodes, 0);
  std::uint64_t state = 7;
  const auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::int64_t>(state >> 33);
  };
  const int first = day_count(19960107);
  for (int d = 0; d < kDays; ++d) {
    LogDay day;
    day.day = day_of_count(first + d);
    day.log_size = 4000000;
    day.counted_at = utc_timestamp();
    day.areas.reserve(kAreas);
    for (std::size_t a = 0; a < areas.size(); ++a) {
      if (area_ids[a] == 0) day.new_areas.push_back(NewKey{a, areas[a], a});
      day.areas.push_back(AreaDay{area_ids[a], 1 + next() % 60, next() % 4});
    }
    for (std::size_t n = 0; n < nodes.size(); ++n) {
      if (node_ids[n] == 0) day.new_nodes.push_back(NewKey{n, nodes[n], n});
      day.nodes.push_back(NodeDay{node_ids[n], next() % 400, next() % 5, next() % 400});
    }
    record_log_day(db, day, "year-" + std::to_string(d));
    for (std::size_t a = 0; a < areas.size(); ++a) area_ids[a] = day.areas[a].id;
    for (std::size_t n = 0; n < nodes.size(); ++n) node_ids[n] = day.nodes[n].id;
    db.commit();
    db.begin();
  }
  db.commit();
  return 0;
}
