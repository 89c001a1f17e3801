// The exclusive lock on the node directory.
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "platform/failure.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

TEST(DirLock, IsExclusiveAndGoneWithItsOwner) {
  std::string tmpl = (fs::temp_directory_path() / "kelvaron-lock-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string dir = tmpl;
  {
    const DirLock held(dir, 0);
    // Another opening of the directory (another run) cannot have it.
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    try {
      const DirLock second(dir, 0);
      ADD_FAILURE() << "a second lock was granted";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "cannot lock directory: " + dir + ": another run holds it");
    }
  }
  // Released with its owner, and no file of its own left behind.
  EXPECT_NO_THROW(DirLock(dir, 0));
  EXPECT_TRUE(fs::is_empty(dir));
  EXPECT_THROW(DirLock(dir + "/missing", 0), Failure);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
