// The lines and words of a tosser's configuration (fidoconfig, CrashMail's
// prefs) and of the plain list of areas.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvaron {

// The words of a line: separated by spaces and tabs; a word in double
// quotes may hold spaces (a missing closing quote ends it at the line's
// end). Into `out` (cleared first); the words point into `line`.
void split_config_words(std::string_view line, std::vector<std::string_view>& out);

// Receives a line (without its LF or CR LF) and its number, from 1.
using ConfigLineSink = std::function<void(std::string_view line, std::size_t number)>;

// Every line of the file at `path`, whole however long (an area line of a
// hub lists hundreds of links), read in pieces; each piece goes to
// `on_piece` too, when given, before its lines. A missing or unreadable
// file is a Failure `what` naming it. A Ctrl-Z (a DOS editor's end-of-file
// mark) ends the text: nothing after it is read.
void for_each_config_line(const std::string& path, const std::string& what, const ConfigLineSink& on_line,
                          const std::function<void(std::string_view)>& on_piece = nullptr);

// A run of whole lines of a text, and the number of its first line.
struct ConfigLines {
  std::string_view text;
  std::size_t first_number = 1;
};

// The lines of `text` as for_each_config_line gives them, cut into runs of
// about `bytes` each at line ends (a long text's lines read on several
// cores), in their order. The runs point into `text`.
std::vector<ConfigLines> config_line_runs(std::string_view text, std::size_t bytes);

// Every line of a run, with its number.
void for_each_line_of(const ConfigLines& run, const ConfigLineSink& on_line);

}  // namespace kelvaron
