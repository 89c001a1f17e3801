// The console: clear, colour from the 16-colour text palette, lines of text.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace kelvaron {

class Console {
 public:
  virtual ~Console() = default;
  virtual void clear() = 0;
  // Palette index 0..15 (0 black, 1 blue, ... 7 light grey, ... 15 white).
  virtual void set_color(int palette_index) = 0;
  virtual void write(std::string_view text) = 0;
  virtual void end_line() = 0;
  // The full-block character.
  virtual void write_blocks(int count) = 0;
  // Flushes what was written; returns 0 when every write since the last
  // call reached its output, else the errno of the first that did not.
  virtual int take_write_error() = 0;
};

// Standard output. Escape sequences for clearing and colours are written only
// when standard output is a terminal; otherwise the text is written plain.
class TerminalConsole : public Console {
 public:
  explicit TerminalConsole(std::FILE* out = stdout);
  void clear() override;
  void set_color(int palette_index) override;
  void write(std::string_view text) override;
  void end_line() override;
  void write_blocks(int count) override;
  int take_write_error() override;

 private:
  void note(bool ok);
  std::FILE* out_;
  bool terminal_;
  int error_ = 0;
};

// Keeps what was written, with colours and clears as readable markers, for tests.
class RecordingConsole : public Console {
 public:
  void clear() override { text += "<clear>"; }
  void set_color(int palette_index) override { text += "<c" + std::to_string(palette_index) + ">"; }
  void write(std::string_view t) override { text += t; }
  void end_line() override { text += "\n"; }
  void write_blocks(int count) override {
    for (int i = 0; i < count; ++i) text += "\xe2\x96\x88";
  }
  int take_write_error() override { return 0; }
  std::string text;
};

}  // namespace kelvaron
