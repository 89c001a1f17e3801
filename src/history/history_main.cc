/*
 * Turns one command line into a Command, checking each option against the command it was given
 * with, and then runs that command on the history in the current directory. Wrong usage is thrown
 * as UsageError while parsing, before the history is looked for; what goes wrong later is thrown
 * as Failure. init and forget change the database, so they take the directory's lock and finish a
 * stopped run's journal before they open it. The other commands open it for reading, and write to
 * standard output or, for the page, to the file named.
 */
#include "history/history_main.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "history/content_reports.h"
#include "history/csv.h"
#include "history/database.h"
#include "history/days.h"
#include "history/forget.h"
#include "history/page.h"
#include "history/recording.h"
#include "history/top.h"
#include "platform/command_line.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/journal.h"

namespace kelvaron {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Given to the lock that init and forget take; the reading commands take none.
constexpr int kLockWaitSeconds = 60;

constexpr const char* kVersion = "kelvaron-history (Kelvaron) 1.00\n";

constexpr const char* kHelp =
    "Usage: kelvaron-history COMMAND [OPTION]...\n"
    "Keep and show the node's traffic history: history.sqlite in the current\n"
    "directory (the node directory), one row per day and area, per day and node.\n"
    "\n"
    "Commands:\n"
    "  init                 make history.sqlite here (or upgrade an older one);\n"
    "                       from then on every run of kelvaron that counts a\n"
    "                       summary log records its day\n"
    "  top [--days N] [--areas | --nodes] [--limit K] [--sort KEY] [--reverse]\n"
    "      [--wide]         the busiest areas (or nodes) of the last N days\n"
    "                       (default 7), at most K of them (default 20), as a text\n"
    "                       table like the reports; --sort msgs, dupes, per-day,\n"
    "                       first, last or name orders them otherwise, --reverse\n"
    "                       backwards, and either, like --wide, adds messages per\n"
    "                       day and the first and last day of traffic\n"
    "  csv [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--areas | --nodes]\n"
    "                       one row per day and area (day,area,msgs,dupes) or per\n"
    "                       day and node (day,node,received,dupes,sent), as CSV\n"
    "  html OUT.html [--days N]\n"
    "                       a page of charts of the last N days (default 90)\n"
    "  forget YYYY-MM-DD    take that day's rows out of the history (a day counted\n"
    "                       by mistake, from a log of a wrong date) and say what\n"
    "                       was removed\n"
    "  posters | subjects | quoters | software | hours | weekdays\n"
    "      [--days N] [--area NAME]... [--limit K] [--csv]\n"
    "                       what the imports of message bases recorded over the\n"
    "                       last N days (default 7), of the areas named (default\n"
    "                       all): the busiest posters, subjects, the posters'\n"
    "                       quoted share of their text (quoters --min M: those\n"
    "                       with M messages or more, default 5), the software,\n"
    "                       the messages per hour and per weekday written; at\n"
    "                       most K lines (default 20; hours and weekdays all, in\n"
    "                       order), as a text table, or CSV with --csv\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "A window of N days ends at the latest day in the history, not at today.\n"
    "\n"
    "Exit status: 0 done, 1 a failure (one line on standard error), 2 a usage\n"
    "error.\n";

// One parsed command line. An option that was not given stays empty here, so that carry_out can
// leave the default to the options struct of the command instead of keeping a second copy of it.
struct Command {
  std::string name;
  std::optional<int> days;
  // --areas and --nodes both write this field, so the last one given wins.
  KeyKind kind = KeyKind::areas;
  std::optional<std::size_t> limit;
  std::optional<int> since, until;
  std::string out;
  std::optional<int> day;  // of forget
  // The content lists.
  std::vector<std::string> areas;
  // Taken by quoters alone.
  std::optional<std::int64_t> min_msgs;
  bool csv = false;
  // top's order.
  std::optional<TopSort> sort;
  bool reverse = false;
  bool wide = false;
};

// Accepts a text only when the number fills all of it: "7" gives 7, while "7d", an empty text, "
// 7" and a number too large for long long give nothing. A minus sign is read, so the callers check
// the lower bound themselves.
std::optional<long long> whole_number(const std::string& text) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// The command has to be the first argument, because every option after it is checked against its
// name. Returns only a Command whose required operand is there; anything else ends in a
// UsageError.
Command parse(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"no COMMAND given"};
  Command c;
  c.name = args[0];
  if (c.name != "init" && c.name != "top" && c.name != "csv" && c.name != "html" && c.name != "forget" &&
      !content_list_of(c.name)) {
    throw UsageError{"unknown command '" + c.name + "'"};
  }
  // Throws unless the command is one of those listed. The word "content" stands for all content
  // lists at once, while a single list can still be named by itself, as --min does with quoters.
  const auto allowed = [&c](std::initializer_list<const char*> commands, const std::string& option) {
    for (const char* name : commands) {
      // "content": any of the content lists.
      if (c.name == name || (std::string_view(name) == "content" && content_list_of(c.name))) return;
    }
    throw UsageError{"'" + option + "' does not go with " + c.name};
  };
  // An option added here needs a branch in the chain below as well: the chain has no last else, so
  // an option without a branch would be accepted and do nothing.
  static constexpr LongOption kOptions[] = {
      {"days", true},  {"limit", true}, {"areas"}, {"nodes"}, {"since", true}, {"until", true},
      {"area", true},  {"min", true},   {"csv"},   {"sort", true}, {"reverse"}, {"wide"},
  };
  using Item = CommandLineItem;
  for (const Item& item :
       read_command_line(std::vector<std::string>(args.begin() + 1, args.end()), kOptions, false)) {
    const std::string& a = item.text;
    // Asked for only after the check of the command, so "csv --days" is told that --days does not
    // go with csv, not that it needs a value.
    const auto value = [&]() -> const std::string& {
      if (item.kind == Item::Kind::missing_value) throw UsageError{"'" + a + "' needs a value"};
      return item.value;
    };
    if (item.kind == Item::Kind::unknown) {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (item.kind == Item::Kind::operand) {
      // html and forget take one operand each. The second one finds its place filled and ends in
      // the error below, as does any operand of another command.
      if (c.name == "html" && c.out.empty()) {
        c.out = a;
      } else if (c.name == "forget" && !c.day) {
        c.day = parse_iso_day(a);
        if (!c.day) throw UsageError{"forget takes a day as YYYY-MM-DD"};
      } else {
        throw UsageError{"unexpected argument '" + a + "'"};
      }
    } else if (a == "--days") {
      allowed({"top", "html", "content"}, a);
      const auto n = whole_number(value());
      // The range is checked while the number is still a long long, so the cast to int cannot cut
      // it.
      if (!n || *n < 1 || *n > 36600) throw UsageError{"--days takes a number of days from 1 to 36600"};
      c.days = static_cast<int>(*n);
    } else if (a == "--limit") {
      allowed({"top", "content"}, a);
      const auto n = whole_number(value());
      if (!n || *n < 1) throw UsageError{"--limit takes a number from 1"};
      c.limit = static_cast<std::size_t>(*n);
    } else if (a == "--areas" || a == "--nodes") {
      allowed({"top", "csv"}, a);
      c.kind = a == "--areas" ? KeyKind::areas : KeyKind::nodes;
    } else if (a == "--since" || a == "--until") {
      allowed({"csv"}, a);
      const std::optional<int> day = parse_iso_day(value());
      if (!day) throw UsageError{a + " takes a day as YYYY-MM-DD"};
      (a == "--since" ? c.since : c.until) = day;
    } else if (a == "--area") {
      allowed({"content"}, a);
      c.areas.push_back(value());
    } else if (a == "--min") {
      allowed({"quoters"}, a);
      const auto n = whole_number(value());
      if (!n || *n < 1) throw UsageError{"--min takes a number of messages from 1"};
      c.min_msgs = *n;
    } else if (a == "--csv") {
      allowed({"content"}, a);
      c.csv = true;
    } else if (a == "--sort") {
      allowed({"top"}, a);
      c.sort = top_sort_of(value());
      if (!c.sort) throw UsageError{"--sort takes msgs, dupes, per-day, first, last or name"};
    } else if (a == "--reverse" || a == "--wide") {
      allowed({"top"}, a);
      (a == "--reverse" ? c.reverse : c.wide) = true;
    }
  }
  // Checked after the loop, as the operand may stand before or after the options.
  if (c.name == "html" && c.out.empty()) throw UsageError{"html needs the page's file name (OUT.html)"};
  if (c.name == "forget" && !c.day) throw UsageError{"forget needs the day to take out (YYYY-MM-DD)"};
  return c;
}

// Callers may drop the result: a short write also sets the stream's error flag, which flush_stdout
// looks at.
bool put(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// Output is buffered, so a full disk may show only at the flush; the error flag adds the writes
// that failed before it.
void flush_stdout() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Failure("cannot write", "standard output", errno_text(errno), errno);
  }
}

// Only 1 takes the singular: "1 log", but "0 logs" and "3 logs".
std::string count_of(std::int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Takes a day out of the history, under the node directory's lock and
// after a stopped run's commit is finished (its day may be that one).
int forget(int day) {
  // The order matters: lock, journal, database. If the journal still held this day when it was
  // taken out, a later start would record it again.
  const DirLock lock(".", kLockWaitSeconds);
  roll_forward_journal(database_redo_handlers());
  HistoryDb db(kHistoryName, HistoryDb::Mode::write);
  const ForgottenDay gone = forget_day(db, day);
  // Thrown before the commit, so a day the history does not hold changes nothing and ends as a
  // failure.
  if (gone.empty()) throw Failure("cannot forget", kHistoryName, "it holds nothing of " + iso_day(day));
  db.commit();
  std::string what = count_of(gone.logs, "log", "logs") + ", " + count_of(gone.area_rows, "area row", "area rows") +
                     ", " + count_of(gone.node_rows, "node row", "node rows");
  if (gone.imports > 0 || gone.content_rows > 0) {
    what += ", " + count_of(gone.imports, "import of message bases", "imports of message bases") + ", " +
            count_of(gone.content_rows, "content row", "content rows");
  }
  // Printed after the commit, so the line never reports a removal that did not last.
  std::printf("kelvaron-history: forgot %s: %s\n", iso_day(day).c_str(), what.c_str());
  // The day is out: a failure now must not read as "nothing changed".
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "kelvaron-history: cannot write: standard output: %s (%s is forgotten all the same)\n",
                 errno_text(errno).c_str(), iso_day(day).c_str());
  }
  return kExitDone;
}

// True for a history of an earlier version; anything else at the path is
// left to the creation's refusal.
bool is_older_history(const std::string& path) {
  try {
    return !HistoryDb(path, HistoryDb::Mode::read).is_current();
  } catch (const Failure&) {
    return false;
  }
}

// init and forget come first because they need the lock and a database open for writing; all
// commands after them share one handle open for reading.
int carry_out(const Command& c) {
  if (c.name == "init") {
    // The node directory's journal first: a run killed while it committed
    // is finished before the directory changes again.
    const DirLock lock(".", kLockWaitSeconds);
    roll_forward_journal(database_redo_handlers());
    if (path_exists(kHistoryName) && is_older_history(kHistoryName)) {
      // An older history gets the tables of this version, keeping its days.
      HistoryDb old(kHistoryName, HistoryDb::Mode::write);
      // When no upgrade took place, control goes on to the creation below.
      if (old.upgraded()) {
        old.commit();
        std::printf("kelvaron-history: upgraded %s to version %d; its days are kept\n", kHistoryName,
                    kHistorySchemaVersion);
        flush_stdout();
        return kExitDone;
      }
    }
    // A path that already holds something else gets here too, and it is this call that refuses it.
    HistoryDb::create(kHistoryName);
    std::printf("kelvaron-history: made %s; kelvaron records every day it counts from now on\n", kHistoryName);
    flush_stdout();
    return kExitDone;
  }
  if (c.name == "forget") return forget(*c.day);
  HistoryDb db(kHistoryName, HistoryDb::Mode::read);
  // A journal of a run at work is its own to finish: only one left by a
  // run that was stopped is worth a word.
  if (day_pending_in_journal(db) && !directory_locked(".")) {
    // Goes to standard error so that a table or CSV on standard output stays unmixed. The command
    // then carries on with the days the history does hold.
    std::fputs("kelvaron-history: a day counted by an interrupted run is not in the history yet; the next run of "
               "kelvaron records it\n",
               stderr);
  }
  if (c.name == "top") {
    TopOptions o;
    o.days = c.days.value_or(o.days);
    o.kind = c.kind;
    o.limit = c.limit.value_or(o.limit);
    o.sort = c.sort;
    o.reverse = c.reverse;
    o.wide = c.wide;
    put(compose_top(db, o));
  } else if (const std::optional<ContentList> list = content_list_of(c.name)) {
    ContentOptions o;
    o.list = *list;
    o.days = c.days.value_or(o.days);
    o.areas = c.areas;
    // Passed on empty when not given, unlike top's limit, because the default depends on the list:
    // hours and weekdays show all their lines, the others 20.
    o.limit = c.limit;
    o.min_msgs = c.min_msgs.value_or(o.min_msgs);
    o.csv = c.csv;
    put(compose_content(db, o));
  } else if (c.name == "csv") {
    CsvOptions o;
    o.since = c.since;
    o.until = c.until;
    o.kind = c.kind;
    // Written piece by piece as the rows are read, so a long history need not be held as one text.
    write_csv(db, o, [](std::string_view piece) { put(piece); });
  } else {
    // Only html can get here, since parse refuses unknown names and the others are handled above.
    PageOptions o;
    o.days = c.days.value_or(o.days);
    atomic_replace_pieces(c.out, [&](const PieceSink& sink) { write_page(db, o, sink); });
  }
  // The one place where failed writes of top, csv and the content lists come to light; without it
  // they would end with status 0.
  flush_stdout();
  return kExitDone;
}

}  // namespace

int history_main(const std::vector<std::string>& args) {
  // Answered before anything is parsed or looked for, so help works in a directory without a
  // history.
  if (const std::optional<int> answered = answer_help_or_version(args, kHelp, kVersion, kExitDone, kExitFailure)) {
    return *answered;
  }
  return run_tool_command("kelvaron-history", kExitUsage, [&] {
    const Command c = parse(args);
    // Comes after parse, so a usage error is reported first even where there is no history. init
    // is let through because it makes the file.
    if (c.name != "init" && !path_exists(kHistoryName)) {
      throw Failure("cannot open history", kHistoryName, "not found (kelvaron-history init makes one)");
    }
    return carry_out(c);
  });
}

}  // namespace kelvaron
