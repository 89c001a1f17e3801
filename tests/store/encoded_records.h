// A record's file bytes as a string, for tests that compare them.
#pragma once

#include <string>

#include "store/records.h"

namespace kelvaron {

inline std::string encoded(const AreaRecord& r) {
  std::string out(AreaRecord::kSize, '\0');
  encode_area(r, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

inline std::string encoded(const NodeRecord& r) {
  std::string out(NodeRecord::kSize, '\0');
  encode_node(r, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

}  // namespace kelvaron
