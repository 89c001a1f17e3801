#include "import/hpt.h"

#include <cstdint>
#include <optional>
#include <memory>
#include <vector>

#include "platform/failure.h"
#include "platform/text.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

constexpr std::size_t kLinkSize = 8 + 6 * 4;  // four 16-bit address parts, six 32-bit counters

std::uint16_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8);
}

std::uint32_t u32(std::string_view b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

// The rows of the file after a header of `header` bytes; nothing unless the
// records fill the file exactly.
std::optional<Reading> parse_after(std::string_view b, std::size_t header) {
  Reading r;
  r.rows.reserve(b.size() / kLinkSize);  // at most: each row takes a link record
  // A hub's links are few beside its rows: their addresses are written once.
  struct CachedAddress {
    std::uint64_t key = ~std::uint64_t{0};
    std::string text;
  };
  std::vector<CachedAddress> addresses(std::size_t{1} << 15);
  std::size_t at = header;
  if (b.size() < header) return std::nullopt;
  while (at < b.size()) {
    if (b.size() - at < 4) return std::nullopt;
    const std::uint16_t links = u16(b, at);
    const std::uint16_t tag_len = u16(b, at + 2);
    at += 4;
    if (b.size() - at < tag_len) return std::nullopt;
    const std::string_view tag = b.substr(at, tag_len);
    at += tag_len;
    if (tag.empty() || (b.size() - at) / kLinkSize < links) return std::nullopt;
    r.areas.push_back(TosserArea{tag, {}});
    for (std::uint16_t l = 0; l < links; ++l, at += kLinkSize) {
      CounterRow row;
      row.area = tag;
      const std::uint64_t key = static_cast<std::uint64_t>(u32(b, at)) << 32 | u32(b, at + 4);
      CachedAddress& cached = addresses[(key * 0x9e3779b97f4a7c15ULL) >> 49];
      if (cached.key != key) {
        cached.key = key;
        cached.text = log_address(u16(b, at), u16(b, at + 2), u16(b, at + 4), u16(b, at + 6));
      }
      row.node = cached.text;
      row.msgs = u32(b, at + 8);    // in
      row.sent = u32(b, at + 12);   // out
      row.dupes = u32(b, at + 16);  // duplicates
      r.rows.push_back(std::move(row));
    }
  }
  return r;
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

Reading read_hpt_statistics(std::string file, const std::string& name) {
  const auto source = std::make_shared<const std::string>(std::move(file));
  const std::string_view bytes = *source;
  if (bytes.size() < 4 || bytes.substr(0, 2) != "vk") {
    throw Failure("not an hpt statistics file", name, "it does not begin with \"vk\"");
  }
  if (u16(bytes, 2) != 1) {
    throw Failure("unknown hpt statistics file", name, "revision " + std::to_string(u16(bytes, 2)));
  }
  // The 64-bit layout first: a file that parses in both is taken as it.
  for (const std::size_t header : {std::size_t{24}, std::size_t{16}}) {
    if (std::optional<Reading> r = parse_after(bytes, header)) {
      r->sources.push_back(source);
      return std::move(*r);
    }
  }
  throw Failure("damaged hpt statistics file", name, "its records do not fill it (truncated or damaged)");
}

FidoConfig read_fidoconfig(const std::string& path) {
  FidoConfig out;
  read_config_file(path, out, 0);
  return out;
}

}  // namespace kelvaron
