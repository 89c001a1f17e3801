/*
 * Reads a tool's arguments through getopt_long but accepts less than it does, then answers help
 * requests and reports usage errors. Each scan result is matched against the argument it came
 * from, so only an option spelled out exactly counts. The scan runs on getopt's process-wide
 * variables, so two scans must not run at once. A tool's body throws UsageError for a bad command
 * line, and run_tool_command turns that into a message and an exit code.
 */
#include "platform/command_line.h"

#include <getopt.h>

#include <cstdio>

#include "platform/failure.h"

namespace kelvaron {

namespace {

// getopt_long's value for the long option at place i of the table.
constexpr int kFirstLong = 0x100;

}  // namespace

std::vector<CommandLineItem> read_command_line(const std::vector<std::string>& args,
                                               std::span<const LongOption> options, bool dashdash_ends_options) {
  // getopt_long starts at argv[1], so a program name goes first. It also wants writable char
  // pointers, which point into these copies; the vector must not change once argv is filled.
  std::vector<std::string> words;
  words.reserve(args.size() + 1);
  words.emplace_back("kelvaron");
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  std::vector<std::string> names;
  // The table keeps c_str() pointers into these strings. Without the reserve, growth would move
  // the short ones and leave the pointers dangling.
  names.reserve(options.size());
  std::vector<option> table;
  // "-": operands returned in their place; ":": a missing value told apart.
  std::string shorts = "-:";
  for (std::size_t i = 0; i < options.size(); ++i) {
    names.emplace_back(options[i].name);
    table.push_back(option{names.back().c_str(), options[i].takes_value ? required_argument : no_argument, nullptr,
                           kFirstLong + static_cast<int>(i)});
    if (options[i].short_name != 0) {
      shorts += options[i].short_name;
      if (options[i].takes_value) shorts += ':';
    }
  }
  table.push_back(option{nullptr, 0, nullptr, 0});

  // The option getopt_long named by its value, and the argument exactly as
  // that option is written.
  const auto place_of = [&options](int value) {
    // Long options return 0x100 plus their place, above any character: 0x102 is place 2, while a
    // short option returns its own letter and is looked up.
    if (value >= kFirstLong) return static_cast<std::size_t>(value - kFirstLong);
    std::size_t i = 0;
    while (i < options.size() && options[i].short_name != value) ++i;
    return i;
  };
  const auto spelled = [&options](std::size_t i, int value) {
    return value >= kFirstLong ? "--" + std::string(options[i].name) : std::string("-") + options[i].short_name;
  };

  std::vector<CommandLineItem> items;
  opterr = 0;
  optind = 0;  // a fresh scan
  for (;;) {
    const int at = optind == 0 ? 1 : optind;  // the argument this call reads
    const int c = getopt_long(argc, argv.data(), shorts.c_str(), table.data(), nullptr);
    if (c == -1) {
      // The end, or a "--" getopt_long took as the end of the options.
      if (at < argc) {
        // Operands come back as 1, so -1 before the last argument can only mean "--".
        if (!dashdash_ends_options) {
          items.push_back(CommandLineItem{CommandLineItem::Kind::unknown, 0, words[static_cast<std::size_t>(at)], {}});
          return items;
        }
        for (int i = optind; i < argc; ++i) {
          items.push_back(CommandLineItem{CommandLineItem::Kind::operand, 0, words[static_cast<std::size_t>(i)], {}});
        }
      }
      return items;
    }
    const std::string& word = words[static_cast<std::size_t>(at)];
    if (c == 1) {
      items.push_back(CommandLineItem{CommandLineItem::Kind::operand, 0, optarg, {}});
      continue;
    }
    // For a missing value the leading ':' in shorts makes getopt_long return ':' and leave the
    // option's own value in optopt.
    const int value = c == ':' ? optopt : c;
    const std::size_t i = c == '?' ? options.size() : place_of(value);
    // getopt_long also takes "--verb" for "--verbose", "--name=VALUE" and joined short options.
    // Comparing the whole argument with the exact spelling turns these into unknown items. The
    // size test comes first, since spelled indexes the table.
    if (i >= options.size() || word != spelled(i, value)) {
      items.push_back(CommandLineItem{CommandLineItem::Kind::unknown, 0, word, {}});
      return items;
    }
    if (c == ':') {
      items.push_back(CommandLineItem{CommandLineItem::Kind::missing_value, i, word, {}});
      return items;
    }
    items.push_back(CommandLineItem{CommandLineItem::Kind::option, i, word,
                                    options[i].takes_value && optarg != nullptr ? optarg : ""});
  }
}

std::optional<int> answer_help_or_version(const std::vector<std::string>& args, std::string_view help,
                                          std::string_view version, int done, int failed) {
  for (const std::string& a : args) {
    // The first match decides, even where the word stands after "--" or as another option's value.
    const bool asks_help = a == "--help" || a == "-h";
    if (!asks_help && a != "--version") continue;
    const std::string_view text = asks_help ? help : version;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    // Standard output is buffered, so a full disk may show only at the flush; success is claimed
    // only after it.
    return written && std::fflush(stdout) == 0 && !std::ferror(stdout) ? done : failed;
  }
  return std::nullopt;
}

void say_usage_error(std::string_view program, std::string_view text) {
  const std::string name(program);
  std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", name.c_str(), escape_controls(text).c_str(),
               name.c_str());
}

int run_tool_command(std::string_view program, int usage_exit, const std::function<int()>& body) {
  return run_reporting_failures(program, [&] {
    try {
      // UsageError is no std::exception; caught here, it keeps its own exit code instead of ending
      // as an unexpected failure with code 1.
      return body();
    } catch (const UsageError& e) {
      say_usage_error(program, e.text);
      return usage_exit;
    }
  });
}

}  // namespace kelvaron
