#include "import/day_log.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <cstdint>
#include <unordered_map>

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/line_reader.h"
#include "platform/text.h"
#include "store/stat_file.h"

#include "platform/huge_pages.h"

namespace kelvaron {

namespace {

std::uint64_t grown(std::uint64_t now, std::uint64_t before) { return now >= before ? now - before : now; }

std::int64_t signed_count(std::uint64_t v) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(v, std::uint64_t{1} << 62));
}

constexpr std::int64_t kFieldMax = 99999;
constexpr std::int64_t kFieldMin = -9999;

// A count fits a five-column count field.
bool fits(std::int64_t v) { return v <= kFieldMax && v >= kFieldMin; }

// Splits a count into pieces that each fit a five-column count field.
std::vector<std::int64_t> pieces_of(std::int64_t v) {
  std::vector<std::int64_t> out;
  while (v > kFieldMax) {
    out.push_back(kFieldMax);
    v -= kFieldMax;
  }
  while (v < kFieldMin) {
    out.push_back(kFieldMin);
    v -= kFieldMin;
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

namespace {

bool same_row(const StateRow& old, const RowView& row) { return old.area == row.area && old.node == row.node; }

}  // namespace

DayCount::DayCount(const ImportState* before)
    : before_(before), cursor_(before != nullptr ? *before : ImportState{}) {
  if (before_ != nullptr) have_next_ = cursor_.next(next_);
  if (before_ != nullptr) {
    // A hub's new state takes megabytes: touched first in huge pages.
    state_rows_.reserve(before_->rows.size() + before_->rows.size() / 8);
    advise_huge_pages(state_rows_.data(), state_rows_.capacity());
    all_figures_.areas.reserve(before_->row_count);
  }
}

// The state holds the rows in the order the tosser gave them last time:
// mostly the same order, so a row is looked for where the last one matched,
// and in an index only once the file changed.
const StateRow* DayCount::find_before(const RowView& row) {
  if (before_ == nullptr) return nullptr;
  if (index_.empty()) {
    if (have_next_ && same_row(next_, row)) {
      matched_ = next_;
      have_next_ = cursor_.next(next_);
      ++consumed_;
      return &matched_;
    }
    all_ = kelvaron::state_rows(*before_);
    after_ = consumed_;  // where the rows in order ended
    for (std::size_t i = 0; i < all_.size(); ++i) {
      std::string key(all_[i].area);
      key += '\0';
      key += all_[i].node;
      index_.emplace(std::move(key), i);
    }
    index_.emplace(std::string(1, '\1'), all_.size());  // never empty again
  }
  if (after_ < all_.size() && same_row(all_[after_], row)) return &all_[after_++];
  std::string key(row.area);
  key += '\0';
  key += row.node;
  const auto it = index_.find(key);
  if (it == index_.end() || it->second >= all_.size()) return nullptr;
  after_ = it->second + 1;
  return &all_[it->second];
}

Growth DayCount::add(const RowView& row) {
  Growth g{row.msgs, row.dupes, row.sent};
  if (const StateRow* old = find_before(row)) {
    g = Growth{grown(row.msgs, old->counts[0]), grown(row.dupes, old->counts[1]), grown(row.sent, old->counts[2])};
  }
  append_state_row(state_rows_, row);
  ++rows_;
  // The rows of an area come together in the tossers' files: an area is
  // summed while its rows last. An area that comes again is listed again,
  // which kelvaron adds up; names that only end up equal once cut are
  // summed into one and said.
  if (!row.area.empty()) {
    if (all_figures_.areas.empty() || row.area != current_area_) {
      current_area_ = row.area;
      const std::string name(row.area.substr(0, kLogAreaName));
      std::size_t at = all_figures_.areas.size();
      if (row.area.size() >= kLogAreaName) {
        const auto [tag, fresh] = first_tag_.try_emplace(name, row.area);
        if (!fresh && tag->second != row.area) {
          notes_.push_back("areas " + tag->second + " and " + std::string(row.area) + " are both counted as " + name +
                           " (area names are cut to " + std::to_string(kLogAreaName) + " characters)");
          tag->second.assign(row.area);
        }
        at = cut_at_.try_emplace(name, all_figures_.areas.size()).first->second;
      }
      if (at == all_figures_.areas.size()) all_figures_.areas.push_back(DayArea{name, 0, 0});
      current_at_ = at;
    }
    all_figures_.areas[current_at_].msgs += signed_count(g.msgs);
    all_figures_.areas[current_at_].dupes += signed_count(g.dupes);
  }
  if (!row.node.empty()) {
    // The reader's number finds a node seen before without its address.
    std::size_t* known = nullptr;
    if (row.node_number != RowView::kNoNodeNumber) {
      if (node_by_number_.empty()) node_by_number_.assign(RowView::kNodeNumbers, SIZE_MAX);
      known = &node_by_number_[row.node_number];
    }
    if (known == nullptr || *known == SIZE_MAX) {
      const std::string_view address = row.node.substr(0, kLogNodeAddress);
      auto it = node_at_.find(address);
      if (it == node_at_.end()) {
        it = node_at_.emplace(std::string(address), all_figures_.nodes.size()).first;
        all_figures_.nodes.push_back(DayNode{std::string(address), 0, 0, 0});
      }
      if (known != nullptr) *known = it->second;
      known = &it->second;
    }
    DayNode& n = all_figures_.nodes[*known];
    n.received += signed_count(g.msgs);
    n.dupes += signed_count(g.dupes);
    n.sent += signed_count(g.sent);
  }
  return g;
}

DayFigures DayCount::figures(std::vector<std::string>& notes) {
  notes.insert(notes.end(), notes_.begin(), notes_.end());
  // Only what had traffic: an area listed in a log is an area that had mail
  // that day.
  std::erase_if(all_figures_.areas, [](const DayArea& a) { return a.msgs == 0 && a.dupes == 0; });
  std::erase_if(all_figures_.nodes, [](const DayNode& n) { return n.received == 0 && n.dupes == 0 && n.sent == 0; });
  return std::move(all_figures_);
}

std::vector<Growth> growth_since(const std::vector<CounterRow>& rows, const ImportState& before) {
  DayCount count(&before);
  std::vector<Growth> out;
  for (const CounterRow& row : rows) out.push_back(count.add(view_of(row)));
  return out;
}

DayFigures day_figures(const std::vector<CounterRow>& rows, std::vector<std::string>& notes) {
  DayCount count(nullptr);
  for (const CounterRow& row : rows) count.add(view_of(row));
  return count.figures(notes);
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

namespace {

// Appends `v` right-aligned in five columns.
void put_count(std::string& out, std::int64_t v) {
  char buf[24];
  const char* end = std::to_chars(buf, buf + sizeof buf, v).ptr;
  const auto n = static_cast<std::size_t>(end - buf);
  if (n < 5) out.append(5 - n, ' ');
  out.append(buf, n);
}

void put_padded(std::string& out, std::string_view s, std::size_t width) {
  out += s;
  if (s.size() < width) out.append(width - s.size(), ' ');
}

}  // namespace

std::string summary_log_text(const CivilDate& day, const DayFigures& f, std::string_view tosser) {
  std::string out;
  summary_log_pieces(day, f, tosser, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

void summary_log_pieces(const CivilDate& day, const DayFigures& f, std::string_view tosser,
                        const std::function<void(std::string_view)>& sink) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::string out;
  out.reserve(kPiece + 1024);
  const auto pass_on = [&out, &sink] {
    if (out.size() >= kPiece) {
      sink(out);
      out.clear();
    }
  };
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
  const auto area_line = [&out](const std::string& name, std::int64_t msgs, std::int64_t dupes) {
    out.append(7, ' ');
    put_padded(out, name, kLogAreaName);
    out.append(2, ' ');
    put_count(out, msgs);
    out.append(2, ' ');
    put_count(out, dupes);
    out += "\r\n";
  };
  for (const DayArea& a : f.areas) {
    pass_on();
    if (fits(a.msgs) && fits(a.dupes)) {
      area_line(a.name, a.msgs, a.dupes);
      continue;
    }
    const std::vector<std::int64_t> msgs = pieces_of(a.msgs);
    const std::vector<std::int64_t> dupes = pieces_of(a.dupes);
    for (std::size_t i = 0; i < std::max(msgs.size(), dupes.size()); ++i) {
      area_line(a.name, at_or_zero(msgs, i), at_or_zero(dupes, i));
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
      pass_on();
      const std::vector<std::int64_t> msgs = pieces_of(n->received);
      const std::vector<std::int64_t> dupes = pieces_of(n->dupes);
      for (std::size_t i = 0; i < std::max(msgs.size(), dupes.size()); ++i) {
        put_padded(out, n->address, 26);
        put_count(out, at_or_zero(msgs, i));
        out.append(2, ' ');
        put_count(out, at_or_zero(dupes, i));
        out += "\r\n";
      }
    }
    line("");
  }
  if (!sent.empty()) {
    line("");
    line("Sent to");
    line("-------------------------- -----");
    for (const DayNode* n : sent) {
      pass_on();
      for (const std::int64_t v : pieces_of(n->sent)) {
        put_padded(out, n->address, 26);
        put_count(out, v);
        out += "\r\n";
      }
    }
    line("");
  }
  sink(out);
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
