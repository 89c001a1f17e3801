// The one check of every file a program writes: a regular file or nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

TEST(RegularOrAbsent, OnlyARegularFileOrNothingMayBeWritten) {
  const fs::path dir = fs::temp_directory_path() / ("kelvaron-targets-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string at = dir.string() + "/";
  std::ofstream(at + "file") << "x";
  fs::create_directory(at + "dir");
  ASSERT_EQ(::mkfifo((at + "fifo").c_str(), 0644), 0);
  fs::create_symlink("file", at + "link-to-file");
  fs::create_symlink("fifo", at + "link-to-fifo");
  fs::create_symlink("link-to-fifo", at + "link-to-link-to-fifo");
  fs::create_symlink("dir", at + "link-to-dir");
  fs::create_symlink("nowhere", at + "link-to-nothing");
  const struct {
    const char* name;
    const char* failure;  // empty: may be written
  } cases[] = {
      {"file", ""},
      {"absent", ""},
      {"link-to-file", ""},
      {"link-to-nothing", ""},
      {"dir", "Is a directory"},
      {"fifo", "not a regular file"},
      {"link-to-fifo", "not a regular file"},
      {"link-to-link-to-fifo", "not a regular file"},
      {"link-to-dir", "Is a directory"},
  };
  for (const auto& c : cases) {
    const std::string path = at + c.name;
    std::string got;
    try {
      check_regular_or_absent(path, "cannot write");
    } catch (const Failure& f) {
      got = f.what();
    }
    EXPECT_EQ(got, *c.failure ? "cannot write: " + path + ": " + c.failure : "") << c.name;
    // Writing goes through the same check, and leaves nothing behind.
    got.clear();
    try {
      atomic_replace(path, "new");
    } catch (const Failure& f) {
      got = f.what();
    }
    EXPECT_EQ(got.empty(), *c.failure == '\0') << c.name << ": " << got;
    EXPECT_FALSE(fs::exists(temporary_name(resolve_links(path)))) << c.name;
  }
  EXPECT_TRUE(fs::is_fifo(at + "fifo"));
  EXPECT_TRUE(fs::is_directory(at + "dir"));
  fs::remove_all(dir);
}

// A temporary's name taken by a link or a FIFO is never followed or opened
// as the file to write.
TEST(RegularOrAbsent, ATemporaryInTheWayIsNotFollowed) {
  const fs::path dir = fs::temp_directory_path() / ("kelvaron-tmp-way-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::string target = (dir / "report").string();
  std::ofstream((dir / "elsewhere").string()) << "keep";
  fs::create_symlink("elsewhere", temporary_name(target));
  EXPECT_THROW(atomic_replace(target, "new"), Failure);
  std::ifstream in((dir / "elsewhere").string());
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep");
  fs::remove(temporary_name(target));
  ASSERT_EQ(::mkfifo(temporary_name(target).c_str(), 0644), 0);
  EXPECT_THROW(atomic_replace(target, "new"), Failure);  // and does not wait for a reader
  EXPECT_TRUE(fs::is_fifo(temporary_name(target)));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kelvaron
