// The GNU-style command lines of the tools, read with getopt_long: options
// by their exact names, operands where they stand among them.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

struct LongOption {
  std::string_view name;  // without the leading "--"
  bool takes_value = false;
  char short_name = 0;    // 0 for none
};

struct CommandLineItem {
  enum class Kind { option, operand, unknown, missing_value };
  Kind kind = Kind::operand;
  std::size_t option = 0;  // an option's (or missing value's) place in the table
  std::string text;        // the argument as given
  std::string value;       // an option's value
};

// The arguments in their order: an option only by its exact name (no
// abbreviation, no --name=VALUE, short options one to an argument), its
// value the next argument whatever it is; every other argument an operand.
// `--` ends the options when `dashdash_ends_options`, else it is an unknown
// option. An unknown option or one without its value is the last item.
std::vector<CommandLineItem> read_command_line(const std::vector<std::string>& args,
                                               std::span<const LongOption> options, bool dashdash_ends_options);

// `--help` (or `-h`) or `--version` anywhere among `args`, as the GNU-style
// tools take them before anything else: the text is written to standard
// output and the exit code returned, `done` or, when it could not be
// written, `failed`; nothing when neither is asked for.
std::optional<int> answer_help_or_version(const std::vector<std::string>& args, std::string_view help,
                                          std::string_view version, int done, int failed);

// A usage error of `program`, as every tool says it: the text (control bytes
// escaped) and where the help is.
void say_usage_error(std::string_view program, std::string_view text);

// A command line a tool cannot take, thrown while it is read.
struct UsageError {
  std::string text;
};

// Runs a GNU-style tool's command: a UsageError that `body` throws is said
// by say_usage_error and gives `usage_exit`; any other failure is said as
// run_reporting_failures says it.
int run_tool_command(std::string_view program, int usage_exit, const std::function<int()>& body);

}  // namespace kelvaron
