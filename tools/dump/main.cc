// kelvaron-dump: the command line. The file is opened for reading only.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dump.h"
#include "platform/command_line.h"
#include "platform/failure.h"
#include "platform/files.h"

namespace {

using kelvaron::dump::Kind;

// A script can tell a damaged file (1) from a run that gave no verdict (2).
constexpr int kExitClean = 0;
constexpr int kExitProblems = 1;
constexpr int kExitUsage = 2;

// --check lists this many problems, then the count of the others.
constexpr std::size_t kProblemLimit = 100;

constexpr const char* kProgram = "kelvaron-dump";
constexpr const char* kVersion = "kelvaron-dump (Kelvaron) 1.00\n";

constexpr const char* kHelp =
    "Usage: kelvaron-dump [OPTION]... FILE\n"
    "Print every record of a Kelvaron statistics file, or check the file.\n"
    "\n"
    "The kind of FILE comes from its base name: confs.dat holds area records\n"
    "(126 bytes each), nodes.dat node records (120 bytes each); upper or lower\n"
    "case. --areas or --nodes sets the kind for a file of any name.\n"
    "\n"
    "      --csv      print CSV: a header row of field names, then one row per\n"
    "                 record (the default)\n"
    "      --json     print JSON Lines: one object per record\n"
    "      --check    print no records; check the file instead: its size, string\n"
    "                 lengths, dates, duplicate keys and sort order, one line per\n"
    "                 problem (the first 100, then the count of the others)\n"
    "      --areas    FILE holds area records, whatever its name\n"
    "      --nodes    FILE holds node records, whatever its name\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "Strings are printed as their stored bytes and dates as stored (YYMMDD).\n"
    "FILE is only read, never written. A file whose size is not a whole number\n"
    "of records is not printed; --check reports it and checks the records before\n"
    "the broken end.\n"
    "\n"
    "Exit status:\n"
    "  0  the records were printed, or --check found no problem\n"
    "  1  --check found problems\n"
    "  2  a usage error, FILE could not be read, or FILE (without --check) does\n"
    "     not hold a whole number of records\n";

// An unset kind means that the file's base name decides.
struct Options {
  bool json = false;
  bool check = false;
  std::optional<Kind> kind;
  std::vector<std::string> files;
};

// Messages go to standard error, so they never mix with records redirected from standard output.
void error_line(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str()); }

int usage_error(const std::string& text) {
  error_line(text);
  std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
  return kExitUsage;
}

// Callers need not test the result: a failed write sets the stream's error flag, which finish()
// reads at the end.
bool put(std::string_view bytes) { return std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size(); }

// Flushes standard output; a failed write is an I/O error.
int finish(int code) {
  // The flush brings out errors in bytes still buffered; ferror also catches a write that failed
  // earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    error_line(std::string("write error: ") + kelvaron::errno_text(errno));
    return kExitUsage;
  }
  return code;
}

// Same order as the entries of kOptions, which carry no number of their own; run() switches on
// these values, so change both together.
enum DumpOption { kCsv, kJson, kCheck, kAreas, kNodes, kHelpOption, kVersionOption };
constexpr kelvaron::LongOption kOptions[] = {
    {"csv"}, {"json"}, {"check"}, {"areas"}, {"nodes"}, {"help", false, 'h'}, {"version"},
};

int run(int argc, char** argv) {
  Options o;
  using Item = kelvaron::CommandLineItem;
  for (const Item& item :
       kelvaron::read_command_line(std::vector<std::string>(argv + 1, argv + argc), kOptions, true)) {
    if (item.kind == Item::Kind::operand) {
      o.files.push_back(item.text);
      continue;
    }
    if (item.kind != Item::Kind::option) return usage_error("unknown option '" + item.text + "'");
    switch (item.option) {
      // Acts as soon as it is reached: an unknown option before it is still a usage error, while
      // anything after it is not looked at.
      case kHelpOption:
        put(kHelp);
        return finish(kExitClean);
      case kVersionOption:
        put(kVersion);
        return finish(kExitClean);
      // The last format option wins, so --json --csv prints CSV.
      case kCsv: o.json = false; break;
      case kJson: o.json = true; break;
      case kCheck: o.check = true; break;
      case kAreas: o.kind = Kind::areas; break;
      // This is --nodes. A new option needs its own case, or it would end up here and set the
      // kind.
      default: o.kind = Kind::nodes; break;
    }
  }
  if (o.files.empty()) return usage_error("no FILE given");
  if (o.files.size() > 1) return usage_error("one FILE at a time");
  const std::string& file = o.files.front();

  // An explicit option beats the name, so --nodes confs.dat is read as node records.
  const std::optional<Kind> kind = o.kind ? o.kind : kelvaron::dump::kind_from_name(file);
  if (!kind) {
    return usage_error(file + ": cannot tell areas from nodes by this name; use --areas or --nodes");
  }

  // Records are read, printed and checked a piece at a time: a file of any
  // size takes bounded memory.
  const std::size_t size = kelvaron::dump::record_size(*kind);
  // A multiple of the record size, so that a full piece ends on a record boundary: 126 * 4096 =
  // 516096 bytes for areas.
  const std::size_t piece = size * 4096;
  std::error_code size_error;
  // The error_code form does not throw. A failure is only remembered here, so that the read below
  // can report its own reason.
  const std::uintmax_t file_size = std::filesystem::file_size(file, size_error);

  if (o.check) {
    // Size 0 stands in when the size is unknown; it is a multiple of any record size and so raises
    // no false problem.
    kelvaron::dump::FileCheck check(*kind, file, size_error ? 0 : file_size, kProblemLimit,
                                    [](std::string_view line) { put(line); });
    std::uint64_t read = 0;
    const kelvaron::ReadResult in = kelvaron::read_file_chunked(file, piece, [&](std::string_view bytes) {
      read += bytes.size();
      check.records(bytes);
    });
    if (in.status != kelvaron::ReadStatus::ok) {
      error_line(file + ": " + in.reason);
      return kExitUsage;
    }
    // The size problem was judged from the size taken before the read. If the bytes read do not
    // add up to it, the two belong to different states of the file and the result is given up,
    // though problem lines may already be out.
    if (size_error || read != file_size) {
      error_line(file + ": changed while it was read");
      return kExitUsage;
    }
    // The inner finish() writes the last line of the check; the outer one then flushes it.
    return finish(check.finish() == 0 ? kExitClean : kExitProblems);
  }

  // Tested before anything is written, so a file with a broken end leaves standard output empty.
  if (!size_error && file_size % size != 0) {
    error_line(file + ": size " + std::to_string(file_size) + " is not a multiple of " + std::to_string(size) +
               " bytes; nothing printed (--check examines it)");
    return kExitUsage;
  }
  std::string out;
  // The header waits in `out` and leaves with the first piece, so a file that cannot be opened
  // prints no header.
  if (!o.json && !size_error) out = kelvaron::dump::csv_header(*kind);
  bool whole = true;
  const kelvaron::ReadResult in = kelvaron::read_file_chunked(file, piece, [&](std::string_view bytes) {
    // Overwritten by each piece, so after the read it tells whether the last one ended on a record
    // boundary.
    whole = bytes.size() % size == 0;
    if (o.json) {
      kelvaron::dump::append_json_lines(*kind, bytes, out);
    } else {
      kelvaron::dump::append_csv_rows(*kind, bytes, out);
    }
    put(out);
    // Without this, each piece would print the rows before it again.
    out.clear();
  });
  if (in.status != kelvaron::ReadStatus::ok) {
    error_line(file + ": " + in.reason);
    return kExitUsage;
  }
  // The size was tested earlier, so a partial record here means a change since then. Rows already
  // written stay; the status marks the output as incomplete.
  if (!whole) {
    error_line(file + ": changed while it was read");
    return kExitUsage;
  }
  // Still holds the header if no piece came, so an empty file gives a CSV header alone and no JSON
  // at all.
  put(out);
  return finish(kExitClean);
}

}  // namespace

int main(int argc, char** argv) {
  // An exception becomes one error line and status 2 instead of ending the program abnormally.
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    error_line(e.what());
    return kExitUsage;
  }
}
