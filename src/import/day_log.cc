#include "import/day_log.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdint>
#include <optional>
#include <utility>
#include <unordered_map>

#include "ingest/dates.h"
#include "ingest/summary.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/line_reader.h"
#include "platform/text.h"
#include "store/stat_file.h"

namespace kelvaron {

namespace {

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

std::string stored_date_text(const std::string& yymmdd) {
  const std::optional<int> year = full_year(yymmdd);
  if (!year || yymmdd.size() != 6) return yymmdd;
  return std::to_string(*year) + "-" + yymmdd.substr(2, 2) + "-" + yymmdd.substr(4, 2);
}

void add_pending_log(const CivilDate& day, DayFigures& figures) {
  constexpr const char* kSummaryLog = "summary.log";
  const ReadResult pending = read_file(kSummaryLog);
  if (pending.status == ReadStatus::unreadable) {
    throw Failure("cannot read summary log", kSummaryLog, pending.reason, pending.error);
  }
  if (pending.status != ReadStatus::ok) return;
  const std::optional<PendingLog> log = read_pending_log(pending.bytes);
  if (!log) throw Failure("summary.log has no date line: count or remove it first");
  if (log->day != stored_date(day)) {
    throw Failure("summary.log of " + stored_date_text(log->day) + " not counted yet: run kelvaron first");
  }
  DayFigures merged = log->figures;
  add_figures(merged, figures);
  figures = std::move(merged);
}

namespace {

bool same_row(const StateRow& old, const RowView& row) { return old.area == row.area && old.node == row.node; }

}  // namespace

DayCount::DayCount(const ImportState* before, std::string file) : before_(before), file_(std::move(file)) {
  if (before_ != nullptr) {
    kept_start_ = before_->head.counting_start;
    cursor_.emplace(*before_);
    advance();
    // A hub's new state takes megabytes: laid out in huge pages.
    new_state_.reserve(before_->rows.size() + before_->rows.size() / 8);
    all_figures_.areas.reserve(before_->area_count + before_->area_count / 8);
    all_figures_.nodes.reserve(before_->nodes.size() + before_->nodes.size() / 8);
    numbered_.reserve(before_->nodes.size() + before_->nodes.size() / 8);
  }
}

void DayCount::count_from_zero() {
  before_ = nullptr;
  kept_start_ = 0;
  cursor_.reset();
  have_next_ = false;
}

void DayCount::advance() {
  have_next_ = cursor_->next_without_node(next_);
  if (!have_next_ && cursor_->damaged()) {
    throw Failure("damaged import state", before_->name, "its rows are cut short or damaged");
  }
}

// The state's next row is this one. Its area is compared only where a new
// area begins; a node the reader numbers is compared by its address once,
// then by its place in the state's table.
bool DayCount::next_is(const RowView& row, Numbered* known, bool same_area) {
  // With `same_area`, the row before matched the state's row before `next_`.
  if (!(same_area && !next_.first_of_area) && next_.area != row.area) return false;
  if (known == nullptr) return before_->node_of(next_.node_ref) == row.node;
  std::uint32_t& ref = known->old_ref;
  if (ref == next_.node_ref) return true;
  if (ref != kUnknown || before_->node_of(next_.node_ref) != row.node) return false;
  ref = next_.node_ref;
  return true;
}

inline DayCount::Numbered& DayCount::numbered(std::uint32_t number) {
  if (number >= numbered_.size()) numbered_.resize(number + 1);
  return numbered_[number];
}

// The place of a node among the day's nodes, added when it is new. Two
// addresses that end up equal once cut are one node; a numbered address
// shorter than the cut has no other like it.
std::size_t DayCount::day_node(std::string_view address, bool numbered) {
  const std::string_view cut = address.substr(0, kLogNodeAddress);
  if (numbered && address.size() < kLogNodeAddress) {
    all_figures_.nodes.push_back(DayNode{std::string(cut), 0, 0, 0});
    return all_figures_.nodes.size() - 1;
  }
  auto it = node_at_.find(cut);
  if (it == node_at_.end()) {
    it = node_at_.emplace(std::string(cut), all_figures_.nodes.size()).first;
    all_figures_.nodes.push_back(DayNode{std::string(cut), 0, 0, 0});
  }
  return it->second;
}

// The row's counters when the state was written. The state holds the rows
// in the order the tosser gave them last time: mostly the same order, so a
// row is looked for where the last one matched, and in an index only once
// the file changed.
bool DayCount::counts_before(const RowView& row, Numbered* known, bool same_area,
                             std::array<std::uint64_t, 3>& counts) {
  if (before_ == nullptr) return false;
  if (index_.empty()) {
    if (have_next_ && next_is(row, known, same_area && consumed_ > 0)) {
      counts = next_.counts;
      ++consumed_;
      advance();
      return true;
    }
    all_ = kelvaron::state_rows(*before_);
    after_ = consumed_;  // where the rows in order ended
    seen_.assign(all_.size(), false);
    std::fill_n(seen_.begin(), consumed_, true);
    for (std::size_t i = 0; i < all_.size(); ++i) {
      std::string key(all_[i].area);
      key += '\0';
      key += all_[i].node;
      index_.emplace(std::move(key), i);
    }
    index_.emplace(std::string(1, '\1'), all_.size());  // never empty again
  }
  const StateRow* old = find_out_of_order(row);
  if (old == nullptr) return false;
  counts = old->counts;
  return true;
}

const StateRow* DayCount::find_out_of_order(const RowView& row) {
  if (after_ < all_.size() && same_row(all_[after_], row)) {
    seen_[after_] = true;
    return &all_[after_++];
  }
  std::string key(row.area);
  key += '\0';
  key += row.node;
  const auto it = index_.find(key);
  if (it == index_.end() || it->second >= all_.size()) return nullptr;
  after_ = it->second + 1;
  seen_[it->second] = true;
  return &all_[it->second];
}

void DayCount::went_down(const RowView& row, const std::array<std::uint64_t, 3>& old) const {
  static constexpr std::array<const char*, 3> kCounters = {"messages", "duplicates", "sent"};
  const std::array<std::uint64_t, 3> now = {row.msgs, row.dupes, row.sent};
  std::string which = row.area.empty() ? "node " + std::string(row.node)
                                       : "area " + std::string(row.area) +
                                             (row.node.empty() ? "" : " link " + std::string(row.node));
  for (std::size_t i = 0; i < now.size(); ++i) {
    if (now[i] >= old[i]) continue;
    which += ": " + std::string(kCounters[i]) + " " + std::to_string(old[i]) + " at the last import, " +
             std::to_string(now[i]) + " now";
    break;
  }
  throw Failure("a counter went down", file_,
                which + " (give --restarted if the tosser's counters started again)");
}

// The rows of `before` that the file did not show, as they were: in the
// order of `before`, after the file's own.
void DayCount::keep_unseen_rows() {
  if (before_ == nullptr) return;
  const auto keep = [this](std::string_view area, std::string_view node, const std::array<std::uint64_t, 3>& c) {
    const RowView row{area, node, c[0], c[1], c[2]};
    new_state_.add(row, new_state_.row_count() > 0 && area == new_state_.last_area());
  };
  if (index_.empty()) {
    // In order so far: the rest of `before` was not seen.
    for (; have_next_; advance()) keep(next_.area, before_->node_of(next_.node_ref), next_.counts);
    return;
  }
  for (std::size_t i = 0; i < all_.size(); ++i) {
    if (!seen_[i]) keep(all_[i].area, all_[i].node, all_[i].counts);
  }
}

// An area begins: summed while its rows last. An area that comes again is
// listed again, which kelvaron adds up; names that only end up equal once
// cut are summed into one and said.
void DayCount::begin_area(std::string_view area) {
  if (area.empty()) return;
  if (!all_figures_.areas.empty() &&
      (current_is_long_ ? area == current_long_area_ : area == all_figures_.areas[current_at_].name)) {
    return;
  }
  current_is_long_ = area.size() >= kLogAreaName;
  if (current_is_long_) current_long_area_.assign(area);
  std::string name(area.substr(0, kLogAreaName));
  std::size_t at = all_figures_.areas.size();
  if (current_is_long_) {
    const auto [tag, fresh] = first_tag_.try_emplace(name, area);
    if (!fresh && tag->second != area) {
      notes_.push_back("areas " + tag->second + " and " + std::string(area) + " are both counted as " + name +
                       " (area names are cut to " + std::to_string(kLogAreaName) + " characters)");
      tag->second.assign(area);
    }
    at = cut_at_.try_emplace(name, all_figures_.areas.size()).first->second;
  }
  if (at == all_figures_.areas.size()) all_figures_.areas.emplace_back().name = std::move(name);
  current_at_ = at;
}

void DayCount::add(std::span<const RowView> rows) {
  // The rows' nodes are far apart: each is asked for some rows ahead.
  constexpr std::size_t kAhead = 8;
  const auto ask = [this](const RowView& row) {
    if (row.node_number < numbered_.size()) __builtin_prefetch(&numbered_[row.node_number]);
  };
  for (std::size_t i = 0; i < std::min(kAhead, rows.size()); ++i) ask(rows[i]);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i + kAhead < rows.size()) ask(rows[i + kAhead]);
    const RowView& row = rows[i];
    add_row(row, rows_ > 0 && (!row.new_area || row.area == new_state_.last_area()));
  }
}

Growth DayCount::add(const RowView& row) { return add_row(row, rows_ > 0 && row.area == new_state_.last_area()); }

Growth DayCount::add_row(const RowView& row, bool same_area) {
  if (!same_area) begin_area(row.area);
  ++rows_;
  Numbered* const k = row.node_number == RowView::kNoNodeNumber || row.node.empty() ? nullptr : &numbered(row.node_number);
  Growth g{row.msgs, row.dupes, row.sent};
  // A row whose own counting began after every start the last import saw
  // was made again since (an area removed from the tosser and added again):
  // all of it is new.
  const bool begun_since = kept_start_ != 0 && row.start > kept_start_;
  if (std::array<std::uint64_t, 3> old{}; counts_before(row, k, same_area, old) && !begun_since) {
    if (row.msgs < old[0] || row.dupes < old[1] || row.sent < old[2]) went_down(row, old);
    g = Growth{row.msgs - old[0], row.dupes - old[1], row.sent - old[2]};
  }
  new_state_.add(row, same_area, k == nullptr ? nullptr : &k->new_ref);
  if (!row.area.empty()) {
    DayArea& a = all_figures_.areas[current_at_];
    a.msgs += signed_count(g.msgs);
    a.dupes += signed_count(g.dupes);
  }
  if (!row.node.empty()) {
    if (k != nullptr) {
      // Summed by its number, without its address.
      if (k->figure == kUnknown) k->figure = static_cast<std::uint32_t>(day_node(row.node, true));
      k->received += signed_count(g.msgs);
      k->dupes += signed_count(g.dupes);
      k->sent += signed_count(g.sent);
    } else {
      DayNode& n = all_figures_.nodes[day_node(row.node, false)];
      n.received += signed_count(g.msgs);
      n.dupes += signed_count(g.dupes);
      n.sent += signed_count(g.sent);
    }
  }
  return g;
}

DayFigures DayCount::figures(std::vector<std::string>& notes) {
  keep_unseen_rows();
  notes.insert(notes.end(), notes_.begin(), notes_.end());
  for (const Numbered& k : numbered_) {
    if (k.figure == kUnknown) continue;
    DayNode& n = all_figures_.nodes[k.figure];
    n.received += k.received;
    n.dupes += k.dupes;
    n.sent += k.sent;
  }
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

// A count that fits a five-column field, right-aligned in it.
char* put_count(char* p, std::int64_t v) {
  char* const end = p + 5;
  std::uint64_t u = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  char* q = end;
  do {
    *--q = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0 && q > p);
  if (v < 0 && q > p) *--q = '-';
  std::fill(p, q, ' ');
  return end;
}

char* put_padded(char* p, std::string_view s, std::size_t width) {
  p = std::copy(s.begin(), s.end(), p);
  return s.size() < width ? std::fill_n(p, width - s.size(), ' ') : p;
}

char* put_spaces(char* p, std::size_t n) { return std::fill_n(p, n, ' '); }

char* put_line_end(char* p) {
  *p++ = '\r';
  *p++ = '\n';
  return p;
}

// The log's text, laid out in a buffer and handed on in pieces.
class LogPieces {
 public:
  explicit LogPieces(const std::function<void(std::string_view)>& sink) : sink_(sink), buf_(kPiece + 1024, ' ') {}

  // Room for `n` bytes at the end of the text; `done` takes where they end.
  char* room(std::size_t n) {
    if (used_ + n > buf_.size()) buf_.resize(used_ + n);
    return buf_.data() + used_;
  }
  void done(const char* end) {
    used_ = static_cast<std::size_t>(end - buf_.data());
    if (used_ >= kPiece) flush();
  }
  void line(std::string_view l) { done(put_line_end(std::copy(l.begin(), l.end(), room(l.size() + 2)))); }
  void flush() {
    sink_(std::string_view(buf_.data(), used_));
    used_ = 0;
  }

 private:
  static constexpr std::size_t kPiece = std::size_t{256} << 10;
  const std::function<void(std::string_view)>& sink_;
  std::string buf_;
  std::size_t used_ = 0;
};

// Room for a line of a name or address, spaces and counts.
std::size_t line_room(std::string_view text) { return text.size() + 128; }

}  // namespace

std::string summary_log_text(const CivilDate& day, const DayFigures& f, std::string_view tosser) {
  std::string out;
  summary_log_pieces(day, f, tosser, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

void summary_log_pieces(const CivilDate& day, const DayFigures& f, std::string_view tosser,
                        const std::function<void(std::string_view)>& sink) {
  LogPieces out(sink);
  char date[64];
  std::snprintf(date, sizeof date, "%2d %s %02d", day.day,
                std::string(kMonthAbbreviations[static_cast<std::size_t>((day.month + 11) % 12)]).c_str(),
                day.year % 100);
  out.line("Summary of the growth of the " + std::string(tosser) + " statistics, written by kelvaron-import");
  out.line(std::string("----------  ") + std::string(kWeekdays[static_cast<std::size_t>(day.weekday % 7)]) + " " +
           date);
  out.line("");
  out.line("Area                                                     Msgs   Dupes");
  out.line("");
  out.line("");
  const auto area_line = [&out](const std::string& name, std::int64_t msgs, std::int64_t dupes) {
    char* p = put_padded(put_spaces(out.room(line_room(name)), 7), name, kLogAreaName);
    p = put_count(put_spaces(p, 2), msgs);
    out.done(put_line_end(put_count(put_spaces(p, 2), dupes)));
  };
  for (const DayArea& a : f.areas) {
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
  out.line("----- " + std::string(kLogAreaName, '-') + "  -----  -----");
  std::vector<const DayNode*> received, sent;
  for (const DayNode& n : f.nodes) {
    if (n.received != 0 || n.dupes != 0) received.push_back(&n);
    if (n.sent != 0) sent.push_back(&n);
  }
  // An empty list is left out whole: its first line would be taken for a node.
  if (!received.empty()) {
    out.line("");
    out.line("Received from");
    out.line("-------------------------- -----  -----");
    const auto received_line = [&out](const std::string& address, std::int64_t msgs, std::int64_t dupes) {
      char* p = put_count(put_padded(out.room(line_room(address)), address, 26), msgs);
      out.done(put_line_end(put_count(put_spaces(p, 2), dupes)));
    };
    for (const DayNode* n : received) {
      if (fits(n->received) && fits(n->dupes)) {
        received_line(n->address, n->received, n->dupes);
        continue;
      }
      const std::vector<std::int64_t> msgs = pieces_of(n->received);
      const std::vector<std::int64_t> dupes = pieces_of(n->dupes);
      for (std::size_t i = 0; i < std::max(msgs.size(), dupes.size()); ++i) {
        received_line(n->address, at_or_zero(msgs, i), at_or_zero(dupes, i));
      }
    }
    out.line("");
  }
  if (!sent.empty()) {
    out.line("");
    out.line("Sent to");
    out.line("-------------------------- -----");
    const auto sent_line = [&out](const std::string& address, std::int64_t v) {
      out.done(put_line_end(put_count(put_padded(out.room(line_room(address)), address, 26), v)));
    };
    for (const DayNode* n : sent) {
      if (fits(n->sent)) {
        sent_line(n->address, n->sent);
        continue;
      }
      for (const std::int64_t v : pieces_of(n->sent)) sent_line(n->address, v);
    }
    out.line("");
  }
  out.flush();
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
