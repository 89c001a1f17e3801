// The tosser's area file reader, through a real file as the run reads it:
// any bytes give a table (or a Failure), and a lookup finds the letter of
// the first entry of a name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "platform/failure.h"
#include "reports/group_table.h"
#include "reports/groups.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaron;
  static const std::string path = "/tmp/kelvaron-fuzz-areas-" + std::to_string(::getpid());
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  } else {
    return 0;
  }
  GroupTable groups;
  try {
    load_area_groups(groups, path);
  } catch (const Failure&) {
    std::remove(path.c_str());
    return 0;
  }
  std::remove(path.c_str());
  const std::vector<AreaFileRecord> entries = groups.entries();
  FUZZ_CHECK(entries.size() <= 10000);
  FUZZ_CHECK(entries.size() <= size / 1024 + 1);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    FUZZ_CHECK(name.size() <= 50);
    FUZZ_CHECK(name.empty() || name.back() != ' ');
    char first = 0;
    for (std::size_t j = 0; j <= i && first == 0; ++j) {
      if (entries[j].name == name) first = entries[j].letter;
    }
    FUZZ_CHECK(group_letter(groups, name) == first);
    FUZZ_CHECK(group_letter(groups, name + "   ") == first);
  }
  return 0;
}
