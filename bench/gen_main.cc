// kelvaron_bench_gen: writes a generated node directory.
//   kelvaron_bench_gen --out DIR [--size small|hub|hub2] [--areas N] [--nodes M]
//                      [--log-areas N] [--log-nodes M] [--seed S]
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "hub_gen.h"

namespace {

// Turns the options into generation parameters, replaces the output directory, builds the five
// files in memory and writes them out. Usage errors exit with status 2, a detected write failure
// with 1.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A failed open also leaves the stream in a failed state, so this one test covers it.
  if (!out) {
    std::fprintf(stderr, "kelvaron_bench_gen: cannot write %s\n", path.c_str());
    std::exit(1);
  }
}

[[noreturn]] void usage() {
  std::fprintf(stderr,
               "usage: kelvaron_bench_gen --out DIR [--size small|hub|hub2] [--areas N] [--nodes M]\n"
               "                          [--log-areas N] [--log-nodes M] [--seed S]\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  kelvaron::bench::GenParams p;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) usage();
    const std::string v = argv[++i];
    if (a == "--out") out = v;
    else if (a == "--size") {
      // A named size sets all four counts, so order matters: "--size hub --areas 500" keeps 500
      // areas with 100000 log lines for areas, while the reverse order ends with 100000 of both.
      if (!kelvaron::bench::named_size(v, p)) usage();
    } else if (a == "--areas") p.areas = std::stoul(v);
    else if (a == "--nodes") p.nodes = std::stoul(v);
    else if (a == "--log-areas") p.log_areas = std::stoul(v);
    else if (a == "--log-nodes") p.log_nodes = std::stoul(v);
    else if (a == "--seed") p.seed = std::stoull(v);
    else usage();
  }
  // Must come before the removal below, which deletes everything already in DIR, subdirectories
  // included.
  if (out.empty()) usage();
  const std::filesystem::path dir(out);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const kelvaron::bench::GenFiles f = kelvaron::bench::generate(p);
  write(dir / "confs.dat", f.confs);
  write(dir / "nodes.dat", f.nodes);
  // The generated kelvaron.cfg carries this same name in its FMAIL= line, so the two must stay in
  // step.
  write(dir / p.area_file, f.area_file);
  write(dir / "kelvaron.cfg", f.config);
  write(dir / "summary.log", f.summary);
  std::printf("%s: %zu areas, %zu nodes, log of %zu area and %zu node lines\n", out.c_str(), p.areas, p.nodes,
              p.log_areas, p.log_nodes);
  return 0;
}
