// kelvaron_bench_import_gen: an hpt statistics file at hub size (100,000
// areas, 3 links each, over 20,000 nodes) as it stands on two days, and its
// fidoconfig: OUT/hpt.sta.day1, OUT/hpt.sta.day2, OUT/config.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "platform/little_endian.h"

namespace {

using kelvaron::append_le16;
using kelvaron::append_le32;

std::string tag(int i) { return "HUB.AREA." + std::to_string(i); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: kelvaron_bench_import_gen OUTDIR\n");
    return 2;
  }
  const std::string out = argv[1];
  constexpr int kAreas = 100000;
  constexpr int kLinks = 3;
  constexpr int kNodes = 20000;
  for (int day = 1; day <= 2; ++day) {
    std::mt19937 engine(7);
    const auto gen = [&engine] { return static_cast<std::uint32_t>(engine()); };  // the same links and counts on both days, grown on the second
    std::string b = "vk";
    append_le16(b, 1);
    b.append(20, '\0');
    for (int a = 0; a < kAreas; ++a) {
      append_le16(b, kLinks);
      append_le16(b, static_cast<std::uint32_t>(tag(a).size()));
      b += tag(a);
      for (int l = 0; l < kLinks; ++l) {
        const std::uint32_t node = gen() % kNodes;
        for (const std::uint32_t v : {2u, 200u + node / 1000, node % 1000 + 1, 0u}) append_le16(b, v);
        const std::uint32_t in = gen() % 50, outc = gen() % 50, dupe = gen() % 3;
        const std::uint32_t roll = gen() % 4;
        const std::uint32_t grow = day == 2 ? roll : 0u;
        for (const std::uint32_t v : {in + grow, outc + grow, dupe, 0u, in * 1000, outc * 1000}) append_le32(b, v);
      }
    }
    std::ofstream(out + "/hpt.sta.day" + std::to_string(day), std::ios::binary) << b;
  }
  std::ofstream cfg(out + "/config", std::ios::binary);
  for (int a = 0; a < kAreas; ++a) cfg << "EchoArea " << tag(a) << " /fido/msg/" << a << " -b msg -g " << char('A' + a % 26) << "\n";
  return 0;
}
