// The traffic an import of message bases counts: every base read after
// where the last import stopped, each message judged (area, link, sent,
// duplicate) and summed per area and node into the day's figures, with the
// content of each counted message for the history.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "history/content_day.h"
#include "import/bases_reading.h"
#include "import/bases_rules.h"
#include "import/bases_setup.h"
#include "import/bases_state.h"
#include "import/day_log.h"

namespace kelvaron {

// The figures and content of one day.
struct CountedDay {
  DayFigures figures;
  std::vector<PostedMessage> posted;  // the messages received or written here, in the bases' order
  std::size_t messages = 0;           // messages that counted (duplicates included)
  bool empty() const { return figures.empty(); }
};

struct BasesCount {
  CountedDay day;                    // the import's day
  std::map<int, CountedDay> earlier; // with a backfill: the days before it (YYYYMMDD), by arrival
  BasesState state;                  // the state after this import
  // Its bases' lines in the state's text (append_base_lines), written on
  // the cores as the bases were read.
  std::string state_lines;
};

struct CountRules {
  // Count the messages a first import finds (else it records where each
  // base stands and counts nothing).
  bool first_counts = false;
  // With no state yet: the messages that arrived before this day
  // (YYYYMMDD) count for the day they arrived (by the date written where
  // the base keeps no arrival), the others for the import's day.
  int backfill_before = 0;
  // The import's day (YYYYMMDD): the state keeps the keys of the messages
  // counted for it and the days before it, kKeptKeyDays in all.
  int day = 0;
  // The content of the messages counted (posters, subjects and the like),
  // which only a history keeps: without it `posted` stays empty.
  bool content = true;
};

// The bases of a last import's state by kind and path (a hub has a hundred
// thousand), and the newest arrival it read: made once, where there is
// other work beside which to make it. It points into the state.
class KnownBases {
 public:
  explicit KnownBases(const BasesState& state);
  // The first of the state's bases of that kind and path; null for none.
  // `at` is where it is likely to be in the state's order (an area list
  // mostly keeps its order from day to day): found there, it needs no
  // look-up in the table.
  const BaseState* find(BaseKind kind, std::string_view path, std::size_t at) const;
  std::uint64_t newest_arrival() const { return newest_arrival_; }

 private:
  // An open-addressing table of the bases' places in the state (one more
  // than the place; 0 for an empty slot), twice as many slots as bases or
  // more: made in one piece, not a node per base.
  std::size_t slot_of(BaseKind kind, std::string_view path) const;
  const std::vector<BaseState>& in_order_;
  std::vector<std::uint32_t> slots_;
  bool twice_ = false;  // some kind and path is there more than once
  std::uint64_t newest_arrival_ = 0;
};

// Reads every base of `setup` through `reader` (several at once, on up to
// thread_count() threads; the result is the same for any number). `before` is the last
// import's state (nothing for a first import).
//  - a base the state knows is read after its mark (of an echo area's,
//    none whose key the state keeps counts); one the reader finds
//    packed, renumbered, purged or replaced is read from its start, and of
//    its messages those after the one counted last (by message_key) count,
//    but none whose key the state keeps as counted; when that one is no
//    longer there (a base put back from an older copy), those whose key the
//    state does not keep and that are not older than the oldest message it
//    keeps keys of (by arrival where the base keeps it, else by the date
//    written); with no keys kept, those that arrived after it (by the date
//    written where the base keeps no arrival);
//  - a base the state does not know counts the messages that arrived after
//    the newest one the last import read (whole where it keeps no arrival);
//    on a first import only with `first_counts` or a backfill.
// `known`, when given, is KnownBases of `before`; else it is made here.
BasesCount count_bases(const BaseSetup& setup, const NodeAddresses& node, const std::optional<BasesState>& before,
                       const BaseReader& reader, const CountRules& rules, const KnownBases* known = nullptr);

// Adds one judged message to `day`.
void add_verdict(CountedDay& day, const MessageVerdict& verdict);

}  // namespace kelvaron
