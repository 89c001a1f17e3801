// The statistics file loader: any whole number of records decodes, encodes
// back to the same bytes, and a search finds the first record of its key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_check.h"
#include "store/stat_file.h"

namespace {

template <class Rec>
void check(std::string_view bytes) {
  if (!kelvaron::whole_records<Rec>(bytes.size())) return;
  const auto file = kelvaron::StatFile<Rec>::decode(bytes);
  FUZZ_CHECK(file.size() == bytes.size() / Rec::kSize);
  FUZZ_CHECK(file.encode() == bytes);
  for (std::size_t i = 0; i < file.size(); ++i) {
    const auto found = file.find(file[i].key());
    FUZZ_CHECK(found && *found <= i && file[*found].key() == file[i].key());
    for (std::size_t j = 0; j < *found; ++j) FUZZ_CHECK(file[j].key() != file[i].key());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  check<kelvaron::AreaRecord>(bytes);
  check<kelvaron::NodeRecord>(bytes);
  return 0;
}
