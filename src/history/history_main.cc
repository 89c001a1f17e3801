#include "history/history_main.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>

#include "history/csv.h"
#include "history/database.h"
#include "history/days.h"
#include "history/page.h"
#include "history/recording.h"
#include "history/top.h"
#include "platform/dir_lock.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/journal.h"

namespace kelvaron {

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
constexpr int kLockWaitSeconds = 60;

constexpr const char* kVersion = "kelvaron-history (Kelvaron) 1.00\n";

constexpr const char* kHelp =
    "Usage: kelvaron-history COMMAND [OPTION]...\n"
    "Keep and show the node's traffic history: history.sqlite in the current\n"
    "directory (the node directory), one row per day and area, per day and node.\n"
    "\n"
    "Commands:\n"
    "  init                 make history.sqlite here; from then on every run of\n"
    "                       kelvaron that counts a summary log records its day\n"
    "  top [--days N] [--areas | --nodes] [--limit K]\n"
    "                       the busiest areas (or nodes) of the last N days\n"
    "                       (default 7), at most K of them (default 20), as a text\n"
    "                       table like the reports\n"
    "  csv [--since YYYY-MM-DD] [--until YYYY-MM-DD] [--areas | --nodes]\n"
    "                       one row per day and area (day,area,msgs,dupes) or per\n"
    "                       day and node (day,node,received,dupes,sent), as CSV\n"
    "  html OUT.html [--days N]\n"
    "                       a page of charts of the last N days (default 90)\n"
    "\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "\n"
    "A window of N days ends at the latest day in the history, not at today.\n"
    "\n"
    "Exit status: 0 done, 1 a failure (one line on standard error), 2 a usage\n"
    "error.\n";

struct UsageError {
  std::string text;
};

struct Command {
  std::string name;
  std::optional<int> days;
  KeyKind kind = KeyKind::areas;
  std::optional<std::size_t> limit;
  std::optional<int> since, until;
  std::string out;
};

std::optional<long long> whole_number(const std::string& text) {
  long long v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

Command parse(const std::vector<std::string>& args) {
  if (args.empty()) throw UsageError{"no COMMAND given"};
  Command c;
  c.name = args[0];
  if (c.name != "init" && c.name != "top" && c.name != "csv" && c.name != "html") {
    throw UsageError{"unknown command '" + c.name + "'"};
  }
  const auto allowed = [&c](std::initializer_list<const char*> commands, const std::string& option) {
    for (const char* name : commands) {
      if (c.name == name) return;
    }
    throw UsageError{"'" + option + "' does not go with " + c.name};
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const auto value = [&]() -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError{"'" + a + "' needs a value"};
      return args[++i];
    };
    if (a == "--days") {
      allowed({"top", "html"}, a);
      const auto n = whole_number(value());
      if (!n || *n < 1 || *n > 36600) throw UsageError{"--days takes a number of days from 1 to 36600"};
      c.days = static_cast<int>(*n);
    } else if (a == "--limit") {
      allowed({"top"}, a);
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
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      throw UsageError{"unknown option '" + a + "'"};
    } else if (c.name == "html" && c.out.empty()) {
      c.out = a;
    } else {
      throw UsageError{"unexpected argument '" + a + "'"};
    }
  }
  if (c.name == "html" && c.out.empty()) throw UsageError{"html needs the page's file name (OUT.html)"};
  return c;
}

bool put(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

void flush_stdout() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    throw Failure("cannot write", "standard output", errno_text(errno), errno);
  }
}

// True for a history of an earlier version; anything else at the path is
// left to the creation's refusal.
bool is_older_history(const std::string& path) {
  try {
    return !HistoryDb(path, HistoryDb::Mode::read).has_content();
  } catch (const Failure&) {
    return false;
  }
}

int carry_out(const Command& c) {
  if (c.name == "init") {
    // The node directory's journal first: a run killed while it committed
    // is finished before the directory changes again.
    const DirLock lock(".", kLockWaitSeconds);
    roll_forward_journal(database_redo_handlers());
    if (path_exists(kHistoryName) && is_older_history(kHistoryName)) {
      // An older history gets the tables of this version, keeping its days.
      HistoryDb old(kHistoryName, HistoryDb::Mode::write);
      if (old.upgraded()) {
        old.commit();
        std::printf("kelvaron-history: upgraded %s to version %d; its days are kept\n", kHistoryName,
                    kHistorySchemaVersion);
        flush_stdout();
        return kExitDone;
      }
    }
    HistoryDb::create(kHistoryName);
    std::printf("kelvaron-history: made %s; kelvaron records every day it counts from now on\n", kHistoryName);
    flush_stdout();
    return kExitDone;
  }
  HistoryDb db(kHistoryName, HistoryDb::Mode::read);
  if (c.name == "top") {
    TopOptions o;
    o.days = c.days.value_or(o.days);
    o.kind = c.kind;
    o.limit = c.limit.value_or(o.limit);
    put(compose_top(db, o));
  } else if (c.name == "csv") {
    CsvOptions o;
    o.since = c.since;
    o.until = c.until;
    o.kind = c.kind;
    write_csv(db, o, [](std::string_view piece) { put(piece); });
  } else {
    PageOptions o;
    o.days = c.days.value_or(o.days);
    atomic_replace_pieces(c.out, [&](const PieceSink& sink) { write_page(db, o, sink); });
  }
  flush_stdout();
  return kExitDone;
}

}  // namespace

int history_main(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (a == "--help" || a == "-h") {
      put(kHelp);
      return std::fflush(stdout) == 0 && !std::ferror(stdout) ? kExitDone : kExitFailure;
    }
    if (a == "--version") {
      put(kVersion);
      return std::fflush(stdout) == 0 ? kExitDone : kExitFailure;
    }
  }
  return run_reporting_failures("kelvaron-history", [&] {
    Command c;
    try {
      c = parse(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "kelvaron-history: %s\nTry 'kelvaron-history --help' for more information.\n",
                   escape_controls(e.text).c_str());
      return kExitUsage;
    }
    if (c.name != "init" && !path_exists(kHistoryName)) {
      throw Failure("cannot open history", kHistoryName, "not found (kelvaron-history init makes one)");
    }
    return carry_out(c);
  });
}

}  // namespace kelvaron
