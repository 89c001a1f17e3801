// kelvaron_floor: the cost of the I/O alone. Reads the given input files and
// writes output files of the given sizes, with plain buffered stdio; the
// benchmark times it beside each case.
//   kelvaron_floor --dir DIR [--sync] [--read FILE]... [--write NAME=BYTES]...
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Options are parsed in full before a file is opened; main then enters the directory, reads the
// inputs through one shared buffer and writes the outputs from that same buffer. Checks that fail
// end in die, which exits with status 1.
[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "kelvaron_floor: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = ".";
  bool sync = false;
  std::vector<std::string> inputs;
  std::vector<std::pair<std::string, std::size_t>> outputs;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sync") {
      sync = true;
      continue;
    }
    if (i + 1 >= argc) die("missing value after " + a);
    const std::string v = argv[++i];
    if (a == "--dir") {
      dir = v;
    } else if (a == "--read") {
      inputs.push_back(v);
    } else if (a == "--write") {
      // Splitting at the last '=' lets a name contain one: "a=b=10" gives the name "a=b" and 10
      // bytes.
      const std::size_t eq = v.rfind('=');
      if (eq == std::string::npos) die("--write NAME=BYTES");
      outputs.emplace_back(v.substr(0, eq), std::stoull(v.substr(eq + 1)));
    } else {
      die("unknown option " + a);
    }
  }
  // Files are opened only after this, so relative --read and --write names resolve here wherever
  // --dir stood among the options.
  if (::chdir(dir.c_str()) != 0) die("cannot enter " + dir);

  static char buf[1 << 16];
  std::uint64_t sum = 0;
  for (const std::string& name : inputs) {
    std::FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) die("cannot read " + name);
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
      for (std::size_t i = 0; i < n; i += 64) sum += static_cast<unsigned char>(buf[i]);
    }
    std::fclose(f);
  }
  // The sum of the sampled input bytes picks the starting letter, which keeps the read loop's
  // result in use; a sum of 27 starts at 'b'.
  for (std::size_t i = 0; i < sizeof buf; ++i) buf[i] = static_cast<char>('a' + (sum + i) % 26);
  for (const auto& [name, bytes] : outputs) {
    std::FILE* f = std::fopen(name.c_str(), "wb");
    if (f == nullptr) die("cannot create " + name);
    // 100000 bytes go out as 65536 and then 34464; a size of 0 skips the loop and leaves an empty
    // file.
    for (std::size_t left = bytes; left > 0;) {
      const std::size_t n = left < sizeof buf ? left : sizeof buf;
      if (std::fwrite(buf, 1, n, f) != n) die("cannot write " + name);
      left -= n;
    }
    if (std::fflush(f) != 0) die("cannot write " + name);
    // fsync sees only what the kernel holds, so the stdio buffer has to be flushed first.
    if (sync && ::fsync(fileno(f)) != 0) die("cannot sync " + name);
    std::fclose(f);
  }
  return 0;
}
