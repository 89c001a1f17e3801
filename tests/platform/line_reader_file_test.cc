// A log read from its file in pieces must give the lines, the end and the
// bytes that reading it from memory gives, wherever the pieces are cut.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/line_reader.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

struct Read {
  std::vector<std::string> lines;
  std::vector<bool> ends;  // at_end() after each line
  bool bool_at_start = false;
};

template <class Reader>
Read read_all(Reader& r) {
  Read out;
  out.bool_at_start = r.at_end();
  for (int guard = 0; !r.at_end() && guard < 10000; ++guard) {
    out.lines.push_back(std::string(r.read_line_view()));
    out.ends.push_back(r.at_end());
  }
  out.lines.push_back(r.read_line());  // reading at the end gives an empty line
  return out;
}

// Lines of every length up to 40 with every kind of line end, so that line
// ends fall on each place of a piece (its last bytes in particular).
std::string many_short_lines() {
  const std::vector<std::string> ends = {"\r\n", "\n", "\r"};
  std::string text;
  for (std::size_t n = 0; n < 120; ++n) text += std::string(n % 41, static_cast<char>('a' + n % 26)) + ends[n % 3];
  return text;
}

TEST(LineReaderFromFile, SameLinesAsFromMemoryAtEveryPieceSize) {
  const std::string long_line = std::string(300, 'x') + "TAIL";
  const std::vector<std::string> texts = {
      "",
      "one",
      "one\r\ntwo\r\n",
      "one\rtwo\nthree\r\n\r\nfive",
      "cr at end\r",
      "\r\n\r\n",
      "\n\r",
      long_line + "\r\nnext\r\n" + long_line,
      "before\x1a" "after\r\nmore",
      "\x1a",
      "line\r\n\x1a\r\n",
      std::string("nul\0byte\r\n", 10),
      many_short_lines(),
  };
  const fs::path path = fs::temp_directory_path() / ("kelvaron-lines-" + std::to_string(::getpid()));
  for (const std::string& text : texts) {
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    LineReader mem(text);
    const Read want = read_all(mem);
    for (const std::size_t piece : {1U, 2U, 3U, 5U, 7U, 13U, 64U, 65536U}) {
      std::string seen;
      LineReader file(::open(path.c_str(), O_RDONLY), "test", [&seen](std::string_view b) { seen.append(b); },
                      piece);
      const Read got = read_all(file);
      EXPECT_EQ(got.bool_at_start, want.bool_at_start) << "piece " << piece;
      EXPECT_EQ(got.lines, want.lines) << "piece " << piece;
      EXPECT_EQ(got.ends, want.ends) << "piece " << piece;
      file.drain();
      EXPECT_EQ(seen, text) << "every byte reaches the sink, piece " << piece;
    }
  }
  fs::remove(path);
}

TEST(LineReaderFromFile, AMovedReaderGoesOnWhereItStood) {
  const fs::path path = fs::temp_directory_path() / ("kelvaron-moved-" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "a\r\nb\r\nc\r\n";
  }
  LineReader r(::open(path.c_str(), O_RDONLY), "test", nullptr);
  EXPECT_EQ(r.read_line(), "a");
  EXPECT_EQ(r.read_line(), "b");
  LineReader moved = std::move(r);
  EXPECT_EQ(moved.read_line(), "c");
  EXPECT_TRUE(moved.at_end());
  fs::remove(path);
}

}  // namespace
}  // namespace kelvaron
