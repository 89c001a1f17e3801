/*
 * Builds the text of the busiest areas or nodes over a window of days that ends at the latest day
 * in the history. The window's traffic is read once into a WindowTraffic; the ranking then picks
 * pointers into it, and the table writers print those rows. Totals are summed over the whole
 * window, so they also cover keys the limit leaves out. The wide table does its own ranking from
 * the same traffic.
 */
#include "history/top.h"

#include <algorithm>
#include <limits>

#include "history/days.h"
#include "platform/failure.h"
#include "reports/node_section.h"
#include "reports/report_file.h"
#include "store/order.h"

namespace kelvaron {

namespace {

constexpr std::string_view kSeparator = "                                     ------";

std::string days_text(int days) { return std::to_string(days) + (days == 1 ? " day" : " days"); }

// A day of the history in the words of the report captions, with its own
// four-digit year: the captions' two-digit years go through the century
// window, which a long window leaves.
std::string day_in_words(int yyyymmdd) {
  std::string words = date_in_words(short_day(yyyymmdd));
  // The year is taken to follow the last comma and space. The cut keeps those two characters and
  // appends the full year, 20240305 / 10000 giving 2024; words without that separator are returned
  // unchanged.
  const std::size_t year = words.rfind(", ");
  if (year == std::string::npos) return words;
  words.resize(year + 2);
  return words + std::to_string(yyyymmdd / 10000);
}

}  // namespace

std::string window_caption(int days, const Window& w) {
  return centre_caption("Last " + days_text(days) + " from " + day_in_words(w.first) + " to " + day_in_words(w.last));
}

namespace {

void put_label(std::string& out, const std::string& label, std::size_t width) { put_padded(out, label, width); }

void put_areas(std::string& out, const WindowTraffic& t, const std::vector<const KeyTraffic*>& listed) {
  put_line(out, "                                 Echomail Areas");
  put_line(out, "");
  put_line(out, "Area name                                                      Msgs      Dupes");
  put_rule(out, 78);
  std::int64_t msgs = 0, dupes = 0;
  for (const KeyTraffic& k : t.keys) {
    msgs += k.counts[0];
    dupes += k.counts[1];
  }
  for (const KeyTraffic* k : listed) {
    // Name and gap take 50 + 9 = 59 columns, the width of the total's label, so the numbers line
    // up; 59 + 8 + 3 + 8 fills the 78 of the rule.
    put_padded(out, escape_control_bytes(k->key), 50);
    out.append(9, ' ');
    put_number(out, k->counts[0], 8);
    out.append(3, ' ');
    put_number(out, k->counts[1], 8);
    out.append("\r\n");
  }
  put_rule(out, 78);
  put_label(out, "Total of the " + days_text(t.window.days), 59);
  put_number(out, msgs, 8);
  out.append(3, ' ');
  put_number(out, dupes, 8);
  out.append("\r\n");
}

void put_nodes(std::string& out, const WindowTraffic& t, const std::vector<const KeyTraffic*>& listed) {
  put_line(out, "                                     Nodes");
  put_line(out, "");
  put_node_heading(out);
  // Summed before any row is written, because each node line is given the total as well.
  NodeLineCounts total;
  for (const KeyTraffic& k : t.keys) {
    total.received += k.counts[0];
    total.dupes += k.counts[1];
    total.sent += k.counts[2];
  }
  for (const KeyTraffic* k : listed) {
    // The counts lie as received, dupes, sent, but the braces take received, sent, dupes, hence
    // index 2 before 1.
    put_node_line(out, escape_control_bytes(k->key), NodeLineCounts{k->counts[0], k->counts[2], k->counts[1]}, total);
  }
  std::string label;
  put_padded(label, "Total of the " + days_text(t.window.days), 31);
  put_node_total(out, label, total);
}

}  // namespace

// The result points into `t.keys`, so `t` must outlive it and its keys must not be moved.
std::vector<const KeyTraffic*> busiest(const WindowTraffic& t, KeyKind kind, std::size_t limit) {
  struct Entry {
    const KeyTraffic* k;
    std::string_view order;  // listing_order of its key: an area's name itself
  };
  std::vector<Entry> entries;
  std::vector<std::string> orders;  // of nodes
  // The entries hold views of these strings. Without the reserve, growth could move them and leave
  // the views dangling; one string per key at most keeps within it.
  if (kind != KeyKind::areas) orders.reserve(t.keys.size());
  for (const KeyTraffic& k : t.keys) {
    if (k.counts[0] == 0 && k.counts[1] == 0 && k.counts[2] == 0) continue;
    if (kind == KeyKind::areas) {
      entries.push_back(Entry{&k, k.key});
    } else {
      orders.push_back(listing_order(kind, k.key));
      entries.push_back(Entry{&k, orders.back()});
    }
  }
  const auto before = [kind](const Entry& a, const Entry& b) {
    const KeyTraffic& x = *a.k;
    const KeyTraffic& y = *b.k;
    if (kind == KeyKind::areas) {
      if (x.counts[0] != y.counts[0]) return x.counts[0] > y.counts[0];
      if (x.counts[1] != y.counts[1]) return x.counts[1] > y.counts[1];
      return compare_bytes(a.order, b.order) < 0;
    }
    // A node with 8 received and 2 sent ties at 10 with one of 5 and 5, and goes first for its 8
    // received.
    const std::int64_t xs = x.counts[0] + x.counts[2], ys = y.counts[0] + y.counts[2];
    if (xs != ys) return xs > ys;
    if (x.counts[0] != y.counts[0]) return x.counts[0] > y.counts[0];
    return compare_bytes(a.order, b.order) < 0;
  };
  // Clipped so that the sort's middle iterator stays within the entries when fewer than `limit`
  // have traffic.
  const std::size_t n = std::min(limit, entries.size());
  std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(n), entries.end(), before);
  std::vector<const KeyTraffic*> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(entries[i].k);
  return out;
}

std::string compose_top(HistoryDb& db, const TopOptions& o) {
  const std::optional<Window> w = window_ending_at_latest(db, o.days);
  if (!w) throw Failure("cannot list", db.path(), "the history holds no day yet");
  const WindowTraffic t = read_window(db, *w, o.kind);
  std::string out;
  put_header(out, o.kind == KeyKind::areas ? "                                 Busiest Areas"
                                           : "                                 Busiest Nodes");
  put_line(out, window_caption(o.days, *w));
  put_line(out, kSeparator);
  const std::vector<const KeyTraffic*> listed = busiest(t, o.kind, o.limit);
  if (o.sort || o.reverse || o.wide) {
    // The limit applies after reversing: `reverse` alone lists the keys with the fewest messages,
    // not the busiest ones backwards.
    put_wide_top(out, db, t, o.kind, o.sort.value_or(TopSort::msgs), o.reverse, o.limit);
  } else if (o.kind == KeyKind::areas) {
    put_areas(out, t, listed);
  } else {
    put_nodes(out, t, listed);
  }
  put_line(out, "");
  return out;
}

}  // namespace kelvaron
