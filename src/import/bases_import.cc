#include "import/bases_import.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <system_error>

#include "import/area_groups.h"
#include "import/bases_count.h"
#include "import/bases_state.h"
#include "import/day_log.h"
#include "import/import_checks.h"
#include "import/import_main.h"
#include "import/state.h"
#include "history/content_recording.h"
#include "history/database.h"
#include "history/day_rows.h"
#include "history/history_days.h"
#include "history/recording.h"
#include "ingest/dates.h"
#include "platform/command_line.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/huge_pages.h"
#include "platform/journal.h"
#include "platform/parallel.h"

namespace kelvaron {

namespace {

constexpr const char* kSummaryLog = "summary.log";
constexpr int kLockWaitSeconds = 60;

struct Options {
  SetupSource source = SetupSource::list;
  std::string source_name;
  std::string file;
  std::string day = "today";
  bool first_all = false;
  bool backfill = false;
  std::string areas_out = kDefaultAreasOut;
  GroupLetters groups;
  std::vector<std::string> addresses;
  std::vector<std::string> links;
};

Options parse(const std::vector<std::string>& args) {
  Options o;
  std::vector<std::string> positional;
  static constexpr LongOption kOptions[] = {
      {"day", true},   {"first", true},   {"backfill", false}, {"areas-out", true},
      {"group", true}, {"address", true}, {"link", true},
  };
  // The first argument is "bases".
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  using Item = CommandLineItem;
  for (const Item& item : read_command_line(rest, kOptions, false)) {
    const std::string& a = item.text;
    const auto value = [&]() -> const std::string& {
      if (item.kind == Item::Kind::missing_value) throw UsageError{"option " + a + " needs a value"};
      return item.value;
    };
    if (item.kind == Item::Kind::unknown) {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (item.kind == Item::Kind::operand) {
      positional.push_back(a);
    } else if (a == "--day") {
      o.day = value();
    } else if (a == "--first") {
      if (value() != "all") throw UsageError{"--first takes only \"all\""};
      o.first_all = true;
    } else if (a == "--backfill") {
      o.backfill = true;
    } else if (a == "--areas-out") {
      o.areas_out = value();
      if (o.areas_out.empty()) throw UsageError{"--areas-out needs a file name"};
    } else if (a == "--group") {
      const std::optional<std::pair<std::string, char>> g = group_option(value());
      if (!g) throw UsageError{"--group takes NAME=LETTER, a letter A to Z"};
      o.groups[g->first] = g->second;
    } else if (a == "--address" || a == "--link") {
      const std::string& address = value();
      if (!parse_ftn_address(address)) throw UsageError{a + " takes an address ZONE:NET/NODE[.POINT]"};
      (a == "--address" ? o.addresses : o.links).push_back(address);
    }
  }
  if (positional.size() != 2) throw UsageError{"bases takes SOURCE and FILE (fidoconfig, crashmail or list)"};
  o.source_name = positional[0];
  o.file = positional[1];
  if (o.source_name == "fidoconfig" || o.source_name == "hpt") {
    o.source = SetupSource::fidoconfig;
    o.source_name = "fidoconfig";
  } else if (o.source_name == "crashmail") {
    o.source = SetupSource::crashmail;
  } else if (o.source_name == "list") {
    o.source = SetupSource::list;
  } else {
    throw UsageError{"unknown source of areas '" + o.source_name + "' (fidoconfig, crashmail or list)"};
  }
  return o;
}

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

// The area file may not be a file the node, the import or the bases need.
void check_bases_areas_out(const Options& o, const BaseSetup& setup) {
  static constexpr std::string_view kJamFiles[] = {".jhr", ".jdt", ".jdx", ".jlr"};
  static constexpr std::string_view kSquishFiles[] = {".sqd", ".sqi", ".sql"};
  std::vector<std::string> folders;
  std::vector<FileFamily> bases;
  bases.reserve(setup.areas.size());
  for (const BaseArea& a : setup.areas) {
    if (a.kind == BaseKind::msg) folders.push_back(a.path);
    if (a.kind == BaseKind::jam) bases.push_back(FileFamily{a.path, kJamFiles});
    if (a.kind == BaseKind::squish) bases.push_back(FileFamily{a.path, kSquishFiles});
  }
  check_areas_out(o.areas_out, setup.files, folders, bases);
}

// The state of the last import of these bases; nothing before the first.
std::optional<BasesState> state_before(const std::string& source) {
  if (path_exists(kImportStateName)) {
    throw Failure("import state of a statistics file", kImportStateName,
                  "this node directory is counted from a tosser's statistics file (delete it to count from the "
                  "message bases)");
  }
  const ReadResult r = read_file(kBasesStateName);
  if (r.status == ReadStatus::unreadable) throw Failure("cannot read import state", kBasesStateName, r.reason, r.error);
  if (r.status == ReadStatus::missing) return std::nullopt;
  BasesState s = decode_bases_state(r.bytes, kBasesStateName);
  if (s.source != source) {
    throw Failure("import state of other message bases", kBasesStateName,
                  "it holds the bases of " + s.source + " (delete it to start again from " + source + ")");
  }
  return s;
}

// The area file of the echo areas and their groups, unless the one written
// last is there as it was left; the state's AREAS line for it, and whether
// the areas differ from the last state's.
// `unknown_groups` gets the --group names no area has.
std::optional<FileChange> area_file_change(const Options& o, const BaseSetup& setup, const BasesState* before,
                                           std::string& areas_line, bool& areas_changed,
                                           std::set<std::string>& unmapped, std::vector<std::string>& unknown_groups) {
  AreaLetters areas;
  std::set<std::string_view> groups;
  for (const BaseArea& a : setup.areas) {
    if (a.role != BaseRole::echo) continue;
    areas.emplace_back(a.tag, group_letter_of(a.group, o.groups, unmapped));
    groups.insert(a.group);
  }
  for (const auto& [name, letter] : o.groups) {
    if (groups.count(name) == 0) unknown_groups.push_back(name + "=" + letter);
  }
  areas_line = area_file_digest(areas) + " " + o.areas_out;
  // The last state's digest, made by its own hash.
  const bool same = before != nullptr &&
                    before->areas == (before->areas_hash == DigestHash::xxh3
                                          ? areas_line
                                          : area_file_digest(areas, before->areas_hash) + " " + o.areas_out);
  areas_changed = !same;
  if (same && area_file_holds(areas_line, o.areas_out)) return std::nullopt;
  FileChange change{o.areas_out, std::nullopt, std::nullopt};
  change.produce = [areas = std::move(areas)](const PieceSink& sink) { area_file_pieces(areas, sink); };
  return change;
}

// The days before `day` whose traffic the history holds (counted from the
// tosser's logs before the node was counted from its bases).
std::set<int> traffic_days_held(const HistoryDb& db, int day) {
  const std::vector<int> days = days_with_rows(db, KeyKind::areas, day);
  return std::set<int>(days.begin(), days.end());
}

std::string iso_day(int d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d / 10000, d / 100 % 100, d % 100);
  return text;
}

int run_bases_import(const Options& o, const Clock& clock, const BaseReader& reader) {
  const std::optional<CivilDate> day = day_named(o.day, clock.today());
  if (!day) throw UsageError{"--day takes today, yesterday or YYYY-MM-DD"};
  // A summary log's date has two digits of the year, read in a century
  // window: other days would come back as days of another century.
  if (const std::optional<std::string> outside = day_outside_the_log(*day, o.day)) throw UsageError{*outside};

  const DirLock lock(".", kLockWaitSeconds);
  const RedoHandlers handlers = database_redo_handlers();
  roll_forward_journal(handlers);
  for (const std::string& target : {std::string(kSummaryLog), std::string(kBasesStateName), o.areas_out}) {
    remove_file(temporary_name(resolve_links(target)));
  }

  const std::string source = o.source_name + " " + absolute_path(o.file);
  // The last import's state (a hub's is 20 MB) is read beside the
  // configuration; its failure, if any, comes where it always came.
  // So are its bases made ready to be looked up by kind and path.
  std::optional<BasesState> before;
  std::optional<KnownBases> known;
  Background state_read([&before, &known, &source] {
    before = state_before(source);
    if (before) known.emplace(*before);
  });
  BaseSetup setup = read_base_setup(o.source, o.file);
  check_bases_areas_out(o, setup);
  // Areas whose names the log cannot carry are left out, said once done.
  std::vector<std::string> uncarried;
  std::erase_if(setup.areas, [&uncarried](const BaseArea& a) {
    if (!log_cannot_carry(a.tag)) return false;
    if (std::find(uncarried.begin(), uncarried.end(), a.tag) == uncarried.end()) uncarried.push_back(a.tag);
    return true;
  });
  NodeAddresses node{setup.own, setup.links, {}};
  for (const std::string& a : o.addresses) node.own.push_back(*parse_ftn_address(a));
  for (const std::string& a : o.links) node.links.push_back(*parse_ftn_address(a));
  if (node.own.empty()) {
    throw Failure("no address of the node", o.file, "it names none (give it with --address ZONE:NET/NODE)");
  }
  state_read.wait();
  // With a history, the day's content goes into it with the files: it is
  // opened (and its write lock taken) before anything is read.
  std::unique_ptr<HistoryDb> history;
  if (path_exists(kHistoryName)) history = std::make_unique<HistoryDb>(kHistoryName, HistoryDb::Mode::write);

  if (o.backfill && before) {
    throw Failure("cannot count the earlier days", kBasesStateName,
                  "the bases were imported before (--backfill is for the first import)");
  }
  if (o.backfill && !history) {
    throw Failure("cannot count the earlier days", kHistoryName, "there is no history (kelvaron-history init makes one)");
  }
  const int day_number = day->year * 10000 + day->month * 100 + day->day;
  // The messages' content only where a history keeps it.
  const CountRules rules{o.first_all, o.backfill ? day_number : 0, day_number, history != nullptr};
  // The area file's digest and check (a walk over every area) are made on
  // another core while the bases are read; both only read the setup.
  std::optional<FileChange> area_file;
  std::string areas_line;
  std::set<std::string> unmapped;
  std::vector<std::string> unknown_groups;
  bool areas_changed = true;
  Background area_file_made([&] {
    area_file = area_file_change(o, setup, before ? &*before : nullptr, areas_line, areas_changed, unmapped,
                                 unknown_groups);
  });
  BasesCount count = count_bases(setup, node, before, reader, rules, known ? &*known : nullptr);
  count.state.source = source;
  // The day's content is recorded from here on, beside the files' work.
  std::vector<TransactionalChange> transactions;
  if (history && !o.backfill && !count.day.posted.empty()) {
    transactions.push_back(content_day_change(*history, ContentDay{day_number, "", std::move(count.day.posted)}));
  }
  area_file_made.wait();
  count.state.areas = std::move(areas_line);

  std::vector<FileChange> changes;
  const bool area_file_written = area_file.has_value();
  if (area_file) changes.push_back(std::move(*area_file));
  const std::vector<std::string> unmapped_groups(unmapped.begin(), unmapped.end());
  const ImportWarnings warnings(uncarried, unmapped_groups, unknown_groups, areas_changed);

  // A hub's states are a hundred thousand bases each, millions of small
  // pieces of memory: the last one and, once written, the new one are let go
  // on another core while the new one is written and committed; so are the
  // areas, unless the area file is written (it is made of their names). The
  // pages freed go back to the system there too, not in the process's end.
  const bool imported_before = before.has_value();
  auto areas_held = std::make_shared<std::optional<BaseSetup>>();
  if (!area_file_written) areas_held->emplace(std::move(setup));
  Background letting_go([held = std::make_shared<std::optional<BasesState>>(std::move(before)),
                         index = std::make_shared<std::optional<KnownBases>>(std::move(known)),
                         held_setup = std::move(areas_held)]() mutable {
    index.reset();
    held.reset();
    held_setup.reset();
    return_freed_memory();
  });
  // The bases' lines of the state were written as they were read: the
  // commit writes them between its first lines and its end.
  const std::string state_head = bases_state_head(count.state);
  const std::string state_end = bases_state_end(state_head, count.state_lines);
  Background letting_go_state(
      [held = std::make_shared<BasesState>(std::move(count.state))]() mutable {
        held.reset();
        return_freed_memory();
      });
  FileChange state_file{kBasesStateName, std::nullopt, std::nullopt};
  state_file.produce = [&state_head, &count, &state_end](const PieceSink& sink) {
    sink(state_head);
    sink(count.state_lines);
    sink(state_end);
  };
  changes.push_back(std::move(state_file));

  // The history's part: the content of the day's messages, and with a
  // backfill the earlier days, in one change.
  std::string backfilled;  // said once committed
  const auto commit = [&] {
    commit_changes(changes, transactions, handlers);
    if (!backfilled.empty()) std::printf("%s\n", backfilled.c_str());
  };
  if (history && o.backfill) {
    // A day the history holds already keeps its traffic as it was.
    const std::set<int> held = traffic_days_held(*history, day_number);
    std::size_t kept = 0;
    HistoryDays days;
    for (auto& [earlier_day, counted] : count.earlier) {
      if (!counted.posted.empty()) days.content.push_back(ContentDay{earlier_day, "", std::move(counted.posted)});
      if (held.count(earlier_day) != 0) {
        ++kept;
        continue;
      }
      NamedTraffic& t = days.traffic.emplace_back();
      t.day = earlier_day;
      for (const DayArea& a : counted.figures.areas) t.areas.push_back(NamedTraffic::Area{a.name, a.msgs, a.dupes});
      for (const DayNode& n : counted.figures.nodes) {
        t.nodes.push_back(NamedTraffic::Node{n.address, n.received, n.dupes, n.sent});
      }
    }
    if (!count.day.posted.empty()) days.content.push_back(ContentDay{day_number, "", std::move(count.day.posted)});
    if (!days.traffic.empty()) {
      const std::size_t n = days.traffic.size();
      backfilled = "history: " + std::to_string(n) + (n == 1 ? " earlier day" : " earlier days") + " of traffic, " +
                   iso_day(days.traffic.front().day) + " to " + iso_day(days.traffic.back().day);
    }
    if (kept != 0) {
      backfilled += (backfilled.empty() ? "history: " : "; ") + std::to_string(kept) +
                    (kept == 1 ? " earlier day it held already keeps its traffic" : " earlier days it held already keep their traffic");
    }
    if (!days.traffic.empty() || !days.content.empty()) {
      transactions.push_back(history_days_change(*history, std::move(days)));
    }
  }

  if (!imported_before && !o.first_all && !o.backfill) {
    commit_changes(changes);
    std::printf("first import: where the bases of %s stand is recorded; no summary.log written (--first all counts "
                "what they hold as that day)\n",
                o.file.c_str());
    return kImportDone;
  }
  DayFigures figures = std::move(count.day.figures);
  if (figures.empty()) {
    commit();
    std::printf("no traffic since the last import: no summary.log written\n");
    return kImportDone;
  }

  // A log that kelvaron has not counted yet: of the same day it takes the
  // new counts as well; of another day it must be counted first.
  add_pending_log(*day, figures);
  FileChange log{kSummaryLog, std::nullopt, std::nullopt};
  log.produce = [&](const PieceSink& sink) { summary_log_pieces(*day, figures, "message bases'", sink); };
  changes.push_back(std::move(log));
  commit();
  std::printf("summary.log of %s: %zu areas, %zu nodes\n", stored_date_text(stored_date(*day)).c_str(), figures.areas.size(),
              figures.nodes.size());
  return kImportDone;
}

}  // namespace

int bases_import_main(const std::vector<std::string>& args, const Clock& clock, const BaseReader& reader) {
  return run_tool_command("kelvaron-import", kImportUsage, [&] {
    const int code = run_bases_import(parse(args), clock, reader);
    std::fflush(stdout);
    return code;
  });
}

}  // namespace kelvaron
