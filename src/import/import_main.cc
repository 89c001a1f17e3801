#include "import/import_main.h"

#include <algorithm>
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
#include "import/hpt.h"
#include "import/sbbsecho.h"
#include "import/state.h"
#include "ingest/dates.h"
#include "history/days.h"
#include "history/recording.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/text.h"
#include "platform/files.h"
#include "platform/journal.h"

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
    "crashmail (CrashMail's prefs) or list (NAME TYPE PATH per line). Their\n"
    "options besides those below: --address ADDRESS and --link ADDRESS, the\n"
    "node's own addresses and its links (repeatable); --backfill, on a first\n"
    "import, gives the history the earlier days the bases hold.\n"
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
  std::string areas_out = kDefaultAreasOut;
  GroupLetters groups;
};

struct UsageError {
  std::string text;
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{"option " + a + " needs a value"};
      return args[++i];
    };
    if (a == "--config") {
      o.config = value();
    } else if (a == "--day") {
      o.day = value();
    } else if (a == "--first") {
      if (value() != "all") throw UsageError{"--first takes only \"all\""};
      o.first_all = true;
    } else if (a == "--areas-out") {
      o.areas_out = value();
    } else if (a == "--group") {
      const std::string& g = value();
      const std::size_t eq = g.rfind('=');
      const char letter = eq != std::string::npos && eq + 2 == g.size() ? g[eq + 1] : '\0';
      const char up = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
      if (eq == 0 || up < 'A' || up > 'Z') throw UsageError{"--group takes NAME=LETTER, a letter A to Z"};
      o.groups[g.substr(0, eq)] = up;
    } else if (a.starts_with("-") && a != "-") {
      throw UsageError{"unknown option '" + a + "'"};
    } else {
      positional.push_back(a);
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


// The tosser's rows handed to `sink`, those of `pseudo` areas left out (hpt
// only); with `with_areas`, its areas as well. The Reading keeps the texts
// its areas point into.
Reading read_tosser(const Options& o, const std::set<std::string>& pseudo, bool with_areas, const RowSink& sink) {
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
    hand_over(r.rows, sink);
    r.rows.clear();
    return r;
  }
  // hpt: a hub's file of hundreds of thousands of links is read in pieces.
  if (pseudo.empty()) return read_hpt_file(o.file, with_areas, sink);
  bool skip = false;
  return read_hpt_file(o.file, with_areas, [&](std::span<const RowView> rows) {
    // The rows of the areas kept go on, a run at a time.
    std::size_t from = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (!rows[i].new_area) continue;
      const bool pseudo_area = pseudo.count(ascii_upper(std::string(rows[i].area))) != 0;
      if (pseudo_area == skip) continue;
      if (!skip && i > from) sink(rows.subspan(from, i - from));
      skip = pseudo_area;
      from = i;
    }
    if (!skip && rows.size() > from) sink(rows.subspan(from));
  });
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

// A stored day YYMMDD as YYYY-MM-DD (the year through the century window);
// as it stands when it is no such day.
std::string date_text(const std::string& yymmdd) {
  const std::optional<int> year = full_year(yymmdd);
  if (!year || yymmdd.size() != 6) return yymmdd;
  return std::to_string(*year) + "-" + yymmdd.substr(2, 2) + "-" + yymmdd.substr(4, 2);
}

// What the tosser's configuration gives the import, in the new state's head.
struct TosserConfig {
  StateHead head;
  std::optional<FidoConfig> parsed;  // hpt's fidoconfig, when it had to be read
  bool areas_current = false;        // the area file written last holds the areas
};

// hpt's fidoconfig is parsed again only when its files or the group letters
// changed, or when the area file written from it is not there as it was
// left; otherwise the last state says what it gives.
TosserConfig tosser_config(const Options& o, const std::string& file, const ImportState* before) {
  TosserConfig c{state_head(o.tosser, file), std::nullopt, false};
  if (o.tosser != "hpt" || !o.config) return c;
  if (before != nullptr && !before->head.config_files.empty() && before->head.config_files[0] == *o.config &&
      fidoconfig_digest(before->head.config_files, o.groups) == before->head.config &&
      area_file_holds(before->head.areas, o.areas_out)) {
    c.head = before->head;
    c.areas_current = true;
    return c;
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
std::optional<FileChange> area_file_change(const Options& o, const Reading& now, TosserConfig& config,
                                           const ImportState* before) {
  const std::span<const TosserArea> tosser_areas =
      config.parsed ? std::span<const TosserArea>(config.parsed->areas) : std::span<const TosserArea>(now.areas);
  const std::vector<std::string>& pseudo = config.head.pseudo;  // sorted
  std::set<std::string> unmapped;
  AreaLetters areas;
  areas.reserve(tosser_areas.size());
  for (const TosserArea& a : tosser_areas) {
    if (!pseudo.empty() && std::binary_search(pseudo.begin(), pseudo.end(), ascii_upper(std::string(a.tag)))) continue;
    areas.emplace_back(a.tag, group_letter_of(a.group, o.groups, unmapped));
  }
  config.head.unmapped.assign(unmapped.begin(), unmapped.end());
  config.head.areas = area_file_digest(areas) + " " + o.areas_out;
  if (before != nullptr && before->head.areas == config.head.areas && area_file_holds(config.head.areas, o.areas_out)) {
    return std::nullopt;
  }
  FileChange change{o.areas_out, std::nullopt, std::nullopt};
  change.produce = [areas = std::move(areas)](const PieceSink& sink) { area_file_pieces(areas, sink); };
  return change;
}

int run_import(const Options& o, const Clock& clock) {
  const std::optional<CivilDate> day = day_named(o.day, clock.today());
  if (!day) throw UsageError{"--day takes today, yesterday or YYYY-MM-DD"};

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

  // The tosser's rows, counted as they come.
  DayCount count(before ? &*before : nullptr);
  Reading now = read_tosser(o, pseudo, !config.areas_current && !config.parsed,
                            [&count](std::span<const RowView> rows) { count.add(rows); });
  std::vector<FileChange> changes;
  if (!config.areas_current) {
    if (std::optional<FileChange> areas = area_file_change(o, now, config, before ? &*before : nullptr)) {
      changes.push_back(std::move(*areas));
    }
  }
  // Said once the import is done, so that a failure stays one line.
  struct Warnings {
    const std::vector<std::string>& groups;
    ~Warnings() {
      if (std::uncaught_exceptions() > 0) return;
      for (const std::string& g : groups) {
        std::fprintf(stderr,
                     "kelvaron-import: warning: group %s has no letter: its areas get \"?\" (give one with --group "
                     "%s=LETTER)\n",
                     g.c_str(), g.c_str());
      }
    }
  } warnings{head.unmapped};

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
  const ReadResult pending = read_file(kSummaryLog);
  if (pending.status == ReadStatus::unreadable) {
    throw Failure("cannot read summary log", kSummaryLog, pending.reason, pending.error);
  }
  if (pending.status == ReadStatus::ok) {
    const std::optional<PendingLog> log = read_pending_log(pending.bytes);
    if (!log) throw Failure("summary.log has no date line: count or remove it first");
    if (log->day != stored_date(*day)) {
      throw Failure("summary.log of " + date_text(log->day) + " not counted yet: run kelvaron first");
    }
    DayFigures merged = log->figures;
    add_figures(merged, figures);
    figures = std::move(merged);
  }
  FileChange log{kSummaryLog, std::nullopt, std::nullopt};
  log.produce = [&](const PieceSink& sink) { summary_log_pieces(*day, figures, o.tosser, sink); };
  changes.push_back(std::move(log));
  commit_changes(changes);
  std::printf("summary.log of %s: %zu areas, %zu nodes\n", date_text(stored_date(*day)).c_str(), figures.areas.size(),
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
  return run_reporting_failures("kelvaron-import", [&] {
    try {
      for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
          std::fputs(kHelp, stdout);
          return std::fflush(stdout) == 0 ? kImportDone : kImportFailed;
        }
        if (a == "--version") {
          std::fputs("kelvaron-import (Kelvaron) 1.00\n", stdout);
          return std::fflush(stdout) == 0 ? kImportDone : kImportFailed;
        }
      }
      if (!args.empty() && args[0] == "bases") return bases_import_main(args, clock);
      const int code = run_import(parse(args), clock);
      std::fflush(stdout);
      return code;
    } catch (const UsageError& e) {
      std::fprintf(stderr, "kelvaron-import: %s\nTry 'kelvaron-import --help' for more information.\n",
                   e.text.c_str());
      return kImportUsage;
    }
  });
}

}  // namespace kelvaron
