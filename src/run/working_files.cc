#include "run/working_files.h"

#include <array>
#include <cstdio>

#include "platform/failure.h"
#include "platform/files.h"
#include "run/run_state.h"

namespace kelvaron {

namespace {

constexpr std::array<const char*, 7> kJours = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> kMois = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Reads a statistics file from disk into the run's view, without creating it.
template <class File>
void load_stats(StagedStats<File>& st, const char* name, std::size_t record_size) {
  if (st.loaded) return;
  ReadResult r = read_file(name);
  if (r.status == ReadStatus::unreadable) throw Failure("cannot open statistics file", name, r.reason);
  if (r.status == ReadStatus::ok) {
    if (r.bytes.size() % record_size != 0) {
      throw Failure("damaged statistics file", name,
                    "size " + std::to_string(r.bytes.size()) + " is not a multiple of " +
                        std::to_string(record_size) + " bytes");
    }
    // The file is kept for reading and writing: one that may not be written
    // is refused, never replaced.
    std::string reason;
    if (!writable(name, reason)) throw Failure("cannot open statistics file", name, reason);
    st.file = File::decode(r.bytes);
    st.exists = true;
    st.existed_on_disk = true;
    st.disk = ContentIdentity::of(r.bytes);
  } else {
    st.exists = false;
    st.existed_on_disk = false;
  }
  st.loaded = true;
}

template <class File>
void create_if_missing(StagedStats<File>& st) {
  if (!st.exists) {
    st.file = File();
    st.exists = true;
  }
}

template <class File>
void purge_stats(StagedStats<File>& st, const char* name) {
  if (!st.loaded) {
    st.existed_on_disk = path_exists(name);
    st.disk = ContentIdentity{~std::uint64_t{0}, 0};  // unknown: never equal to a new image
    st.loaded = true;
  }
  st.file = File();
  st.exists = false;
}

}  // namespace

ContentIdentity ContentIdentity::of(std::string_view bytes) {
  // FNV-1a, 64 bits.
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return ContentIdentity{bytes.size(), h};
}

bool SUMMARY_PRESENT(RunState& s) {
  close_summary(s);
  s.summary_unreadable_reason.clear();
  ReadResult r = read_file(kSummaryName);
  if (r.status != ReadStatus::ok) {
    if (r.status == ReadStatus::unreadable) s.summary_unreadable_reason = r.reason;
    return false;
  }
  s.summary_text = std::move(r.bytes);
  s.summary_identity = ContentIdentity::of(s.summary_text);
  s.summary = LineReader(s.summary_text);
  s.summary_open = true;
  return true;
}

const std::string& summary_unreadable(const RunState& s) { return s.summary_unreadable_reason; }

std::string placeholder_line(const CivilDate& d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "----------  %s %2d %s %02d", kJours[static_cast<std::size_t>(d.weekday % 7)],
                d.day % 100, kMois[static_cast<std::size_t>((d.month + 11) % 12)], d.year % 100);
  return buf;
}

void SUMMARY_BIDON(RunState& s) {
  close_summary(s);
  s.summary_text = placeholder_line(s.clock.today()) + "\r\n";
  s.summary = LineReader(s.summary_text);
  s.summary_open = true;
  s.BIDON = true;
}

void SUPPRIME_SUMMARY(RunState& s) {
  close_summary(s);
  s.BIDON = false;
}

void close_summary(RunState& s) {
  s.summary_open = false;
  s.summary = LineReader();
  s.summary_text.clear();
  s.summary_text.shrink_to_fit();
}

void OPEN_FICHIERS(RunState& s) {
  load_stats(s.confs, kConfsName, CONF_REC::kSize);
  load_stats(s.nodes, kNodesName, NODE_REC::kSize);
  create_if_missing(s.confs);
  create_if_missing(s.nodes);
  s.stats_open = true;
}

void FERME(RunState& s) { s.stats_open = false; }

void PURGE(RunState& s) {
  purge_stats(s.confs, kConfsName);
  purge_stats(s.nodes, kNodesName);
}

}  // namespace kelvaron
