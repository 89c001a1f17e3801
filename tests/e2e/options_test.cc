// The command lines of kelvaron-dump, kelvaron-history, kelvaron-post and
// kelvaron-import (statistics files and bases): what each takes and
// refuses, argument vector by argument vector, with the exact message and
// exit code (options among operands in their order, no abbreviations, no
// --option=value, `--` only where it ends options).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"

namespace kelvaron::e2e {
namespace {

// One row of a table: a command line and what the program must answer to it. Rows are brace lists
// in member order, so a new member belongs at the end, or each row has to change.
struct Case {
  std::vector<std::string> args;
  int exit_code;
  std::string err;         // standard error, exactly
  // Help and version texts are pinned by their beginning, so the rest of the text can change
  // without touching the tables. Left empty, it demands that standard output be empty too.
  std::string out_begins;  // what standard output begins with
};

// The two lines a tool prints when it refuses its command line. Failures met after the command
// line was accepted, such as a missing file, have one line without the hint, so a row also shows
// at which stage the program stopped.
std::string usage(const std::string& tool, const std::string& message) {
  return tool + ": " + message + "\nTry '" + tool + " --help' for more information.\n";
}

// Runs the rows one by one and compares exit code, standard error and standard output. An empty
// program name means the build did not supply that binary. GTEST_SKIP then marks the running test
// as skipped, but returns only from this function, so the call has to stay the last statement of a
// test.
void check_cases(const std::string& program, const std::string& tool, const std::vector<Case>& cases) {
  if (program.empty()) GTEST_SKIP() << tool << " is not built";
  for (const Case& c : cases) {
    // Made anew for each row, so a file that one command line leaves behind cannot change the
    // result of the next.
    NodeDir dir;  // empty: an accepted command line fails on the missing file
    const RunResult r = dir.run_program(program, c.args);
    // The brackets show where one argument ends: "[--day] [today]" differs from "[--day today]".
    // The text goes with every check, as the failing row could not be told from the line number in
    // this loop.
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "] ";
    // EXPECT rather than ASSERT, so that one wrong row does not hide the results of the rows after
    // it.
    EXPECT_EQ(r.exit_code, c.exit_code) << shown;
    EXPECT_EQ(r.err, c.err) << shown;
    // substr cuts at the end of the string, so output shorter than the expected beginning gives a
    // plain mismatch and no exception.
    EXPECT_EQ(r.out.substr(0, c.out_begins.size()), c.out_begins) << shown;
    // The comparison above holds for whatever was printed when out_begins is empty; this line is
    // what catches unexpected output in such rows.
    if (c.out_begins.empty()) EXPECT_EQ(r.out, "") << shown;
  }
}

#ifdef KELVARON_DUMP_BINARY
// The build defines the macro as the program's path. Without it the constant below stays empty,
// the test still compiles, and check_cases skips it.
const std::string kDumpProgram = KELVARON_DUMP_BINARY;
#else
const std::string kDumpProgram;
#endif

// This tool ends with 2 both for a refused command line and for a file it cannot open, so only the
// message tells the two apart. A bare "confs.dat" gets as far as opening the file, while a name
// that says nothing about its kind needs --areas or --nodes.
TEST(Options, KelvaronDump) {
  const std::string t = "kelvaron-dump";
  const auto missing = [&t](const std::string& file) { return t + ": " + file + ": No such file or directory\n"; };
  // The directory is empty, yet the complaint is about the name: the kind is settled before the
  // file is opened. It comes with the usage hint, as the user can mend it on the command line.
  const auto no_kind = [&](const std::string& file) {
    return usage(t, file + ": cannot tell areas from nodes by this name; use --areas or --nodes");
  };
  // Arguments are taken from left to right, and the first one that decides ends the run: "--bogus
  // --help" is refused, "--help --bogus" prints the help. After "--" whatever follows is an
  // operand, so "-- -x --nodes" fails for having two files and not for an unknown option. A lone
  // "-" is an ordinary file name here: with --areas it is looked up and not found.
  check_cases(kDumpProgram, t,
              {
                  {{"confs.dat"}, 2, missing("confs.dat"), ""},
                  {{"x", "--areas"}, 2, missing("x"), ""},
                  {{"--json", "--nodes", "x", "--check", "--csv"}, 2, missing("x"), ""},
                  {{"--check", "--", "--areas"}, 2, no_kind("--areas"), ""},
                  {{"--", "-x", "--nodes"}, 2, usage(t, "one FILE at a time"), ""},
                  {{"--nodes", "--", ""}, 2, missing(""), ""},
                  {{"", "--nodes"}, 2, missing(""), ""},
                  {{"-"}, 2, no_kind("-"), ""},
                  {{"-", "--areas"}, 2, missing("-"), ""},
                  {{"a", "b"}, 2, usage(t, "one FILE at a time"), ""},
                  {{}, 2, usage(t, "no FILE given"), ""},
                  {{"--"}, 2, usage(t, "no FILE given"), ""},
                  {{"-x"}, 2, usage(t, "unknown option '-x'"), ""},
                  {{"-hx"}, 2, usage(t, "unknown option '-hx'"), ""},
                  {{"-xh"}, 2, usage(t, "unknown option '-xh'"), ""},
                  {{"--che", "x"}, 2, usage(t, "unknown option '--che'"), ""},
                  {{"--csv=1", "x"}, 2, usage(t, "unknown option '--csv=1'"), ""},
                  {{"--help=1"}, 2, usage(t, "unknown option '--help=1'"), ""},
                  {{"---check", "x"}, 2, usage(t, "unknown option '---check'"), ""},
                  {{"--bogus", "--help"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"--help", "--bogus"}, 0, "", "Usage: kelvaron-dump [OPTION]... FILE\n"},
                  {{"x", "-h"}, 0, "", "Usage: kelvaron-dump [OPTION]... FILE\n"},
                  {{"--version", "-x"}, 0, "", "kelvaron-dump (Kelvaron) 1.00\n"},
                  {{"--", "--help"}, 2, no_kind("--help"), ""},
              });
}

#ifdef KELVARON_HISTORY_BINARY
const std::string kHistoryProgram = KELVARON_HISTORY_BINARY;
#else
const std::string kHistoryProgram;
#endif

// Here the two kinds of failure have different codes: 1 when the command line was accepted and the
// history is missing, 2 when it was refused. The first argument must be the command, so "--days
// top" is an unknown command and not an option that came too early.
TEST(Options, KelvaronHistory) {
  const std::string t = "kelvaron-history";
  // The mark of an accepted command line. The fresh directory has no history.sqlite, so a row
  // expecting this text proves that the options before it were all taken, without needing any
  // data.
  const std::string taken = t + ": cannot open history: history.sqlite: not found (kelvaron-history init makes one)\n";
  // An option's value is taken as it stands, even if it looks like an option: in "--area --area"
  // the second is the area's name. Values are checked as they are read, so "--days 0 --bogus"
  // complains about the 0. Whether an option fits the command comes before whether it has a value:
  // "csv --days" says that it does not go with csv. Help and version win over errors standing
  // before them, as in "--bogus --version", and even in the place of a value, as in "top --area
  // --help".
  check_cases(kHistoryProgram, t,
              {
                  {{"top"}, 1, taken, ""},
                  {{"top", "--days", "7", "--nodes", "--limit", "3", "--sort", "name", "--reverse", "--wide"}, 1, taken, ""},
                  {{"csv", "--areas", "--since", "2026-01-01", "--until", "2026-02-01"}, 1, taken, ""},
                  {{"posters", "--area", "--area", "--days", "2", "--csv"}, 1, taken, ""},
                  {{"quoters", "--min", "3", "--area", "-"}, 1, taken, ""},
                  {{"html", "-", "--days", "3"}, 1, taken, ""},
                  {{"html", "--days", "3", "out.html"}, 1, taken, ""},
                  {{"top", "--days=7"}, 2, usage(t, "unknown option '--days=7'"), ""},
                  {{"top", "--day", "7"}, 2, usage(t, "unknown option '--day'"), ""},
                  {{"top", "--are"}, 2, usage(t, "unknown option '--are'"), ""},
                  {{"top", "--"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"top", "-d"}, 2, usage(t, "unknown option '-d'"), ""},
                  {{"top", "-wide"}, 2, usage(t, "unknown option '-wide'"), ""},
                  {{"top", "--wide=1"}, 2, usage(t, "unknown option '--wide=1'"), ""},
                  {{"top", "--help=1"}, 2, usage(t, "unknown option '--help=1'"), ""},
                  {{"top", "--days"}, 2, usage(t, "'--days' needs a value"), ""},
                  {{"csv", "--days"}, 2, usage(t, "'--days' does not go with csv"), ""},
                  {{"csv", "--days", "3"}, 2, usage(t, "'--days' does not go with csv"), ""},
                  {{"top", "--days", "0", "--bogus"}, 2, usage(t, "--days takes a number of days from 1 to 36600"), ""},
                  {{"top", "--days", "-1"}, 2, usage(t, "--days takes a number of days from 1 to 36600"), ""},
                  {{"forget", "bad", "--bogus"}, 2, usage(t, "forget takes a day as YYYY-MM-DD"), ""},
                  {{"forget", "--bogus", "bad"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"forget"}, 2, usage(t, "forget needs the day to take out (YYYY-MM-DD)"), ""},
                  {{"top", "x"}, 2, usage(t, "unexpected argument 'x'"), ""},
                  {{"top", ""}, 2, usage(t, "unexpected argument ''"), ""},
                  {{"html"}, 2, usage(t, "html needs the page's file name (OUT.html)"), ""},
                  {{"html", "a", "b"}, 2, usage(t, "unexpected argument 'b'"), ""},
                  {{"--days", "top"}, 2, usage(t, "unknown command '--days'"), ""},
                  {{}, 2, usage(t, "no COMMAND given"), ""},
                  {{"top", "--sort"}, 2, usage(t, "'--sort' needs a value"), ""},
                  {{"top", "--sort", "size"}, 2, usage(t, "--sort takes msgs, dupes, per-day, first, last or name"), ""},
                  {{"top", "--days", "3", "-h"}, 0, "", "Usage: kelvaron-history"},
                  {{"top", "--area", "--help"}, 0, "", "Usage: kelvaron-history"},
                  {{"--bogus", "--version"}, 0, "", "kelvaron-history (Kelvaron)"},
              });
}

#ifdef KELVARON_POST_BINARY
const std::string kPostProgram = KELVARON_POST_BINARY;
#else
const std::string kPostProgram;
#endif

// Files and options may come in mixed order. What is required is checked after the options have
// been read: a lone "nofile" lacks the area, and with "--area X" the next complaint is the
// address. The last line of a command counts too: "-x" after an otherwise complete one is refused
// before "nofile" is opened.
TEST(Options, KelvaronPost) {
  const std::string t = "kelvaron-post";
  // The accepted command lines get as far as reading "nofile" and end with 1; refused ones end
  // with 2.
  const std::string taken = t + ": cannot read: nofile: No such file or directory\n";
  // "--subject -s" and "--from --to" are pairs of option and value. 512 is the lowest size taken,
  // and 100 is refused at once, ahead of the unknown option after it. A "-" stands for standard
  // input, which can be read through once, so a second one is an error. Unlike in kelvaron-dump,
  // "--" does not end the options here and is itself unknown.
  check_cases(kPostProgram, t,
              {
                  {{"--area", "X", "--from-address", "2:5020/1", "nofile"}, 1, taken, ""},
                  {{"nofile", "--area", "X", "--from-address", "2:5020/1", "--subject", "-s", "--from", "--to"},
                   1, taken, ""},
                  {{"--area", "X", "--from-address", "2:5020/1", "--charset", "UTF-8", "--max-size", "512",
                    "--password", "pw", "--outbound", ".", "--to-address", "2:5020/2", "--origin", "o", "nofile"},
                   1, taken, ""},
                  {{"--area=X"}, 2, usage(t, "unknown option '--area=X'"), ""},
                  {{"--are", "X"}, 2, usage(t, "unknown option '--are'"), ""},
                  {{"--area"}, 2, usage(t, "'--area' needs a value"), ""},
                  {{"--"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"-", "-"}, 2, usage(t, "standard input (-) can be posted once"), ""},
                  {{"nofile", "--area", "X", "--from-address", "2:5020/1", "-x"}, 2, usage(t, "unknown option '-x'"), ""},
                  {{"--max-size", "100", "--bogus"}, 2, usage(t, "--max-size takes a number of bytes from 512 to 16777216"), ""},
                  {{"--charset", "EBCDIC"}, 2, usage(t, "--charset takes CP437, CP866, LATIN-1 or UTF-8"), ""},
                  {{"nofile"}, 2, usage(t, "give the area (--area NAME)"), ""},
                  {{"--area", "X"}, 2, usage(t, "give the node's address (--from-address ZONE:NET/NODE[.POINT])"), ""},
                  {{"--area", "X", "--from-address", "2:5020/1", "--to"}, 2, usage(t, "'--to' needs a value"), ""},
                  {{"--area", "X", "-h"}, 0, "", "Usage: kelvaron-post"},
                  {{"--version", "--bogus"}, 0, "", "kelvaron-post (Kelvaron)"},
              });
}

#ifdef KELVARON_IMPORT_BINARY
const std::string kImportProgram = KELVARON_IMPORT_BINARY;
#else
const std::string kImportProgram;
#endif

// The rows fix which complaint wins when a command line has several faults. Unknown options come
// first: "--day bogus --bogus" names --bogus. A wrong number of operands comes before a bad day, a
// bad --first before an unknown tosser, and a --config given to sbbsecho before a bad day. Moving
// one of these checks in the program changes the message a user sees, and the row with both faults
// fails.
TEST(Options, KelvaronImport) {
  const std::string t = "kelvaron-import";
  const auto missing = [&t](const std::string& file) {
    return t + ": cannot read statistics file: " + file + ": No such file or directory\n";
  };
  // The configuration is read before the statistics file: in the long row both "c" and "nofile"
  // are missing, and the message is about "c".
  const auto no_config = [&t](const std::string& file) {
    return t + ": cannot read fidoconfig: " + file + ": No such file or directory\n";
  };
  // Any count other than two gives this message. "-" counts as an operand, so "hpt x -" has three.
  const std::string operands = usage(t, "give TOSSER and STATSFILE");
  // The day is checked late, once the options have been read, and only its last value counts:
  // "--day bogus --day today" passes, the other way round fails.
  const std::string bad_day = usage(t, "--day takes today, yesterday or YYYY-MM-DD");
  // Small letters pass as well, as "G=a" shows. Refused are a missing "=", an empty name, a digit
  // and more than one letter.
  const std::string bad_group = usage(t, "--group takes NAME=LETTER, a letter A to Z");
  // Ends in a line end, so the whole first line of the help is pinned and not just its start.
  const std::string help = "Usage: kelvaron-import TOSSER STATSFILE [OPTION]...\n";
  // Repeated options are allowed, and the last --config is the one opened: "--config a --config b"
  // fails on "b". The word "bases" has its special meaning only as the first operand and in small
  // letters: in "hpt bases" it is a file name, and "Bases list x" is three operands. Help wins
  // over the other faults, even after "--" or as the value of --day; of --help and --version the
  // one that comes first is obeyed.
  check_cases(kImportProgram, t,
              {
                  {{"hpt", "nofile"}, 1, missing("nofile"), ""},
                  {{"crashmail", "nofile"}, 1, missing("nofile"), ""},
                  {{"sbbsecho", "nofile"}, 1, missing("nofile"), ""},
                  {{"hpt", "bases"}, 1, missing("bases"), ""},
                  {{"--day", "yesterday", "hpt", "nofile"}, 1, missing("nofile"), ""},
                  {{"hpt", "--day", "2026-12-01", "nofile", "--first", "all", "--areas-out", "a.dat", "--group", "G=a",
                    "--restarted", "--config", "c"},
                   1, no_config("c"), ""},
                  {{"hpt", "nofile", "--config", "--"}, 1, no_config("--"), ""},
                  {{"hpt", "nofile", "--config", "a", "--config", "b"}, 1, no_config("b"), ""},
                  {{"hpt", "x", "--restarted", "--restarted"}, 1, missing("x"), ""},
                  {{"hpt", "x", "--day", "bogus", "--day", "today"}, 1, missing("x"), ""},
                  {{"hpt", "x", "--group", "G=A", "--group", "G=b"}, 1, missing("x"), ""},
                  {{"hpt", "x", "--first", "all", "--first", "all"}, 1, missing("x"), ""},
                  {{"hpt", "x", "--areas-out", "a.dat", "--areas-out", "b.dat"}, 1, missing("x"), ""},
                  {{}, 2, operands, ""},
                  {{"hpt"}, 2, operands, ""},
                  {{"a", "b", "c"}, 2, operands, ""},
                  {{"hpt", "x", "-"}, 2, operands, ""},
                  {{"hpt", "x", "bases"}, 2, operands, ""},
                  {{"list", "x", "bases"}, 2, operands, ""},
                  {{"Bases", "list", "x"}, 2, operands, ""},
                  {{"a", "b", "c", "--day", "bogus"}, 2, operands, ""},
                  {{"bogus", "x"}, 2, usage(t, "unknown tosser 'bogus' (hpt, crashmail or sbbsecho)"), ""},
                  {{"bogus", "x", "--first", "some"}, 2, usage(t, "--first takes only \"all\""), ""},
                  {{"sbbsecho", "x", "--config", "c"}, 2, usage(t, "sbbsecho takes no --config"), ""},
                  {{"sbbsecho", "x", "--config", "c", "--day", "bogus"}, 2, usage(t, "sbbsecho takes no --config"), ""},
                  {{"hpt", "x", "--day"}, 2, usage(t, "option --day needs a value"), ""},
                  {{"hpt", "x", "--config"}, 2, usage(t, "option --config needs a value"), ""},
                  {{"hpt", "x", "--first"}, 2, usage(t, "option --first needs a value"), ""},
                  {{"hpt", "x", "--areas-out"}, 2, usage(t, "option --areas-out needs a value"), ""},
                  {{"hpt", "x", "--group"}, 2, usage(t, "option --group needs a value"), ""},
                  {{"--day"}, 2, usage(t, "option --day needs a value"), ""},
                  {{"hpt", "x", "--first", "some"}, 2, usage(t, "--first takes only \"all\""), ""},
                  {{"hpt", "x", "--first", "--bogus"}, 2, usage(t, "--first takes only \"all\""), ""},
                  {{"hpt", "x", "--first", "all", "--first", "some"}, 2, usage(t, "--first takes only \"all\""), ""},
                  {{"hpt", "x", "--areas-out", ""}, 2, usage(t, "--areas-out needs a file name"), ""},
                  {{"hpt", "x", "--group", "G"}, 2, bad_group, ""},
                  {{"hpt", "x", "--group", "=A"}, 2, bad_group, ""},
                  {{"hpt", "x", "--group", "G=1"}, 2, bad_group, ""},
                  {{"hpt", "x", "--group", "G=AB"}, 2, bad_group, ""},
                  {{"hpt", "x", "--group", "--"}, 2, bad_group, ""},
                  {{"hpt", "x", "--day", "bogus"}, 2, bad_day, ""},
                  {{"hpt", "x", "--day", "today", "--day", "bogus"}, 2, bad_day, ""},
                  {{"hpt", "x", "--day", "--config"}, 2, bad_day, ""},
                  {{"hpt", "x", "--day", "--"}, 2, bad_day, ""},
                  {{"hpt", "x", "--day", "-"}, 2, bad_day, ""},
                  {{"hpt", "x", "--day", "bogus", "--bogus"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"hpt", "--bogus"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"hpt", "x", "--bogus", "--first", "some"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"hpt", "x", "--day=today"}, 2, usage(t, "unknown option '--day=today'"), ""},
                  {{"hpt", "x", "--da", "today"}, 2, usage(t, "unknown option '--da'"), ""},
                  {{"hpt", "x", "--conf"}, 2, usage(t, "unknown option '--conf'"), ""},
                  {{"hpt", "x", "--restart"}, 2, usage(t, "unknown option '--restart'"), ""},
                  {{"hpt", "x", "--restarted=1"}, 2, usage(t, "unknown option '--restarted=1'"), ""},
                  {{"hpt", "x", "--address", "2:5020/1"}, 2, usage(t, "unknown option '--address'"), ""},
                  {{"hpt", "x", "--backfill"}, 2, usage(t, "unknown option '--backfill'"), ""},
                  {{"hpt", "x", "--"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"--", "hpt", "x"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"hpt", "x", "-x"}, 2, usage(t, "unknown option '-x'"), ""},
                  {{"hpt", "x", "-d", "today"}, 2, usage(t, "unknown option '-d'"), ""},
                  {{"hpt", "x", "-:"}, 2, usage(t, "unknown option '-:'"), ""},
                  {{"hpt", "x", "-hx"}, 2, usage(t, "unknown option '-hx'"), ""},
                  {{"hpt", "x", "---day"}, 2, usage(t, "unknown option '---day'"), ""},
                  {{"hpt", "x", "--help=1"}, 2, usage(t, "unknown option '--help=1'"), ""},
                  {{"hpt", "x", "--help"}, 0, "", help},
                  {{"-h", "hpt", "x"}, 0, "", help},
                  {{"--bogus", "--help"}, 0, "", help},
                  {{"hpt", "x", "--day", "--help"}, 0, "", help},
                  {{"--", "-h"}, 0, "", help},
                  {{"hpt", "x", "--version", "-x"}, 0, "", "kelvaron-import (Kelvaron) 1.00\n"},
                  {{"--version", "--help"}, 0, "", "kelvaron-import (Kelvaron) 1.00\n"},
                  {{"--help", "--version"}, 0, "", help},
              });
}

// With "bases" in front the program takes another set of options. --address, --link and --backfill
// are known here and unknown to the plain form tested above, while --config and --restarted are
// the reverse. An option added to one form therefore needs a row in the other that shows it
// refused there, unless both are to take it.
TEST(Options, KelvaronImportBases) {
  const std::string t = "kelvaron-import";
  // The message names the kind of file, which shows what the source word was taken for: "hpt" and
  // "fidoconfig" both lead to "fidoconfig", "list" to "area list".
  const auto missing = [&t](const std::string& what, const std::string& file) {
    return t + ": cannot read " + what + ": " + file + ": No such file or directory\n";
  };
  // SOURCE and FILE are counted without the leading word, so "bases list" is one operand short and
  // "bases list x -" has one too many.
  const std::string operands = usage(t, "bases takes SOURCE and FILE (fidoconfig, crashmail or list)");
  // A domain after the address is accepted, as in "2:5020/1@fidonet". --address may be repeated,
  // and a good first value does not excuse a bad second one; "--link" in the place of a value is
  // read as an address and refused.
  const std::string bad_address = usage(t, "--address takes an address ZONE:NET/NODE[.POINT]");
  // The same text as for the plain form: both share one help page.
  const std::string help = "Usage: kelvaron-import TOSSER STATSFILE [OPTION]...\n";
  // The order of complaints again shows in rows with two faults: an unknown option comes before an
  // unknown source, and an unknown source or a wrong number of operands before a bad day. "--day
  // bogus --day today" passes here too, as the last day counts. "--link 2:5020" lacks the node and
  // is refused. "--" is unknown wherever it stands, before, between or after the operands.
  check_cases(kImportProgram, t,
              {
                  {{"bases", "list", "nofile"}, 1, missing("area list", "nofile"), ""},
                  {{"bases", "fidoconfig", "nofile"}, 1, missing("fidoconfig", "nofile"), ""},
                  {{"bases", "hpt", "nofile"}, 1, missing("fidoconfig", "nofile"), ""},
                  {{"bases", "crashmail", "nofile"}, 1, missing("CrashMail configuration", "nofile"), ""},
                  {{"bases", "--day", "yesterday", "list", "nofile", "--first", "all", "--backfill", "--areas-out",
                    "a.dat", "--group", "G=a", "--address", "2:5020/1", "--link", "2:5020/2", "--address",
                    "2:5020/3.1", "--link", "1:2/3"},
                   1, missing("area list", "nofile"), ""},
                  {{"bases", "list", "x", "--backfill", "--backfill"}, 1, missing("area list", "x"), ""},
                  {{"bases", "list", "x", "--day", "bogus", "--day", "today"}, 1, missing("area list", "x"), ""},
                  {{"bases", "list", "x", "--address", "2:5020/1@fidonet"}, 1, missing("area list", "x"), ""},
                  {{"bases"}, 2, operands, ""},
                  {{"bases", "list"}, 2, operands, ""},
                  {{"bases", "a", "b", "c"}, 2, operands, ""},
                  {{"bases", "list", "x", "-"}, 2, operands, ""},
                  {{"bases", "a", "b", "c", "--day", "bogus"}, 2, operands, ""},
                  {{"bases", "bogus", "x"}, 2, usage(t, "unknown source of areas 'bogus' (fidoconfig, crashmail or list)"), ""},
                  {{"bases", "bogus", "x", "--day", "bogus"}, 2,
                   usage(t, "unknown source of areas 'bogus' (fidoconfig, crashmail or list)"), ""},
                  {{"bases", "bogus", "x", "--bogus"}, 2, usage(t, "unknown option '--bogus'"), ""},
                  {{"bases", "list", "x", "--config", "c"}, 2, usage(t, "unknown option '--config'"), ""},
                  {{"bases", "list", "x", "--restarted"}, 2, usage(t, "unknown option '--restarted'"), ""},
                  {{"bases", "list", "x", "--address"}, 2, usage(t, "option --address needs a value"), ""},
                  {{"bases", "list", "x", "--link"}, 2, usage(t, "option --link needs a value"), ""},
                  {{"bases", "list", "x", "--day"}, 2, usage(t, "option --day needs a value"), ""},
                  {{"bases", "list", "x", "--first"}, 2, usage(t, "option --first needs a value"), ""},
                  {{"bases", "list", "x", "--areas-out"}, 2, usage(t, "option --areas-out needs a value"), ""},
                  {{"bases", "list", "x", "--group"}, 2, usage(t, "option --group needs a value"), ""},
                  {{"bases", "list", "x", "--address", "bogus"}, 2, bad_address, ""},
                  {{"bases", "list", "x", "--address", "2:5020/1", "--address", "--link"}, 2, bad_address, ""},
                  {{"bases", "list", "x", "--link", "2:5020"}, 2, usage(t, "--link takes an address ZONE:NET/NODE[.POINT]"), ""},
                  {{"bases", "list", "x", "--first", "x"}, 2, usage(t, "--first takes only \"all\""), ""},
                  {{"bases", "list", "x", "--areas-out", ""}, 2, usage(t, "--areas-out needs a file name"), ""},
                  {{"bases", "list", "x", "--group", "G"}, 2, usage(t, "--group takes NAME=LETTER, a letter A to Z"), ""},
                  {{"bases", "list", "x", "--day", "bogus"}, 2, usage(t, "--day takes today, yesterday or YYYY-MM-DD"), ""},
                  {{"bases", "list", "x", "--day", "--address"}, 2, usage(t, "--day takes today, yesterday or YYYY-MM-DD"), ""},
                  {{"bases", "list", "x", "--day=today"}, 2, usage(t, "unknown option '--day=today'"), ""},
                  {{"bases", "list", "x", "--addr", "2:5020/1"}, 2, usage(t, "unknown option '--addr'"), ""},
                  {{"bases", "list", "x", "--back"}, 2, usage(t, "unknown option '--back'"), ""},
                  {{"bases", "list", "x", "--"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"bases", "--", "list", "x"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"bases", "list", "--", "x"}, 2, usage(t, "unknown option '--'"), ""},
                  {{"bases", "list", "x", "-x"}, 2, usage(t, "unknown option '-x'"), ""},
                  {{"bases", "list", "x", "---day"}, 2, usage(t, "unknown option '---day'"), ""},
                  {{"bases", "list", "x", "--help=1"}, 2, usage(t, "unknown option '--help=1'"), ""},
                  {{"bases", "list", "x", "--help"}, 0, "", help},
                  {{"bases", "list", "x", "--address", "--help"}, 0, "", help},
                  {{"bases", "-h"}, 0, "", help},
                  {{"bases", "--version"}, 0, "", "kelvaron-import (Kelvaron) 1.00\n"},
                  {{"bases", "--bogus", "--version"}, 0, "", "kelvaron-import (Kelvaron) 1.00\n"},
              });
}

}  // namespace
}  // namespace kelvaron::e2e
