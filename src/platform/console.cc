/*
 * Writes text and, on a terminal only, ANSI escape sequences to a stdio stream, and remembers the
 * first write error until take_write_error hands it over.
 */
#include "platform/console.h"

#include <unistd.h>

#include <cerrno>

namespace kelvaron {

namespace {

// Text palette index to the ANSI colour number of the same hue.
constexpr int kAnsiHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalConsole::TerminalConsole(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void TerminalConsole::note(bool ok) {
  // Later errors do not replace the first; EIO stands in when errno is 0, so a failure never reads
  // as success.
  if (!ok && error_ == 0) error_ = errno != 0 ? errno : EIO;
}

void TerminalConsole::clear() {
  if (terminal_) note(std::fputs("\x1b[2J\x1b[H", out_) >= 0);
}

void TerminalConsole::set_color(int palette_index) {
  if (!terminal_) return;
  // Index 12 has low bits 4, hue 1, and bit 8 set, giving code 91, bright red; index 1 gives 34.
  const int hue = kAnsiHue[palette_index & 7];
  const int base = (palette_index & 8) != 0 ? 90 : 30;
  note(std::fprintf(out_, "\x1b[0;%dm", base + hue) >= 0);
}

void TerminalConsole::write(std::string_view text) {
  note(std::fwrite(text.data(), 1, text.size(), out_) == text.size());
}

void TerminalConsole::end_line() {
  note(std::fputc('\n', out_) != EOF);
  note(std::fflush(out_) == 0);
}

void TerminalConsole::write_blocks(int count) {
  for (int i = 0; i < count; ++i) note(std::fputs("\xe2\x96\x88", out_) >= 0);
}

int TerminalConsole::take_write_error() {
  // Flushing first lets errors of still buffered text count in this call.
  note(std::fflush(out_) == 0);
  std::clearerr(out_);
  const int err = error_;
  error_ = 0;
  return err;
}

}  // namespace kelvaron
