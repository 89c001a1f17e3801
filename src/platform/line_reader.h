// Reads a text line by line, the way every text input of the program is
// read: CR LF, lone CR or lone LF end a line; a line is cut after 255 bytes
// and the rest of it skipped; a byte 26 ends the text like its physical end;
// a final line end makes no extra line.
//
// The text is either held in memory, or read from an open file in pieces
// (the summary log of a hub is large and is read once, front to back).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace kelvaron {

inline constexpr std::size_t kMaxLine = 255;

class LineReader {
 public:
  // Receives every byte read from a file, the bytes after a byte 26 too.
  using ByteSink = std::function<void(std::string_view)>;

  LineReader() = default;
  // The reader keeps a view: the text must outlive it.
  explicit LineReader(std::string_view text);
  // Reads the open file `fd`, which it then owns, in pieces of `piece` bytes;
  // hands every byte read to `sink`. A read error is a Failure naming `name`.
  LineReader(int fd, std::string name, ByteSink sink, std::size_t piece = std::size_t{1} << 16);

  LineReader(LineReader&& other) noexcept;
  LineReader& operator=(LineReader&& other) noexcept;
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // The next line, cut to 255 bytes; empty once the text is at its end.
  std::string read_line();
  // The same line as a view, without a copy; valid until the next read.
  std::string_view read_line_view();
  // True as soon as the last line has been read (at once for an empty text).
  bool at_end() const { return pos_ >= text_.size() && (fd_ < 0 || ended_); }

  // The text comes from a file (not from memory).
  bool from_file() const { return fd_ >= 0 || !name_.empty(); }

  // Reads the rest of the file (beyond a byte 26 too) into the sink and
  // closes it; nothing for a text in memory.
  void drain();

 private:
  void close_fd();
  // Reads the next piece when the buffered text is used up.
  void refill();
  void steal(LineReader& other) noexcept;

  std::string_view text_;  // the unread text in memory (or the buffered piece)
  std::size_t pos_ = 0;

  int fd_ = -1;
  bool ended_ = false;  // the file's end or a byte 26 was reached
  std::string name_;
  ByteSink sink_;
  std::size_t piece_ = 0;
  std::string buf_;
  std::string line_;
};

}  // namespace kelvaron
