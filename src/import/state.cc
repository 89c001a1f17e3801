#include "import/state.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/varint.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-IMPORT-STATE 3";

constexpr bool plain_code(unsigned c) { return c > 0x20 && c != '%' && c < 0x7f; }

constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = plain_code(c);
  return t;
}();

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (kPlain[c]) {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    const int hi = hex_value(s[i + 1]);
    const int lo = hex_value(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::uint64_t get_le(const char* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(p[i]);
  return v;
}

std::string hex64(std::uint64_t v) {
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016" PRIx64, v);
  return buf;
}


}  // namespace

std::string state_escaped(std::string_view s) {
  std::string out;
  append_escaped(out, s);
  return out;
}

namespace {

// One row at the front of `rest`, taken off it; false when the bytes do not
// hold a whole row.
bool take_row(std::string_view& rest, StateRow& row) {
  const char* p = rest.data();
  const char* const end = p + rest.size();
  if (end - p < 4) return false;
  const auto area = static_cast<std::size_t>(get_le(p, 2));
  const auto node = static_cast<std::size_t>(get_le(p + 2, 2));
  p += 4;
  if (static_cast<std::size_t>(end - p) < area + node) return false;
  row.area = std::string_view(p, area);
  row.node = std::string_view(p + area, node);
  p += area + node;
  for (std::uint64_t& c : row.counts) {
    p = get_varint(p, end, c);
    if (p == nullptr) return false;
  }
  rest.remove_prefix(static_cast<std::size_t>(p - rest.data()));
  return true;
}

}  // namespace

bool StateRows::next(StateRow& row) { return !rest_.empty() && take_row(rest_, row); }

std::vector<StateRow> state_rows(const ImportState& state) {
  std::vector<StateRow> out;
  out.reserve(state.row_count);
  StateRows rows(state);
  for (StateRow row; rows.next(row);) out.push_back(row);
  return out;
}

void append_state_row(std::string& out, const RowView& row) {
  const std::size_t area = std::min<std::size_t>(row.area.size(), 0xffff);
  const std::size_t node = std::min<std::size_t>(row.node.size(), 0xffff);
  out += static_cast<char>(area & 0xff);
  out += static_cast<char>(area >> 8);
  out += static_cast<char>(node & 0xff);
  out += static_cast<char>(node >> 8);
  out.append(row.area.data(), area);
  out.append(row.node.data(), node);
  put_varint(out, row.msgs);
  put_varint(out, row.dupes);
  put_varint(out, row.sent);
}

void state_pieces(const std::string& tosser, const std::string& file, const std::string& areas,
                  std::string_view rows, std::size_t count, const std::function<void(std::string_view)>& sink) {
  std::string head = std::string(kMagic) + "\ntosser ";
  append_escaped(head, tosser);
  head += "\nfile ";
  append_escaped(head, file);
  head += "\nareas ";
  append_escaped(head, areas);
  head += "\nrows " + std::to_string(count) + "\n";
  sink(head);
  sink(rows);
  sink("\nEND " + hex64(ContentIdentity::of(rows).hash) + "\n");
}

std::string encode_state(const std::string& tosser, const std::string& file, const std::string& areas,
                         const Reading& reading) {
  std::string rows;
  for (const CounterRow& row : reading.rows) append_state_row(rows, view_of(row));
  std::string out;
  state_pieces(tosser, file, areas, rows, reading.rows.size(), [&out](std::string_view piece) { out.append(piece); });
  return out;
}

ImportState decode_state(std::string bytes, const std::string& name) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  ImportState s;
  s.text = std::make_shared<const std::string>(std::move(bytes));
  std::string_view rest = *s.text;
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  const std::optional<std::string_view> magic = next_line();
  if (!magic || *magic != kMagic) throw damaged("it is not a kelvaron-import state file");
  const auto field = [&](std::string_view key, std::string& out) {
    const std::optional<std::string_view> line = next_line();
    const std::optional<std::string> v =
        line && line->starts_with(key) ? unescaped(line->substr(key.size())) : std::nullopt;
    if (!v) throw damaged("its " + std::string(key) + "line is wrong");
    out = *v;
  };
  field("tosser ", s.tosser);
  field("file ", s.file);
  field("areas ", s.areas);
  std::string count_text;
  field("rows ", count_text);
  if (count_text.empty() || count_text.size() > 12 ||
      !std::all_of(count_text.begin(), count_text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    throw damaged("its rows line is wrong");
  }
  s.row_count = std::stoull(count_text);
  // Every row is read once here, to know the file whole before anything is
  // counted from it; the import reads them again where they stand.
  std::string_view walk = rest;
  StateRow row;
  for (std::size_t i = 0; i < s.row_count; ++i) {
    if (!take_row(walk, row)) throw damaged("it is cut short");
  }
  s.rows = rest.substr(0, rest.size() - walk.size());
  if (walk != "\nEND " + hex64(ContentIdentity::of(s.rows).hash) + "\n") {
    throw damaged(walk.starts_with("\nEND ") ? "its content does not match its check sum" : "it is cut short");
  }
  return s;
}

}  // namespace kelvaron
