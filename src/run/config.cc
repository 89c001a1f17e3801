#include "run/config.h"

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/line_reader.h"
#include "run/run_state.h"
#include "run/working_files.h"

namespace kelvaron {

namespace {

constexpr std::size_t kMaxPrefix = 250;

std::optional<std::string> prefix_of(std::string_view line) {
  if (!line.starts_with("FIC=")) return std::nullopt;
  return std::string(line.substr(4, kMaxPrefix));
}

}  // namespace

std::optional<std::string> report_prefix(std::string_view text) {
  LineReader cfg(text);
  return prefix_of(cfg.read_line_view());
}

bool parse_config(std::string_view text, RunState& s) {
  LineReader cfg(text);
  s.line = cfg.read_line();
  const std::optional<std::string> prefix = prefix_of(s.line);
  if (!prefix) return false;
  s.report_prefix = *prefix;
  if (cfg.at_end()) return false;
  s.line = cfg.read_line();
  if (!std::string_view(s.line).starts_with("FMAIL=")) return false;
  s.area_file = s.line.substr(6);
  if (cfg.at_end()) {
    s.last_day.clear();
  } else {
    s.line = cfg.read_line();
    s.last_day = s.line;
  }
  return true;
}

bool read_config(RunState& s) {
  const ReadResult file = read_file(kConfigName);
  // Missing, not a regular file, or wrong content: the foreseen end. Any
  // other failure to open or read it (permission, too many open files, a
  // disk error) is not the configuration's fault and says why.
  if (file.status == ReadStatus::unreadable && file.error != 0) {
    close_summary(s);
    throw Failure("cannot open configuration file", kConfigName, file.reason, file.error);
  }
  if (file.status != ReadStatus::ok || !parse_config(file.bytes, s)) {
    close_summary(s);
    return false;
  }
  return true;
}

void record_new_day(RunState& s) {
  s.new_day = true;
  s.new_config = "FIC=" + s.report_prefix + "\r\nFMAIL=" + s.area_file + "\r\n" + s.today + "\r\n";
}

}  // namespace kelvaron
