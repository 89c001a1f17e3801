// The hash under which the in-memory indexes file a name or an address:
// XXH3, whose low bits (the slot) depend on every byte.
#pragma once

#include <cstdint>
#include <string_view>

#include <xxhash.h>

namespace kelvaron {

inline std::uint64_t key_hash(std::string_view key) { return XXH3_64bits(key.data(), key.size()); }

}  // namespace kelvaron
