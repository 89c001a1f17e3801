/*
 * Checks which pages fault_in brings into memory by asking the kernel through mincore and
 * comparing the answer with the pages the blocks overlap. Each case gets a new 12 MiB mapping,
 * because pages touched by an earlier case would still be resident. Marker bytes go in before the
 * call and are read back after it, to tell kept blocks from cleared ones.
 */
#include "platform/fresh_memory.h"
#include "platform/threads_setting.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kelvaron {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kMiB = std::size_t{1} << 20;

// Fresh anonymous memory, in 4 KiB pages, that no one has touched yet.
class FreshMapping {
 public:
  // Huge pages are turned off because a single fault could otherwise bring in 2 MiB and make pages
  // outside the blocks resident too.
  explicit FreshMapping(std::size_t bytes) : bytes_(bytes) {
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    ::madvise(p, bytes, MADV_NOHUGEPAGE);
    p_ = static_cast<unsigned char*>(p);
  }
  // The destructor unmaps the memory, so a copy would unmap the same range twice.
  FreshMapping(const FreshMapping&) = delete;
  FreshMapping& operator=(const FreshMapping&) = delete;
  ~FreshMapping() { ::munmap(p_, bytes_); }
  unsigned char* data() { return p_; }
  // Whether each page is in memory.
  std::vector<bool> resident() const {
    // mincore writes one byte per page, with a partial last page counted whole: 12 MiB needs 3072
    // bytes.
    std::vector<unsigned char> in((bytes_ + kPage - 1) / kPage);
    EXPECT_EQ(::mincore(p_, bytes_, in.data()), 0);
    std::vector<bool> out;
    // Only the lowest bit tells residency; the others are not defined for callers.
    for (const unsigned char c : in) out.push_back((c & 1) != 0);
    return out;
  }

 private:
  unsigned char* p_ = nullptr;
  std::size_t bytes_ = 0;
};

TEST(FaultIn, TouchesEveryPageOfTheBlocksOnlyAndKeepsOrClearsTheirBytes) {
  if (::sysconf(_SC_PAGESIZE) != static_cast<long>(kPage)) GTEST_SKIP() << "pages are not 4 KiB here";
  struct Range {
    std::size_t offset, bytes;
    bool clear = false;
  };
  struct Case {
    const char* name;
    std::vector<Range> blocks;
  };
  // Offsets in a mapping of 12 MiB; blocks begin and end inside pages and
  // cross 2 MiB bounds, small ones stay on the calling thread.
  const Case cases[] = {
      {"nothing", {}},
      {"an empty block", {{5 * kPage, 0}}},
      {"one byte", {{3 * kPage + 17, 1}}},
      {"a few pages, ends inside a page", {{kPage + 100, 5 * kPage}}},
      {"several MiB across huge page bounds", {{kMiB + 123, 7 * kMiB + 4000}}},
      {"two large blocks with a gap between", {{100, 3 * kMiB}, {6 * kMiB + 1, 5 * kMiB}}},
      {"a large and a small block", {{2 * kMiB - 1, 4 * kMiB}, {10 * kMiB, 10}}},
      {"a block kept and one cleared", {{3, 5 * kMiB}, {7 * kMiB + 5, 3 * kMiB, true}}},
      {"a small block cleared", {{kPage - 1, 2, true}}},
  };
  for (const char* threads : {"1", "3", "8"}) {
    const ThreadsSetting setting(threads);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", threads " + threads);
      FreshMapping m(12 * kMiB);
      // A few bytes written before: they must stay.
      std::vector<MemoryBlock> blocks;
      std::vector<bool> want(12 * kMiB / kPage, false);
      for (const Range& r : c.blocks) {
        blocks.push_back({m.data() + r.offset, r.bytes, r.clear});
        // An empty block has no first or last byte, and writing markers for it would touch pages
        // that must stay absent.
        if (r.bytes == 0) continue;
        m.data()[r.offset] = 0x5a;
        // Written second, so in a block of one byte this marker replaces 0x5a.
        m.data()[r.offset + r.bytes - 1] = 0xa5;
        // Both ends count: offset 4095 with 2 bytes covers pages 0 and 1.
        for (std::size_t page = r.offset / kPage; page <= (r.offset + r.bytes - 1) / kPage; ++page) want[page] = true;
      }
      fault_in(blocks);
      // Taken before the bytes are checked, since reading a page can make it resident.
      const std::vector<bool> got = m.resident();
      for (std::size_t page = 0; page < want.size(); ++page) {
        ASSERT_EQ(got[page], want[page]) << "page " << page;
      }
      for (const Range& r : c.blocks) {
        if (r.bytes == 0) continue;
        EXPECT_EQ(m.data()[r.offset], r.clear ? 0 : r.bytes == 1 ? 0xa5 : 0x5a);
        EXPECT_EQ(m.data()[r.offset + r.bytes - 1], r.clear ? 0 : 0xa5);
        // Half-page steps sample the inside of the block, which is zero whether kept or cleared,
        // as the mapping began zeroed.
        for (std::size_t at = r.offset + 1; at + 1 < r.offset + r.bytes; at += kPage / 2) {
          ASSERT_EQ(m.data()[at], 0) << "byte " << at;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kelvaron
