#include "import/hpt.h"

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

constexpr std::size_t kLinkSize = 8 + 6 * 4;  // four 16-bit address parts, six 32-bit counters

// True when the area records after a header of `header` bytes fill the
// file exactly.
bool fills(std::string_view b, std::size_t header) {
  if (b.size() < header) return false;
  std::size_t at = header;
  while (at < b.size()) {
    if (b.size() - at < 4) return false;
    const std::uint16_t links = le16_at(b, at);
    const std::uint16_t tag_len = le16_at(b, at + 2);
    at += 4;
    if (tag_len == 0 || b.size() - at < tag_len) return false;
    at += tag_len;
    if ((b.size() - at) / kLinkSize < links) return false;
    at += std::size_t{links} * kLinkSize;
  }
  return true;
}

// Hands the rows after a header of `header` bytes to `sink`; the file fills.
std::vector<TosserArea> emit_rows(std::string_view b, std::size_t header, const RowSink& sink) {
  std::vector<TosserArea> areas;
  // A hub's links are few beside its rows: each address is written once,
  // into a table by its four parts (open addressing, at most half full).
  constexpr std::size_t kSlots = std::size_t{1} << 16;
  constexpr std::uint64_t kEmpty = ~std::uint64_t{0};
  std::vector<std::uint64_t> keys(kSlots, kEmpty);
  std::vector<std::string> texts(kSlots);
  std::size_t filled = 0;
  std::string spare;
  static_assert(kSlots <= RowView::kNodeNumbers);
  // The address of the link at `at`, and its slot as the node's number.
  const auto address = [&](std::size_t at, std::uint32_t& number) -> const std::string& {
    const std::uint64_t key = static_cast<std::uint64_t>(le32_at(b, at)) << 32 | le32_at(b, at + 4);
    for (std::size_t h = (key * 0x9e3779b97f4a7c15ULL) >> 48;; h = (h + 1) & (kSlots - 1)) {
      number = static_cast<std::uint32_t>(h);
      if (keys[h] == key) return texts[h];
      if (keys[h] != kEmpty) continue;
      std::string text = log_address(le16_at(b, at), le16_at(b, at + 2), le16_at(b, at + 4), le16_at(b, at + 6));
      if (2 * (filled + 1) > kSlots) {  // a table full of links: no more kept
        number = RowView::kNoNodeNumber;
        return spare = std::move(text);
      }
      ++filled;
      keys[h] = key;
      return texts[h] = std::move(text);
    }
  };
  for (std::size_t at = header; at < b.size();) {
    const std::uint16_t links = le16_at(b, at);
    const std::uint16_t tag_len = le16_at(b, at + 2);
    const std::string_view tag = b.substr(at + 4, tag_len);
    at += 4 + std::size_t{tag_len};
    areas.push_back(TosserArea{tag, {}});
    for (std::uint16_t l = 0; l < links; ++l, at += kLinkSize) {
      // in, out, duplicates (then bad and the byte counts, not used)
      std::uint32_t number = RowView::kNoNodeNumber;
      const std::string& node = address(at, number);
      sink(RowView{tag, node, le32_at(b, at + 8), le32_at(b, at + 16), le32_at(b, at + 12), number});
    }
  }
  return areas;
}

// The words of a configuration line into `out`; a word in double quotes may
// hold spaces.
void words(std::string_view line, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    if (line[i] == '"') {
      const std::size_t end = line.find('"', i + 1);
      out.push_back(line.substr(i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1));
      i = end == std::string_view::npos ? line.size() : end + 1;
    } else {
      const std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
      out.push_back(line.substr(start, i - start));
    }
  }
}


void read_config_file(const std::string& path, FidoConfig& out, int depth) {
  if (depth > 16) throw Failure("cannot read fidoconfig", path, "includes nest more than 16 deep");
  const auto text = std::make_shared<const std::string>(read_file_or_fail(path, "cannot read fidoconfig"));
  out.texts.push_back(text);
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  std::string_view rest = *text;
  std::vector<std::string_view> w;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    words(line, w);
    if (w.size() < 2) continue;
    if (equal_ignoring_ascii_case(w[0], "include")) {
      const std::string file(w[1]);
      read_config_file(file.starts_with('/') ? file : dir + file, out, depth + 1);
    } else if (equal_ignoring_ascii_case(w[0], "echoarea")) {
      TosserArea area{w[1], {}};
      for (std::size_t i = 2; i + 1 < w.size(); ++i) {
        if (equal_ignoring_ascii_case(w[i], "-g")) area.group = w[i + 1];
      }
      out.areas.push_back(area);
    } else if (equal_ignoring_ascii_case(w[0], "badarea") || equal_ignoring_ascii_case(w[0], "dupearea") ||
               equal_ignoring_ascii_case(w[0], "netmailarea")) {
      out.pseudo.insert(ascii_upper(std::string(w[1])));
    }
  }
}

}  // namespace

std::vector<TosserArea> read_hpt_rows(std::string_view bytes, const std::string& name, const RowSink& sink) {
  if (bytes.size() < 4 || bytes.substr(0, 2) != "vk") {
    throw Failure("not an hpt statistics file", name, "it does not begin with \"vk\"");
  }
  if (le16_at(bytes, 2) != 1) {
    throw Failure("unknown hpt statistics file", name, "revision " + std::to_string(le16_at(bytes, 2)));
  }
  // The 64-bit layout first: a file that parses in both is taken as it.
  for (const std::size_t header : {std::size_t{24}, std::size_t{16}}) {
    if (fills(bytes, header)) return emit_rows(bytes, header, sink);
  }
  throw Failure("damaged hpt statistics file", name, "its records do not fill it (truncated or damaged)");
}

Reading read_hpt_statistics(std::string file, const std::string& name) {
  const auto source = std::make_shared<const std::string>(std::move(file));
  Reading r;
  r.areas = read_hpt_rows(*source, name, [&r](const RowView& v) {
    r.rows.push_back(CounterRow{v.area, std::string(v.node), v.msgs, v.dupes, v.sent});
  });
  r.sources.push_back(source);
  return r;
}

FidoConfig read_fidoconfig(const std::string& path) {
  FidoConfig out;
  read_config_file(path, out, 0);
  return out;
}

}  // namespace kelvaron
