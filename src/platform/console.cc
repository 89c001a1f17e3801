#include "platform/console.h"

#include <unistd.h>

namespace kelvaron {

namespace {

// Text palette index to the ANSI colour number of the same hue.
constexpr int kAnsiHue[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalConsole::TerminalConsole(std::FILE* out) : out_(out), terminal_(::isatty(::fileno(out)) == 1) {}

void TerminalConsole::clear() {
  if (terminal_) std::fputs("\x1b[2J\x1b[H", out_);
}

void TerminalConsole::set_color(int palette_index) {
  if (!terminal_) return;
  const int hue = kAnsiHue[palette_index & 7];
  const int base = (palette_index & 8) != 0 ? 90 : 30;
  std::fprintf(out_, "\x1b[0;%dm", base + hue);
}

void TerminalConsole::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

void TerminalConsole::end_line() {
  std::fputc('\n', out_);
  std::fflush(out_);
}

void TerminalConsole::write_blocks(int count) {
  for (int i = 0; i < count; ++i) std::fputs("\xe2\x96\x88", out_);
}

}  // namespace kelvaron
