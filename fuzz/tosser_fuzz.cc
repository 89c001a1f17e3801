// The readers of the tossers' own files and of the import's state. The
// first byte picks the reader: hpt's file (the second byte the size of the
// pieces it comes in: the rows must be those of the file read whole),
// CrashMail's, SBBSecho's, or a state (with an odd second byte given its
// end line, so that what the check sum guards is reached), whose rows
// counted again in their own order must grow by nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "import/crashmail.h"
#include "import/day_log.h"
#include "import/hpt.h"
#include "import/sbbsecho.h"
#include "import/state.h"
#include "platform/content_hash.h"
#include "platform/failure.h"

namespace {

using namespace kelvaron;

bool same_rows(const Reading& a, const Reading& b) { return a.rows == b.rows && a.areas == b.areas; }

void hpt(const std::string& bytes, std::size_t piece) {
  Reading whole;
  try {
    whole = read_hpt_statistics(bytes, "f");
  } catch (const Failure&) {
    bool failed = false;
    try {
      read_hpt_statistics(bytes, "f", piece);
    } catch (const Failure&) {
      failed = true;
    }
    FUZZ_CHECK(failed);
    return;
  }
  FUZZ_CHECK(same_rows(read_hpt_statistics(bytes, "f", piece), whole));
  // An empty tag is an area too (the import leaves it out); a link always has a node.
  for (const CounterRow& row : whole.rows) FUZZ_CHECK(!row.node.empty());
}

void state(const std::string& bytes) {
  ImportState s;
  std::vector<StateRow> rows;
  try {
    s = decode_state(bytes, "st");
    rows = state_rows(s);
  } catch (const Failure&) {
    return;
  }
  FUZZ_CHECK(rows.size() == s.row_count);
  DayCount count(&s);
  for (const StateRow& r : rows) {
    const Growth g = count.add(RowView{r.area, r.node, r.counts[0], r.counts[1], r.counts[2]});
    FUZZ_CHECK(g == Growth{});
  }
  FUZZ_CHECK(count.new_state().row_count() == rows.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  try {
    switch (data[0] % 4) {
      case 0:
        hpt(bytes, std::size_t{data[1]} + 1);
        break;
      case 1:
        read_crashmail_statistics(bytes, "f", {"NETMAIL"});
        break;
      case 2:
        read_sbbsecho_statistics(bytes, "f");
        break;
      default:
        if (data[1] % 2 == 1) {
          char sum[24];
          // The check sum of the current layout or of the earlier ones.
          const std::uint64_t hash =
              data[1] % 4 == 1 ? ContentIdentity::of(bytes).hash : LegacyContentHasher::of(bytes).hash;
          std::snprintf(sum, sizeof sum, "\nEND %016llx\n", static_cast<unsigned long long>(hash));
          state(bytes + sum);
        } else {
          state(bytes);
        }
    }
  } catch (const Failure&) {
  }
  return 0;
}
