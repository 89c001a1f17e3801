#include "import/day_log.h"

#include <array>
#include <cstdio>
#include <map>
#include <unordered_map>

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/line_reader.h"
#include "platform/text.h"
#include "store/stat_file.h"

namespace kelvaron {

namespace {

std::uint64_t grown(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : now; }

std::int64_t signed_count(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::uint64_t{1} << 62));
}

std::string right(std::int64_t v, std::size_t width) {
  std::string s = std::to_string(v);
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string padded(std::string_view s, std::size_t width) {
  std::string out(s);
  if (out.size() < width) out.append(width - out.size(), ' ');
  return out;
}

// Splits a count into pieces that each fit a five-column count field.
std::vector<std::int64_t> pieces_of(std::int64_t v) {
  constexpr std::int64_t kMax = 99999;
  constexpr std::int64_t kMin = -9999;
  std::vector<std::int64_t> out;
  while (v > kMax) {
    out.push_back(kMax);
    v -= kMax;
  }
  while (v < kMin) {
    out.push_back(kMin);
    v -= kMin;
  }
  out.push_back(v);
  return out;
}

template <class T>
T at_or_zero(const std::vector<T>& v, std::size_t i) {
  return i < v.size() ? v[i] : T{};
}

constexpr std::array<std::string_view, 7> kWeekdays = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

}  // namespace

std::string stored_date(const CivilDate& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d%02d%02d", d.year % 100, d.month, d.day);
  return buf;
}

std::vector<CounterRow> growth_since(const Reading& now, const ImportState& before) {
  std::vector<CounterRow> out;
  out.reserve(now.rows.size());
  for (const CounterRow& row : now.rows) {
    CounterRow g = row;
    if (const auto it = before.counters.find(row_key(row)); it != before.counters.end()) {
      g.msgs = grown(row.msgs, it->second[0]);
      g.dupes = grown(row.dupes, it->second[1]);
      g.sent = grown(row.sent, it->second[2]);
    }
    out.push_back(std::move(g));
  }
  return out;
}

DayFigures day_figures(const std::vector<CounterRow>& rows, std::vector<std::string>& notes) {
  DayFigures all;
  std::unordered_map<std::string, std::size_t> area_at, node_at;
  std::map<std::string, std::string> first_tag;  // cut name -> the first full tag
  for (const CounterRow& row : rows) {
    if (!row.area.empty()) {
      const std::string name = row.area.substr(0, kLogAreaName);
      const auto [tag, fresh] = first_tag.try_emplace(name, row.area);
      if (!fresh && tag->second != row.area) {
        notes.push_back("areas " + tag->second + " and " + row.area + " are both counted as " + name +
                        " (area names are cut to " + std::to_string(kLogAreaName) + " characters)");
        tag->second = row.area;
      }
      const auto [it, added] = area_at.try_emplace(name, all.areas.size());
      if (added) all.areas.push_back(DayArea{name, 0, 0});
      all.areas[it->second].msgs += signed_count(row.msgs);
      all.areas[it->second].dupes += signed_count(row.dupes);
    }
    if (!row.node.empty()) {
      const std::string address = row.node.substr(0, kLogNodeAddress);
      const auto [it, added] = node_at.try_emplace(address, all.nodes.size());
      if (added) all.nodes.push_back(DayNode{address, 0, 0, 0});
      all.nodes[it->second].received += signed_count(row.msgs);
      all.nodes[it->second].dupes += signed_count(row.dupes);
      all.nodes[it->second].sent += signed_count(row.sent);
    }
  }
  // Only what had traffic: an area listed in a log is an area that had mail
  // that day.
  DayFigures out;
  for (DayArea& a : all.areas) {
    if (a.msgs != 0 || a.dupes != 0) out.areas.push_back(std::move(a));
  }
  for (DayNode& n : all.nodes) {
    if (n.received != 0 || n.dupes != 0 || n.sent != 0) out.nodes.push_back(std::move(n));
  }
  return out;
}

void add_figures(DayFigures& into, const DayFigures& more) {
  std::unordered_map<std::string, std::size_t> area_at, node_at;
  for (std::size_t i = 0; i < into.areas.size(); ++i) area_at.emplace(into.areas[i].name, i);
  for (std::size_t i = 0; i < into.nodes.size(); ++i) node_at.emplace(into.nodes[i].address, i);
  for (const DayArea& a : more.areas) {
    const auto [it, added] = area_at.try_emplace(a.name, into.areas.size());
    if (added) {
      into.areas.push_back(a);
    } else {
      into.areas[it->second].msgs += a.msgs;
      into.areas[it->second].dupes += a.dupes;
    }
  }
  for (const DayNode& n : more.nodes) {
    const auto [it, added] = node_at.try_emplace(n.address, into.nodes.size());
    if (added) {
      into.nodes.push_back(n);
    } else {
      into.nodes[it->second].received += n.received;
      into.nodes[it->second].dupes += n.dupes;
      into.nodes[it->second].sent += n.sent;
    }
  }
}

std::string summary_log_text(const CivilDate& day, const DayFigures& f, std::string_view tosser) {
  std::string out;
  const auto line = [&out](std::string_view l) {
    out += l;
    out += "\r\n";
  };
  char date[64];
  std::snprintf(date, sizeof date, "%2d %s %02d", day.day,
                std::string(kMonthAbbreviations[static_cast<std::size_t>((day.month + 11) % 12)]).c_str(),
                day.year % 100);
  line("Summary of the growth of the " + std::string(tosser) + " statistics, written by kelvaron-import");
  line(std::string("----------  ") + std::string(kWeekdays[static_cast<std::size_t>(day.weekday % 7)]) + " " + date);
  line("");
  line("Area                                                     Msgs   Dupes");
  line("");
  line("");
  for (const DayArea& a : f.areas) {
    const std::vector<std::int64_t> msgs = pieces_of(a.msgs);
    const std::vector<std::int64_t> dupes = pieces_of(a.dupes);
    for (std::size_t i = 0; i < std::max(msgs.size(), dupes.size()); ++i) {
      line("       " + padded(a.name, kLogAreaName) + "  " + right(at_or_zero(msgs, i), 5) + "  " +
           right(at_or_zero(dupes, i), 5));
    }
  }
  line("----- " + std::string(kLogAreaName, '-') + "  -----  -----");
  std::vector<const DayNode*> received, sent;
  for (const DayNode& n : f.nodes) {
    if (n.received != 0 || n.dupes != 0) received.push_back(&n);
    if (n.sent != 0) sent.push_back(&n);
  }
  // An empty list is left out whole: its first line would be taken for a node.
  if (!received.empty()) {
    line("");
    line("Received from");
    line("-------------------------- -----  -----");
    for (const DayNode* n : received) {
      const std::vector<std::int64_t> msgs = pieces_of(n->received);
      const std::vector<std::int64_t> dupes = pieces_of(n->dupes);
      for (std::size_t i = 0; i < std::max(msgs.size(), dupes.size()); ++i) {
        line(padded(n->address, 26) + right(at_or_zero(msgs, i), 5) + "  " + right(at_or_zero(dupes, i), 5));
      }
    }
    line("");
  }
  if (!sent.empty()) {
    line("");
    line("Sent to");
    line("-------------------------- -----");
    for (const DayNode* n : sent) {
      for (const std::int64_t v : pieces_of(n->sent)) line(padded(n->address, 26) + right(v, 5));
    }
    line("");
  }
  return out;
}

std::optional<PendingLog> read_pending_log(std::string_view bytes) {
  LineReader log(bytes);
  std::string date_line;
  if (!find_date_line(log, date_line)) return std::nullopt;
  PendingLog p;
  p.day = date_of_log_line(piece(date_line, 16, 9));
  AreaStatsFile areas;
  NodeStatsFile nodes;
  count_summary_log(log, areas, nodes, p.day);
  for (const AreaRecord& r : areas.records()) p.figures.areas.push_back(DayArea{r.name.get(), r.day.msgs, r.day.dupes});
  for (const NodeRecord& r : nodes.records()) {
    p.figures.nodes.push_back(DayNode{r.address.get(), r.day.received, r.day.dupes, r.day.sent});
  }
  return p;
}

}  // namespace kelvaron
