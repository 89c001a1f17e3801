#include "import/config_words.h"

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
    carry.append(piece);
  });
  if (r.status == ReadStatus::missing) throw Failure(what, path, errno_text(ENOENT), ENOENT);
  if (r.status != ReadStatus::ok) throw Failure(what, path, r.reason, r.error);
  if (!carry.empty()) line(carry);
}

}  // namespace kelvaron
