// The readers of a history's packed day texts: a text is taken only in
// exactly the form the writers give it (so it is written back byte for
// byte), the three readers of a day's rows agree, and no text crashes one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "history/content_day_rows.h"
#include "history/day_rows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvaron;
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  const unsigned pick = data[0] % 6u;
  if (pick < 2) {
    const KeyKind kind = pick == 0 ? KeyKind::areas : KeyKind::nodes;
    std::vector<KeyCounts> rows;
    std::vector<RowPlace> places;
    const bool decoded = decode_day_rows(text, kind, rows);
    FUZZ_CHECK(decoded == place_day_rows(text, kind, places));
    if (!decoded) return 0;
    FUZZ_CHECK(encode_day_rows(kind, rows) == text);
    FUZZ_CHECK(places.size() == rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      FUZZ_CHECK(places[i].id == rows[i].id);
      FUZZ_CHECK(places[i].counts_at + places[i].counts_size <= text.size());
      std::optional<KeyCounts> found;
      FUZZ_CHECK(find_day_row(text, kind, rows[i].id, found) && found);
      FUZZ_CHECK(found->counts == rows[i].counts);
    }
    return 0;
  }
  const ContentKind kind = kContentKinds[pick - 2];
  std::vector<ContentRow> rows;
  if (decode_content_rows(text, kind, rows)) FUZZ_CHECK(encode_content_rows(kind, rows) == text);
  return 0;
}
