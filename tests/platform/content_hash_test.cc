// The content identity: the same hash whole or in pieces, XXH3 for what is
// written now and the earlier hash, unchanged, for what older runs stored.
#include "platform/content_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvaron {
namespace {

TEST(ContentIdentity, KnownValuesOfBothHashes) {
  const struct {
    const char* text;
    std::uint64_t xxh3, legacy;
  } cases[] = {{"", 0x2d06800538d394c2ULL, 0x0b82b2df01bc4321ULL},
               {"abc", 0x78af5f94892f3950ULL, 0x294509f71f41b3e9ULL},
               {"KELVARON-JOURNAL 2\n", 0x3d9d1fa076df575dULL, 0x16113f237baeaebbULL}};
  for (const auto& c : cases) {
    const std::string text = c.text;
    EXPECT_EQ(ContentIdentity::of(text), (ContentIdentity{text.size(), c.xxh3})) << c.text;
    EXPECT_EQ(LegacyContentHasher::of(text), (ContentIdentity{text.size(), c.legacy})) << c.text;
  }
}

TEST(ContentIdentity, PiecesGiveTheHashOfTheWhole) {
  std::string text;
  for (std::size_t i = 0; i < 300000; ++i) text += static_cast<char>(i * 131 % 251);
  const ContentIdentity whole = ContentIdentity::of(text);
  const ContentIdentity legacy_whole = LegacyContentHasher::of(text);
  EXPECT_NE(whole.hash, legacy_whole.hash);
  for (const std::size_t piece : {1u, 7u, 31u, 32u, 33u, 240u, 256u, 1000u, 65536u, 300000u}) {
    ContentHasher h;
    LegacyContentHasher legacy;
    for (std::size_t at = 0; at < text.size(); at += piece) {
      h.update(std::string_view(text).substr(at, piece));
      legacy.update(std::string_view(text).substr(at, piece));
      h.update({});  // an empty piece changes nothing
    }
    EXPECT_EQ(h.finish(), whole) << piece;
    EXPECT_EQ(legacy.finish(), legacy_whole) << piece;
  }
  // A hasher goes on after a look at its hash so far, and copies keep apart.
  ContentHasher h;
  h.update(std::string_view(text).substr(0, 1000));
  const ContentHasher at_1000 = h;
  EXPECT_EQ(h.finish(), ContentIdentity::of(std::string_view(text).substr(0, 1000)));
  h.update(std::string_view(text).substr(1000));
  EXPECT_EQ(h.finish(), whole);
  EXPECT_EQ(at_1000.finish(), ContentIdentity::of(std::string_view(text).substr(0, 1000)));
}

}  // namespace
}  // namespace kelvaron
