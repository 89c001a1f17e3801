#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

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
