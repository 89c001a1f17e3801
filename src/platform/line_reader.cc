#include "platform/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/failure.h"

namespace kelvaron {

namespace {

// Position of the first CR or LF at or after `from`, or the text's size.
// Two memchr calls, the CR search bounded by the LF found, so each byte is
// looked at no more than twice.
std::size_t line_end(std::string_view text, std::size_t from) {
  const char* begin = text.data() + from;
  const std::size_t n = text.size() - from;
  const void* lf = std::memchr(begin, '\n', n);
  const std::size_t lf_at = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : n;
  const void* cr = std::memchr(begin, '\r', lf_at);
  const std::size_t cr_at = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - begin) : lf_at;
  return from + cr_at;
}

}  // namespace

LineReader::LineReader(std::string_view text) {
  const std::size_t eof = text.find('\x1a');
  text_ = eof == std::string_view::npos ? text : text.substr(0, eof);
}

LineReader::LineReader(int fd, std::string name, ByteSink sink, std::size_t piece)
    : fd_(fd), name_(std::move(name)), sink_(std::move(sink)), piece_(std::max<std::size_t>(piece, 1)) {
  line_.reserve(kMaxLine);
  refill();
}

LineReader::LineReader(LineReader&& other) noexcept { steal(other); }

LineReader& LineReader::operator=(LineReader&& other) noexcept {
  if (this != &other) {
    close_fd();
    steal(other);
  }
  return *this;
}

LineReader::~LineReader() { close_fd(); }

void LineReader::steal(LineReader& other) noexcept {
  // The view points into other's buffer, whose bytes move with it (a moved
  // std::string keeps its heap storage; a short one is copied, so the view
  // is rebuilt from the offset).
  const bool into_buffer = other.fd_ >= 0 && !other.text_.empty();
  const std::size_t offset = into_buffer ? static_cast<std::size_t>(other.text_.data() - other.buf_.data()) : 0;
  const std::size_t size = other.text_.size();
  const bool from_memory = other.fd_ < 0 && other.name_.empty();
  pos_ = other.pos_;
  fd_ = other.fd_;
  ended_ = other.ended_;
  name_ = std::move(other.name_);
  sink_ = std::move(other.sink_);
  piece_ = other.piece_;
  buf_ = std::move(other.buf_);
  line_ = std::move(other.line_);
  text_ = into_buffer ? std::string_view(buf_).substr(offset, size) : from_memory ? other.text_ : std::string_view();
  other.fd_ = -1;
  other.text_ = {};
  other.pos_ = 0;
}

void LineReader::close_fd() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void LineReader::refill() {
  while (fd_ >= 0 && !ended_ && pos_ >= text_.size()) {
    buf_.resize(piece_);
    ssize_t n;
    do {
      n = ::read(fd_, buf_.data(), piece_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw Failure("cannot read", name_, std::strerror(errno), errno);
    buf_.resize(static_cast<std::size_t>(n));
    if (sink_ && n > 0) sink_(buf_);
    pos_ = 0;
    if (n == 0) {
      ended_ = true;
      text_ = {};
      return;
    }
    const std::size_t eof = buf_.find('\x1a');
    if (eof != std::string::npos) ended_ = true;
    text_ = std::string_view(buf_).substr(0, eof == std::string::npos ? buf_.size() : eof);
  }
}

std::string LineReader::read_line() { return std::string(read_line_view()); }

std::string_view LineReader::read_line_view() {
  if (at_end()) return {};
  if (fd_ < 0) {
    const std::size_t stop = line_end(text_, pos_);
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
  // From the file. Mostly the line and the byte after its end lie in the
  // piece at hand: nothing needs reading, and the line is a view into it.
  {
    const std::size_t start = pos_;
    const std::size_t stop = line_end(text_, start);
    if (stop + 2 < text_.size()) {
      std::size_t next = stop + 1;
      if (text_[stop] == '\r' && text_[next] == '\n') ++next;
      pos_ = next;
      return text_.substr(start, std::min(stop - start, kMaxLine));
    }
  }
  // The line may run over several pieces.
  line_.clear();
  for (;;) {
    const std::size_t stop = line_end(text_, pos_);
    if (line_.size() < kMaxLine) line_.append(text_.substr(pos_, std::min(stop - pos_, kMaxLine - line_.size())));
    pos_ = stop;
    if (pos_ < text_.size()) break;  // at the line's end
    refill();
    if (pos_ >= text_.size()) return line_;  // the text ended inside the line
  }
  const bool cr = text_[pos_] == '\r';
  ++pos_;
  if (cr) {
    refill();
    if (pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  }
  refill();
  return line_;
}

void LineReader::drain() {
  if (fd_ < 0) return;
  pos_ = text_.size();
  ended_ = true;
  std::string rest(piece_, '\0');
  for (;;) {
    ssize_t n;
    do {
      n = ::read(fd_, rest.data(), piece_);
    } while (n < 0 && errno == EINTR);
    if (n < 0) throw Failure("cannot read", name_, std::strerror(errno), errno);
    if (n == 0) break;
    if (sink_) sink_(std::string_view(rest.data(), static_cast<std::size_t>(n)));
  }
  close_fd();
}

}  // namespace kelvaron
