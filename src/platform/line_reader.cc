#include "platform/line_reader.h"

#include <algorithm>

namespace kelvaron {

LineReader::LineReader(std::string_view text) {
  const std::size_t eof = text.find('\x1a');
  text_ = eof == std::string_view::npos ? text : text.substr(0, eof);
}

std::string LineReader::read_line() { return std::string(read_line_view()); }

std::string_view LineReader::read_line_view() {
  if (at_end()) return {};
  const std::size_t end = text_.find_first_of("\r\n", pos_);
  const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
  const std::size_t keep = std::min(stop - pos_, kMaxLine);
  const std::string_view line = text_.substr(pos_, keep);
  pos_ = stop;
  if (pos_ < text_.size()) {
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      pos_ += 2;
    } else {
      pos_ += 1;
    }
  }
  return line;
}

}  // namespace kelvaron
