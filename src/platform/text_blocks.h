// Text kept in blocks that never move, so that views into what was kept stay
// good while more is added (the names of a hub's hundred thousand areas,
// taken out of a file read in pieces).
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace kelvaron {

class TextBlocks {
 public:
  // A copy of `s` that lives as long as the blocks.
  std::string_view keep(std::string_view s) {
    if (s.empty()) return {};
    if (s.size() > room_) {
      const std::size_t size = std::max(kBlock, s.size());
      blocks_.push_back(std::unique_ptr<char[]>(new char[size]));
      at_ = blocks_.back().get();
      room_ = size;
    }
    char* const start = at_;
    at_ = std::copy(s.begin(), s.end(), at_);
    room_ -= s.size();
    return std::string_view(start, s.size());
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  std::size_t room_ = 0;
};

}  // namespace kelvaron
