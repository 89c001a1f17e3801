#include "import/sbbsecho.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <optional>

#include "platform/failure.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string_view trim_cr(std::string_view s) {
  if (!s.empty() && s.back() == '\r') s.remove_suffix(1);
  return s;
}

// The time in a value: decimal, or hexadecimal after "0x"; nothing for other
// text (a time written for people).
std::optional<std::uint64_t> time_value(std::string_view value) {
  int base = 10;
  if (value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X')) {
    value.remove_prefix(2);
    base = 16;
  }
  std::uint64_t t = 0;
  const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), t, base);
  if (err != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
  return t;
}

}  // namespace

Reading read_sbbsecho_statistics(std::string file, const std::string& name) {
  const auto source = std::make_shared<const std::string>(std::move(file));
  // The tosser ends every line: a file cut short ends inside one.
  if (!source->empty() && source->back() != '\n') {
    throw Failure("damaged SBBSecho echostats.ini file", name, "it ends inside a line (cut short)");
  }
  Reading r;
  r.sources.push_back(source);
  std::string_view rest = *source;
  std::size_t number = 0;
  bool in_area = false;  // the rows grow: the current area is the last row
  while (!rest.empty()) {
    const std::size_t line_end = std::min(rest.find('\n'), rest.size());
    const std::string_view line = trimmed(trim_cr(rest.substr(0, line_end)));
    rest.remove_prefix(std::min(line_end + 1, rest.size()));
    ++number;
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    const auto bad_line = [&] {
      return Failure("not an SBBSecho echostats.ini file", name, "line " + std::to_string(number) + " is no INI line");
    };
    if (line.front() == '[') {
      if (line.back() != ']' || line.size() < 3) throw bad_line();
      const std::string_view tag = trimmed(line.substr(1, line.size() - 2));
      r.areas.push_back(TosserArea{tag, {}});
      r.rows.push_back(CounterRow{tag, "", 0, 0, 0});
      in_area = true;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos || eq == 0) throw bad_line();
    if (!in_area) continue;  // keys before the first section belong to no area
    CounterRow* area = &r.rows.back();
    const std::string_view key = trimmed(line.substr(0, eq));
    const std::string_view value = trimmed(line.substr(eq + 1));
    // The times an area's counting began (FirstImported, FirstDuplicate...):
    // its start. Their copies for people (".localtime") are no number.
    if (key.size() > 5 && equal_ignoring_ascii_case(key.substr(0, 5), "First")) {
      if (const std::optional<std::uint64_t> t = time_value(value); t && *t != 0) {
        r.start.add(*t);
        area->start = area->start == 0 ? *t : std::min(area->start, *t);
      }
      continue;
    }
    std::uint64_t* counter = equal_ignoring_ascii_case(key, "TotalImported")    ? &area->msgs
                             : equal_ignoring_ascii_case(key, "TotalDuplicate") ? &area->dupes
                                                                          : nullptr;
    if (counter == nullptr) continue;
    const auto [end, err] = std::from_chars(value.data(), value.data() + value.size(), *counter);
    if (err != std::errc() || end != value.data() + value.size()) {
      throw Failure("damaged SBBSecho echostats.ini file", name,
                    "line " + std::to_string(number) + ": " + std::string(key) + " is not a count");
    }
  }
  return r;
}

}  // namespace kelvaron
