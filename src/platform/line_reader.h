// Reads a text held in memory line by line, the way every text input of the
// program is read: CR LF, lone CR or lone LF end a line; a line is cut after
// 255 bytes and the rest of it skipped; a byte 26 ends the text like its
// physical end; a final line end makes no extra line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelvaron {

inline constexpr std::size_t kMaxLine = 255;

class LineReader {
 public:
  LineReader() = default;
  // The reader keeps a view: the text must outlive it.
  explicit LineReader(std::string_view text);

  // The next line, cut to 255 bytes; empty once the text is at its end.
  std::string read_line();
  // The same line as a view into the text, without a copy; valid as long as
  // the text is.
  std::string_view read_line_view();
  // True as soon as the last line has been read (at once for an empty text).
  bool at_end() const { return pos_ >= text_.size(); }
  // Back to the first line.
  void rewind() { pos_ = 0; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

}  // namespace kelvaron
