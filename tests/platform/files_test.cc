#include "platform/files.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

TEST(TemporaryName, BesideTheTargetAndWithinTheFileNameLimit) {
  EXPECT_EQ(temporary_name("confs.dat"), "confs.dat.kelvaron-tmp");
  EXPECT_EQ(temporary_name("rep/x-J.TXT"), "rep/x-J.TXT.kelvaron-tmp");
  const std::string dir = std::string(300, 'd') + "/";
  for (const std::size_t base : {242u, 243u, 255u}) {
    const std::string target = dir + std::string(base, 'p');
    const std::string tmp = temporary_name(target);
    EXPECT_EQ(tmp.substr(0, dir.size()), dir) << base;
    EXPECT_LE(tmp.size() - dir.size(), 255u) << base;
    EXPECT_TRUE(tmp.ends_with(".kelvaron-tmp")) << base;
    EXPECT_NE(tmp, temporary_name(dir + std::string(base, 'q'))) << base;
  }
}

}  // namespace
}  // namespace kelvaron

namespace kelvaron {
namespace {

TEST(FileHolds, TrueOnlyForTheSameBytesWhateverThePieces) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvaron-holds-" + std::to_string(::getpid()))).string();
  struct Case {
    const char* name;
    std::optional<std::string> on_disk;  // none: no such file
    std::vector<std::string> pieces;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"same, one piece", "abcdef", {"abcdef"}, true},
      {"same, in pieces", "abcdef", {"ab", "", "cde", "f"}, true},
      {"both empty", "", {}, true},
      {"one byte differs", "abcdef", {"abc", "dEf"}, false},
      {"file longer", "abcdefg", {"abc", "def"}, false},
      {"file shorter", "abcde", {"abc", "def"}, false},
      {"high bytes", std::string("\xff\x00\x80", 3), {std::string("\xff\x00", 2), "\x80"}, true},
      {"no file", std::nullopt, {"abc"}, false},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(path);
    if (c.on_disk) std::ofstream(path, std::ios::binary) << *c.on_disk;
    const bool holds = file_holds(path, [&c](const PieceSink& sink) {
      for (const std::string& p : c.pieces) sink(p);
    });
    EXPECT_EQ(holds, c.holds) << c.name;
  }
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace kelvaron
