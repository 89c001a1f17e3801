/*
 * Feeds mount_point_directories a mountinfo text and compares, as an unordered set, the parent
 * directories of the mount points in it.
 */
#include "import/import_checks.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>

namespace kelvaron {
namespace {

TEST(ImportChecks, TheDirectoriesThatHoldAMountPoint) {
  const std::string mountinfo =
      "21 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "35 21 0:30 / /srv/fido rw shared:2 - ext4 /dev/sdb1 rw\n"
      "36 35 8:1 /var/areas.dat /srv/fido/echo/fido.jdt rw - ext4 /dev/sda1 rw\n"
      "37 21 8:1 /x /home/sys\\040op/bases\\134b/mail rw - ext4 /dev/sda1 rw\n"
      "38 21 0:31 / /top rw - tmpfs tmpfs rw\n"
      "broken\n";
  // The fifth field counts: octal \040 becomes a space and \134 a backslash, /top gives "/", and
  // the line "broken" adds nothing.
  const std::unordered_set<std::string> want = {"/srv", "/srv/fido/echo", "/home/sys op/bases\\b", "/"};
  EXPECT_EQ(mount_point_directories(mountinfo), want);
  EXPECT_TRUE(mount_point_directories("").empty());
}

}  // namespace
}  // namespace kelvaron
