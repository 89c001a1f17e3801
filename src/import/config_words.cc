/*
 * Cuts configuration text into numbered lines and lines into words. A file is either streamed in
 * pieces by for_each_config_line, or, once in memory, cut by config_line_runs into runs that
 * for_each_line_of walks one by one. Both ways must agree on line numbers, the dropped CR and the
 * Ctrl-Z end. The views handed out point into the caller's text or a reused buffer, so a sink
 * copies what it keeps.
 */
#include "import/config_words.h"

#include <algorithm>
#include <cerrno>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

void split_config_words(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    // A quote counts only where a word begins: "a b"c gives a b and then c, while x"y z" splits at
    // the blank into x"y and z". An empty pair of quotes gives an empty word, so later words keep
    // their positions.
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      out.push_back(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      out.push_back(line.substr(start, i - start));
    }
  }
}

void for_each_config_line(const std::string& path, const std::string& what, const ConfigLineSink& on_line,
                          const std::function<void(std::string_view)>& on_piece) {
  constexpr std::size_t kPiece = std::size_t{256} << 10;
  std::size_t number = 0;
  std::string carry;    // a line begun in an earlier piece
  bool ended = false;   // a DOS end-of-file mark (Ctrl-Z) was met: what follows is not read
  const auto line = [&](std::string_view text) {
    if (ended) return;
    // The flag outlives this call, since later lines and pieces still arrive; on_piece goes on
    // receiving them. A mark at the start of a line yields no line at all.
    if (const std::size_t mark = text.find('\x1a'); mark != std::string_view::npos) {
      text = text.substr(0, mark);
      ended = true;
      if (text.empty()) return;
    }
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    on_line(text, ++number);
  };
  const ReadResult r = read_file_chunked(path, kPiece, [&](std::string_view piece) {
    if (on_piece) on_piece(piece);
    for (std::size_t end; (end = piece.find('\n')) != std::string_view::npos; piece.remove_prefix(end + 1)) {
      if (carry.empty()) {
        line(piece.substr(0, end));
      } else {
        carry.append(piece.substr(0, end));
        line(carry);
        carry.clear();
      }
    }
    // What follows the piece's last LF waits here for the next piece, so a line may span several.
    carry.append(piece);
  });
  if (r.status == ReadStatus::missing) throw Failure(what, path, errno_text(ENOENT), ENOENT);
  if (r.status != ReadStatus::ok) throw Failure(what, path, r.reason, r.error);
  // The last line may lack an LF.
  if (!carry.empty()) line(carry);
}

std::vector<ConfigLines> config_line_runs(std::string_view text, std::size_t bytes) {
  // A Ctrl-Z ends the text: what is before it on its line is the last line.
  text = text.substr(0, text.find('\x1a'));
  std::vector<ConfigLines> out;
  std::size_t number = 1;
  while (!text.empty()) {
    std::size_t end = text.size();
    if (bytes < text.size()) {
      const std::size_t nl = text.find('\n', bytes);
      if (nl != std::string_view::npos) end = nl + 1;
    }
    const std::string_view run = text.substr(0, end);
    out.push_back(ConfigLines{run, number});
    number += static_cast<std::size_t>(std::count(run.begin(), run.end(), '\n'));
    text.remove_prefix(end);
  }
  return out;
}

void for_each_line_of(const ConfigLines& run, const ConfigLineSink& on_line) {
  std::size_t number = run.first_number;
  std::string_view rest = run.text;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    rest.remove_prefix(nl == std::string_view::npos ? rest.size() : nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line, number++);
  }
}

}  // namespace kelvaron
