// One file of a base read ahead whole: its reads come from what was read,
// a read again sees the file as it is now, and a file longer than asked or
// cut short since it was opened is not read ahead.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "bases/base_file.h"
#include "bases/sample_bases.h"
#include "platform/failure.h"

namespace kelvaron {
namespace {

using namespace sample_bases;

// Writes `bytes` over the file at `offset`, keeping its size or not.
void write_at(const std::string& path, std::size_t offset, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)), static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

TEST(BaseFileReadAhead, ReadsComeFromWhatWasReadAndAReadAgainFromTheFile) {
  TempDir dir;
  const std::string path = dir.path() + "/area.jhr";
  write_bytes(path, "JAM0123456789");
  {
    const BaseFile file(path, "JAM");
    ASSERT_TRUE(file.read_whole_ahead(64));
    write_at(path, 3, "X");  // changed in place, the same size
    EXPECT_EQ(file.read(0, 5, "the base header"), "JAM01");
    EXPECT_EQ(file.read_again(0, 5, "the base header"), "JAMX1");
    std::string spare;
    EXPECT_EQ(file.read_view(5, 3, "the header of message", 1, spare), "234");
    EXPECT_TRUE(spare.empty());  // a view into what was read ahead
  }
  {
    const BaseFile file(path, "JAM");
    EXPECT_FALSE(file.read_whole_ahead(12));  // longer than asked
    write_at(path, 3, "Y");
    EXPECT_EQ(file.read(0, 5, "the base header"), "JAMY1");
  }
  const struct {
    const char* what;
    std::uint64_t offset;
    std::uint64_t length;
    const char* reason;
  } short_reads[] = {
      {"past the size as opened", 10, 4, "the base header runs past the end of the file"},
      {"cut short since", 8, 4, "the base header runs past the end of the file"},
  };
  for (const auto& c : short_reads) {
    write_bytes(path, "JAM0123456789");
    const BaseFile file(path, "JAM");
    ASSERT_EQ(::truncate(path.c_str(), 6), 0);
    EXPECT_FALSE(file.read_whole_ahead(64)) << c.what;  // cut short: nothing read ahead
    for (const bool again : {false, true}) {
      try {
        again ? file.read_again(c.offset, c.length, "the base header") : file.read(c.offset, c.length, "the base header");
        ADD_FAILURE() << c.what;
      } catch (const Failure& f) {
        EXPECT_EQ(std::string(f.what()), Failure("damaged JAM base", path, c.reason).what()) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
