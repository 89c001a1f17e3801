#include "import/import_main.h"

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "import/area_groups.h"
#include "import/bases_import.h"
#include "import/bases_state.h"
#include "import/crashmail.h"
#include "import/day_log.h"
#include "import/import_checks.h"
#include "import/hpt.h"
#include "import/sbbsecho.h"
#include "import/state.h"
#include "ingest/dates.h"
#include "history/days.h"
#include "history/database.h"
#include "history/recording.h"
#include "platform/command_line.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "store/stat_file.h"

namespace kelvaron {

namespace {

constexpr const char* kSummaryLog = "summary.log";
constexpr int kLockWaitSeconds = 60;

constexpr const char* kHelp =
    "Usage: kelvaron-import TOSSER STATSFILE [OPTION]...\n"
    "  or:  kelvaron-import bases SOURCE FILE [OPTION]...\n"
    "Write the growth of a tosser's statistics since the last import as the\n"
    "summary.log that kelvaron counts, in the current directory (the node\n"
    "directory). Run it just before kelvaron.\n"
    "\n"
    "TOSSER is one of:\n"
    "  hpt        STATSFILE is hpt's advStatisticsFile\n"
    "  crashmail  STATSFILE is CrashMail's STATSFILE (\"CST3\")\n"
    "  sbbsecho   STATSFILE is SBBSecho's echostats.ini (areas only)\n"
    "\n"
    "With \"bases\", the day is counted from the tosser's JAM, Squish and *.MSG\n"
    "bases instead; SOURCE says what FILE is: fidoconfig (hpt's configuration),\n"
    "crashmail (CrashMail's prefs) or list (NAME TYPE PATH per line). It takes\n"
    "--day, --first, --areas-out and --group below (not --config or\n"
    "--restarted), and --address ADDRESS and --link ADDRESS, the node's own\n"
    "addresses and its links (repeatable); --backfill, on a first import, gives\n"
    "the history the earlier days the bases hold.\n"
    "\n"
    "      --config FILE        the tosser's configuration: fidoconfig for hpt\n"
    "                           (groups, bad, dupe and netmail areas), the\n"
    "                           CrashMail prefs file (netmail areas)\n"
    "      --day DAY            the day the log is of: today (the default),\n"
    "                           yesterday or YYYY-MM-DD\n"
    "      --first all          with no state yet, count everything the file\n"
    "                           holds as that day (else the first import only\n"
    "                           records the counters)\n"
    "      --areas-out FILE     the area file written with the tosser's areas\n"
    "                           and groups (default kelvaron-areas.dat)\n"
    "      --group NAME=LETTER  the letter of a group name (repeatable)\n"
    "      --restarted          the tosser's counters started again: count\n"
    "                           every counter from zero\n"
    "  -h, --help               show this help and exit\n"
    "      --version            show the version and exit\n"
    "\n"
    "The counters seen last are kept in kelvaron-import.state. The log, the\n"
    "state and the area file change together or not at all.\n"
    "\n"
    "Exit status: 0 done, 1 a failure (one line on standard error, nothing\n"
    "changed), 2 a usage error.\n";

struct Options {
  std::string tosser;
  std::string file;
  std::optional<std::string> config;
  std::string day = "today";
  bool first_all = false;
  bool restarted = false;
  std::string areas_out = kDefaultAreasOut;
  GroupLetters groups;
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  static constexpr LongOption kOptions[] = {
      {"config", true}, {"day", true}, {"first", true}, {"areas-out", true}, {"restarted", false}, {"group", true},
  };
  using Item = CommandLineItem;
  for (const Item& item : read_command_line(args, kOptions, false)) {
    const std::string& a = item.text;
    const auto value = [&]() -> const std::string& {
      if (item.kind == Item::Kind::missing_value) throw UsageError{"option " + a + " needs a value"};
      return item.value;
    };
    if (item.kind == Item::Kind::unknown) {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (item.kind == Item::Kind::operand) {
      positional.push_back(a);
    } else if (a == "--config") {
      o.config = value();
    } else if (a == "--day") {
      o.day = value();
    } else if (a == "--first") {
      if (value() != "all") throw UsageError{"--first takes only \"all\""};
      o.first_all = true;
    } else if (a == "--areas-out") {
      o.areas_out = value();
      if (o.areas_out.empty()) throw UsageError{"--areas-out needs a file name"};
    } else if (a == "--restarted") {
      o.restarted = true;
    } else if (a == "--group") {
      const std::optional<std::pair<std::string, char>> g = group_option(value());
      if (!g) throw UsageError{"--group takes NAME=LETTER, a letter A to Z"};
      o.groups[g->first] = g->second;
    }
  }
  if (positional.size() != 2) throw UsageError{"give TOSSER and STATSFILE"};
  o.tosser = positional[0];
  o.file = positional[1];
  if (o.tosser != "hpt" && o.tosser != "crashmail" && o.tosser != "sbbsecho") {
    throw UsageError{"unknown tosser '" + o.tosser + "' (hpt, crashmail or sbbsecho)"};
  }
  if (o.tosser == "sbbsecho" && o.config) throw UsageError{"sbbsecho takes no --config"};
  return o;
}


// What the import leaves out of the tosser's rows: the pseudo-areas (hpt's
// configuration names them), and the areas the log cannot carry, which are
// said once each. Their rows are not seen: the state keeps what it had.
class LeftOut {
 public:
  explicit LeftOut(const std::set<std::string>& pseudo) : pseudo_(pseudo) {}

  bool area(std::string_view tag) {
    if (log_cannot_carry(tag)) {
      if (said_.insert(std::string(tag)).second) uncarried_.emplace_back(tag);
      return true;
    }
    return !pseudo_.empty() && pseudo_.count(ascii_upper(std::string(tag))) != 0;
  }
  // The areas left out because the log cannot carry them, in the file's order.
  const std::vector<std::string>& uncarried() const { return uncarried_; }

 private:
  const std::set<std::string>& pseudo_;
  std::set<std::string> said_;
  std::vector<std::string> uncarried_;
};

// The tosser's rows handed to `sink`, those `left_out` takes left out; the
// file's start told to `on_start` before them; with `with_areas`, its areas
// as well. `areas_seen` counts the rows with an area the file holds. The
// Reading keeps the texts its areas point into.
Reading read_tosser(const Options& o, LeftOut& left_out, bool with_areas, const RowSink& sink,
                    const StartSink& on_start, std::size_t& areas_seen) {
  if (o.tosser == "crashmail" || o.tosser == "sbbsecho") {
    std::string bytes = read_file_or_fail(o.file, "cannot read statistics file");
    Reading r;
    if (o.tosser == "crashmail") {
      const std::set<std::string> netmail =
          o.config ? read_crashmail_netmail_areas(*o.config) : std::set<std::string>{};
      r = read_crashmail_statistics(std::move(bytes), o.file, netmail);
    } else {
      r = read_sbbsecho_statistics(std::move(bytes), o.file);
    }
    on_start(r.start);
    // CrashMail's node rows have no area.
    const bool node_rows = o.tosser == "crashmail";
    std::erase_if(r.rows, [&](const CounterRow& row) {
      if (node_rows && row.area.empty()) return false;
      ++areas_seen;
      return left_out.area(row.area);
    });
    hand_over(r.rows, sink);
    r.rows.clear();
    return r;
  }
  // hpt: a hub's file of hundreds of thousands of links is read in pieces;
  // the rows of the areas kept go on, a run at a time.
  bool skip = false;
  return read_hpt_file(
      o.file, with_areas,
      [&](std::span<const RowView> rows) {
        std::size_t from = 0;
        for (std::size_t i = 0; i < rows.size(); ++i) {
          if (!rows[i].new_area) continue;
          ++areas_seen;
          const bool out = left_out.area(rows[i].area);
          if (out == skip) continue;
          if (!skip && i > from) sink(rows.subspan(from, i - from));
          skip = out;
          from = i;
        }
        if (!skip && rows.size() > from) sink(rows.subspan(from));
      },
      on_start);
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

// What the tosser's configuration gives the import, in the new state's head.
struct TosserConfig {
  StateHead head;
  std::optional<FidoConfig> parsed;  // hpt's fidoconfig, when it had to be read
  bool areas_current = false;        // the area file written last holds the areas
  // The configuration is the one the last state recorded under the earlier
  // hash: read again only to make its digests anew, nothing changed.
  bool same_as_before = false;
  bool areas_changed = false;  // the areas or their groups differ from the last state's
};

// hpt's fidoconfig is parsed again only when its files or the group letters
// changed, or when the area file written from it is not there as it was
// left; otherwise the last state says what it gives. A state whose digests
// the earlier hash made has it parsed once more, for digests of the current
// one.
TosserConfig tosser_config(const Options& o, const std::string& file, const ImportState* before) {
  TosserConfig c{state_head(o.tosser, file), std::nullopt, false, false, false};
  if (o.tosser != "hpt" || !o.config) return c;
  if (before != nullptr && !before->head.config_files.empty() && before->head.config_files[0] == *o.config &&
      fidoconfig_digest(before->head.config_files, o.groups, before->digests) == before->head.config &&
      area_file_holds(before->head.areas, o.areas_out)) {
    if (before->digests == DigestHash::xxh3) {
      c.head = before->head;
      c.areas_current = true;
      return c;
    }
    c.same_as_before = true;
  }
  c.parsed = read_fidoconfig(*o.config);
  c.head.config = fidoconfig_digest(*c.parsed, o.groups);
  c.head.config_files = c.parsed->files;
  c.head.pseudo.assign(c.parsed->pseudo.begin(), c.parsed->pseudo.end());
  return c;
}

// The areas and their groups (a configuration lists every echo area, traffic
// or not, the tosser's file only those it counts), written into the head;
// the area file's change when its content changed (a hub's is large).
// `unknown_groups` gets the --group names no area has.
std::optional<FileChange> area_file_change(const Options& o, const Reading& now, TosserConfig& config,
                                           const ImportState* before, std::vector<std::string>& unknown_groups) {
  const std::span<const TosserArea> tosser_areas =
      config.parsed ? std::span<const TosserArea>(config.parsed->areas) : std::span<const TosserArea>(now.areas);
  const std::vector<std::string>& pseudo = config.head.pseudo;  // sorted
  std::set<std::string> unmapped;
  AreaLetters areas;
  areas.reserve(tosser_areas.size());
  std::set<std::string_view> groups;
  for (const TosserArea& a : tosser_areas) {
    if (log_cannot_carry(a.tag)) continue;
    if (!pseudo.empty() && std::binary_search(pseudo.begin(), pseudo.end(), ascii_upper(std::string(a.tag)))) continue;
    if (!o.groups.empty()) groups.insert(a.group);
    areas.emplace_back(a.tag, group_letter_of(a.group, o.groups, unmapped));
  }
  for (const auto& [name, letter] : o.groups) {
    if (groups.count(name) == 0) unknown_groups.push_back(name + "=" + letter);
  }
  config.head.unmapped.assign(unmapped.begin(), unmapped.end());
  config.head.areas = area_file_digest(areas) + " " + o.areas_out;
  // The last state's digest, made by its own hash.
  const std::string areas_then =
      before == nullptr || before->digests == DigestHash::xxh3
          ? config.head.areas
          : area_file_digest(areas, before->digests) + " " + o.areas_out;
  config.areas_changed = before == nullptr || before->head.areas != areas_then;
  if (!config.areas_changed && area_file_holds(config.head.areas, o.areas_out)) return std::nullopt;
  FileChange change{o.areas_out, std::nullopt, std::nullopt};
  change.produce = [areas = std::move(areas)](const PieceSink& sink) { area_file_pieces(areas, sink); };
  return change;
}

// The day a time of the tosser's (seconds since 1970) falls on, local time,
// as YYYY-MM-DD.
std::string local_day(std::uint64_t seconds) {
  const auto t = static_cast<std::time_t>(std::min<std::uint64_t>(seconds, std::uint64_t{1} << 40));
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return "an unknown day";
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

// True when the rows of `state` count into some area.
bool has_areas(const ImportState& state) {
  StateRows rows(state);
  for (StateRow row; rows.next_without_node(row);) {
    if (!row.area.empty()) return true;
  }
  return false;
}

int run_import(const Options& o, const Clock& clock) {
  const std::optional<CivilDate> day = day_named(o.day, clock.today());
  if (!day) throw UsageError{"--day takes today, yesterday or YYYY-MM-DD"};
  // A summary log's date has two digits of the year, read in a century
  // window: other days would come back as days of another century.
  if (const std::optional<std::string> outside = day_outside_the_log(*day, o.day)) throw UsageError{*outside};
  std::vector<std::string> read = {o.file};
  if (o.config) read.push_back(*o.config);
  check_areas_out(o.areas_out, read);

  const DirLock lock(".", kLockWaitSeconds);
  roll_forward_journal(database_redo_handlers());
  for (const std::string& target : {std::string(kSummaryLog), std::string(kImportStateName), o.areas_out}) {
    remove_file(temporary_name(resolve_links(target)));
  }

  const std::string file = absolute_path(o.file);
  if (path_exists(kBasesStateName)) {
    throw Failure("import state of message bases", kBasesStateName,
                  "this node directory is counted from the tosser's message bases (delete it to count from a "
                  "statistics file)");
  }

  // The state of the last import, which must be of this tosser and file.
  std::optional<ImportState> before;
  ReadResult state_file = read_file(kImportStateName);
  if (state_file.status == ReadStatus::unreadable) {
    throw Failure("cannot read import state", kImportStateName, state_file.reason, state_file.error);
  }
  if (state_file.status == ReadStatus::ok) {
    before = decode_state(std::move(state_file.bytes), kImportStateName);
    if (before->head.tosser != o.tosser || before->head.file != file) {
      throw Failure("import state of another statistics file", kImportStateName,
                    "it holds the counters of " + before->head.tosser + " " + before->head.file +
                        " (delete it to start again from " + o.tosser + " " + file + ")");
    }
  }

  TosserConfig config = tosser_config(o, file, before ? &*before : nullptr);
  StateHead& head = config.head;
  const std::set<std::string> pseudo(head.pseudo.begin(), head.pseudo.end());
  LeftOut left_out(pseudo);

  // The tosser's rows, counted as they come; from zero when the file shows
  // that the tosser started counting again since the last import (or the
  // sysop says so).
  DayCount count(before ? &*before : nullptr, o.file);
  std::optional<std::string> restart_line;
  const auto on_start = [&](const CountingStart& start) {
    const std::uint64_t kept = before ? before->head.counting_start : 0;
    // A file begun again that has no start of its own yet shows it too: the
    // starts the last import saw are gone.
    const std::uint64_t started = start.earliest != 0 ? start.earliest : start.begun;
    const bool shown = kept != 0 && (start.earliest > kept || (start.earliest == 0 && start.begun != 0));
    if (before && (shown || o.restarted)) {
      count.count_from_zero();
      restart_line = o.tosser + " statistics started again" +
                     (shown ? " on " + local_day(started) : std::string(" (--restarted)")) + ": counted from zero";
    }
    // A file that shows no start yet keeps the one seen last.
    head.counting_start = start.latest != 0 || restart_line ? start.latest : kept;
  };
  std::size_t areas_seen = 0;
  Reading now = read_tosser(o, left_out, !config.areas_current && !config.parsed,
                            [&count](std::span<const RowView> rows) { count.add(rows); }, on_start, areas_seen);
  // A file cut short where a record ends holds fewer areas, none at worst:
  // the areas it lacks keep their counters in the state; one with no area
  // at all is taken for a file that lost them.
  if (before && !restart_line && areas_seen == 0 && has_areas(*before)) {
    throw Failure("no area in the statistics file", o.file,
                  "the last import counted areas from it (cut short? give --restarted if the tosser started it "
                  "again)");
  }
  std::vector<FileChange> changes;
  std::vector<std::string> unknown_groups;
  // Warnings about the configuration come when it is read anew, not every
  // day it is taken from the state.
  bool configuration_read = config.parsed.has_value() && !config.same_as_before;
  if (!config.areas_current) {
    if (std::optional<FileChange> areas =
            area_file_change(o, now, config, before ? &*before : nullptr, unknown_groups)) {
      changes.push_back(std::move(*areas));
    }
    configuration_read = configuration_read || config.areas_changed;
  }
  const ImportWarnings warnings(left_out.uncarried(), head.unmapped, unknown_groups, configuration_read);

  // The state records the counters as they stand; written in pieces at the
  // commit.
  FileChange state_change{kImportStateName, std::nullopt, std::nullopt};
  state_change.produce = [&](const PieceSink& sink) { count.new_state().pieces(head, sink); };

  if (!before && !o.first_all) {
    changes.push_back(std::move(state_change));
    commit_changes(changes);
    std::printf("first import: the counters of %s are recorded; no summary.log written (--first all counts them as a day)\n",
                o.file.c_str());
    return kImportDone;
  }

  std::vector<std::string> notes;
  DayFigures figures = count.figures(notes);
  if (restart_line) std::printf("%s\n", restart_line->c_str());
  for (const std::string& n : notes) std::printf("%s\n", n.c_str());

  if (figures.areas.empty() && !figures.nodes.empty()) {
    // A log always lists at least one area; node traffic alone waits for the
    // next import, whose area traffic carries it.
    commit_changes(changes);
    std::printf("only node traffic since the last import: it is kept for the next one\n");
    return kImportDone;
  }
  changes.push_back(std::move(state_change));
  if (figures.empty()) {
    commit_changes(changes);
    std::printf("no traffic since the last import: no summary.log written\n");
    return kImportDone;
  }

  // A log that kelvaron has not counted yet: of the same day it takes the
  // new counts as well; of another day it must be counted first.
  add_pending_log(*day, figures);
  FileChange log{kSummaryLog, std::nullopt, std::nullopt};
  log.produce = [&](const PieceSink& sink) { summary_log_pieces(*day, figures, o.tosser, sink); };
  changes.push_back(std::move(log));
  commit_changes(changes);
  std::printf("summary.log of %s: %zu areas, %zu nodes\n", stored_date_text(stored_date(*day)).c_str(), figures.areas.size(),
              figures.nodes.size());
  return kImportDone;
}

}  // namespace

std::optional<CivilDate> day_named(const std::string& text, const CivilDate& today) {
  const long t = days_from_civil(today.year, today.month, today.day);
  if (text == "today") return civil_from_days(t);
  if (text == "yesterday") return civil_from_days(t - 1);
  const std::optional<int> day = parse_iso_day(text);
  if (!day) return std::nullopt;
  return civil_from_days(days_from_civil(*day / 10000, *day / 100 % 100, *day % 100));
}

int import_main(const std::vector<std::string>& args, const Clock& clock) {
  return run_tool_command("kelvaron-import", kImportUsage, [&] {
    if (const std::optional<int> answered =
            answer_help_or_version(args, kHelp, "kelvaron-import (Kelvaron) 1.00\n", kImportDone, kImportFailed)) {
      return *answered;
    }
    if (!args.empty() && args[0] == "bases") return bases_import_main(args, clock);
    const int code = run_import(parse(args), clock);
    std::fflush(stdout);
    return code;
  });
}

}  // namespace kelvaron
