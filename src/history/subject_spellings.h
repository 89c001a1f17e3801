// Subjects that differ only in the case of their ASCII letters: how the
// content lists find the spellings of one subject among those they count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "history/database.h"

namespace kelvaron {

struct Spelling {
  std::int64_t id;   // in the subjects table
  std::string text;  // as recorded
};

// Among the subjects whose ids are set in `counted` (indexed by id), every
// group of two or more that differ only in ASCII case (other bytes as they
// are), each in the order of its ids.
std::vector<std::vector<Spelling>> subject_spellings(HistoryDb& db, const std::vector<bool>& counted);

}  // namespace kelvaron
