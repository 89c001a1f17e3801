/*
 * Records a set of days, keyed by names instead of ids, in one transaction that can be redone.
 * history_days_change encodes the days as redo bytes and returns a change whose steps record,
 * commit or abandon them. redo_history_days decodes those bytes and records the same days, unless
 * the run's first day shows that they are in already. Both paths pass the same run identity, from
 * which each day's own is made.
 */
#include "history/history_days.h"

#include <memory>

#include "history/content_recording.h"
#include "history/recording.h"
#include "history/redo_bytes.h"
#include "platform/clock.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-HISTORY-DAYS 1\n";

// The letter keeps the traffic and the content of one day apart within a run.
std::string traffic_run(std::string_view run, int day) { return std::string(run) + "-t" + std::to_string(day); }
std::string content_run(std::string_view run, int day) { return std::string(run) + "-c" + std::to_string(day); }

// The first day's identity tells whether the whole change is in: all of it
// goes in one transaction.
bool holds_days(HistoryDb& db, const HistoryDays& days, std::string_view run) {
  if (!days.traffic.empty()) return holds_run(db, traffic_run(run, days.traffic.front().day));
  if (!days.content.empty()) return holds_content_run(db, content_run(run, days.content.front().day));
  // With no days at all there is nothing to record, so the change counts as held.
  return true;
}

}  // namespace

std::string encode_history_days(const HistoryDays& d) {
  std::string out(kMagic);
  put_text(out, d.counted_at);
  put_varint(out, d.traffic.size());
  for (const NamedTraffic& t : d.traffic) {
    put_varint(out, static_cast<std::uint64_t>(t.day));
    put_varint(out, t.areas.size());
    for (const NamedTraffic::Area& a : t.areas) {
      put_text(out, a.name);
      put_signed(out, a.msgs);
      put_signed(out, a.dupes);
    }
    put_varint(out, t.nodes.size());
    for (const NamedTraffic::Node& n : t.nodes) {
      put_text(out, n.address);
      put_signed(out, n.received);
      put_signed(out, n.dupes);
      put_signed(out, n.sent);
    }
  }
  put_varint(out, d.content.size());
  for (const ContentDay& c : d.content) put_text(out, encode_content_day(c));
  // Covers everything before it, the magic line included. The decoder takes the last 8 bytes as
  // the checksum.
  out += checksum_of(out);
  return out;
}

std::optional<HistoryDays> decode_history_days(std::string_view bytes) {
  // The length is tested first, so that cutting off the checksum cannot reach into the magic line.
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  if (!checksum_matches(body, bytes.substr(body.size()))) return std::nullopt;
  RedoReader r{body.data() + kMagic.size(), body.data() + body.size()};
  HistoryDays d;
  d.counted_at = std::string(r.text());
  // Each loop also asks `r.ok`, so that a large count does not go on adding entries once the
  // reader has failed.
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    NamedTraffic& t = d.traffic.emplace_back();
    t.day = static_cast<int>(r.number());
    for (std::uint64_t a = r.number(); r.ok && a > 0; --a) {
      NamedTraffic::Area& area = t.areas.emplace_back();
      area.name = std::string(r.text());
      area.msgs = r.signed_number();
      area.dupes = r.signed_number();
    }
    for (std::uint64_t k = r.number(); r.ok && k > 0; --k) {
      NamedTraffic::Node& node = t.nodes.emplace_back();
      node.address = std::string(r.text());
      node.received = r.signed_number();
      node.dupes = r.signed_number();
      node.sent = r.signed_number();
    }
  }
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    std::optional<ContentDay> c = decode_content_day(r.text());
    if (!c) return std::nullopt;
    d.content.push_back(std::move(*c));
  }
  // Bytes left over after the last content day are refused as well.
  if (!r.ok || r.p != r.end) return std::nullopt;
  return d;
}

void record_history_days(HistoryDb& db, const HistoryDays& days, std::string_view run) {
  for (const NamedTraffic& t : days.traffic) {
    // Every row names its key: the recording finds or adds its id.
    LogDay d;
    d.day = t.day;
    d.counted_at = days.counted_at;
    for (const NamedTraffic::Area& a : t.areas) {
      // The index is the size before the row is added, so it points at the row pushed next: 0 for
      // the first area, 1 for the second. Swapping the two lines would tie each name to the wrong
      // row.
      d.new_areas.push_back(NewKey{d.areas.size(), a.name, 0});
      d.areas.push_back(AreaDay{0, a.msgs, a.dupes});
    }
    for (const NamedTraffic::Node& n : t.nodes) {
      d.new_nodes.push_back(NewKey{d.nodes.size(), n.address, 0});
      d.nodes.push_back(NodeDay{0, n.received, n.dupes, n.sent});
    }
    record_log_day(db, d, traffic_run(run, t.day));
  }
  for (const ContentDay& c : days.content) {
    ContentDay dated = c;
    // A content day keeps its own time of counting; only one without takes that of the whole set.
    if (dated.counted_at.empty()) dated.counted_at = days.counted_at;
    record_content_day(db, dated, content_run(run, c.day));
  }
}

TransactionalChange history_days_change(HistoryDb& db, HistoryDays days) {
  // Filled in before the encoding, so that a redo records the same time as the first attempt.
  if (days.counted_at.empty()) days.counted_at = utc_timestamp();
  TransactionalChange change;
  change.kind = kDaysChangeKind;
  change.target = db.path();
  change.identity = new_run_identity();
  change.redo = encode_history_days(days);
  // Moved only after the encoding has read the days. The shared copy lives as long as the prepare
  // step does, while `db` is held by reference and must outlive the change.
  auto kept = std::make_shared<const HistoryDays>(std::move(days));
  change.prepare = [&db, kept, run = change.identity] { record_history_days(db, *kept, run); };
  change.commit = [&db] { db.commit(); };
  change.abandon = [&db] { db.close(); };
  return change;
}

void redo_history_days(const std::string& target, const std::string& run, std::string_view redo) {
  if (!path_exists(target)) return;
  const std::optional<HistoryDays> days = decode_history_days(redo);
  if (!days) throw Failure("cannot read", redo_file_name(target), "damaged");
  HistoryDb db(target, HistoryDb::Mode::write);
  // The commit may have gone through before the redo; recording again would then repeat a run the
  // history already holds.
  if (holds_days(db, *days, run)) return;
  record_history_days(db, *days, run);
  db.commit();
}

}  // namespace kelvaron
