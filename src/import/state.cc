#include "import/state.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "platform/failure.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-IMPORT-STATE 1";

// Bytes that could end a field or a line, '%' and bytes above ASCII are
// written as %XX, so that any name survives the file.
std::string escaped(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == '%' || c >= 0x7f) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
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

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  for (;;) {
    const std::size_t at = s.find(sep);
    out.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return out;
    s.remove_prefix(at + 1);
  }
}

bool number(std::string_view s, std::uint64_t& v) {
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  return err == std::errc() && end == s.data() + s.size() && !s.empty();
}

}  // namespace

std::string row_key(const CounterRow& row) {
  std::string key = row.area;
  key += '\0';
  key += row.node;
  return key;
}

ImportState state_of(const std::string& tosser, const std::string& file, const Reading& reading) {
  ImportState s;
  s.tosser = tosser;
  s.file = file;
  s.counters.reserve(reading.rows.size());
  for (const CounterRow& row : reading.rows) s.counters[row_key(row)] = {row.msgs, row.dupes, row.sent};
  return s;
}

std::string encode_state(const ImportState& state) {
  // Rows in key order, so that the same counters give the same file.
  std::vector<const std::pair<const std::string, std::array<std::uint64_t, 3>>*> rows;
  rows.reserve(state.counters.size());
  for (const auto& row : state.counters) rows.push_back(&row);
  std::sort(rows.begin(), rows.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::string out = std::string(kMagic) + "\ntosser " + escaped(state.tosser) + "\nfile " + escaped(state.file) + "\n";
  for (const auto* row : rows) {
    const std::size_t nul = row->first.find('\0');
    out += std::to_string(row->second[0]) + ' ' + std::to_string(row->second[1]) + ' ' +
           std::to_string(row->second[2]) + ' ' + escaped(std::string_view(row->first).substr(0, nul)) + ' ' +
           escaped(std::string_view(row->first).substr(nul + 1)) + '\n';
  }
  return out + "END " + std::to_string(rows.size()) + "\n";
}

ImportState decode_state(std::string_view text, const std::string& name) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  std::vector<std::string_view> lines = split(text, '\n');
  if (lines.empty() || lines[0] != kMagic) throw damaged("it is not a kelvaron-import state file");
  if (lines.size() < 5 || !lines.back().empty()) throw damaged("it is cut short");
  lines.pop_back();
  ImportState s;
  const auto field = [&](std::string_view line, std::string_view key, std::string& out) {
    const std::optional<std::string> v = line.starts_with(key) ? unescaped(line.substr(key.size())) : std::nullopt;
    if (!v) throw damaged("its " + std::string(key) + "line is wrong");
    out = *v;
  };
  field(lines[1], "tosser ", s.tosser);
  field(lines[2], "file ", s.file);
  std::uint64_t count = 0;
  if (!lines.back().starts_with("END ") || !number(lines.back().substr(4), count) || count != lines.size() - 4) {
    throw damaged("it is cut short");
  }
  s.counters.reserve(count);
  for (std::size_t i = 3; i + 1 < lines.size(); ++i) {
    const std::vector<std::string_view> f = split(lines[i], ' ');
    std::array<std::uint64_t, 3> v{};
    const std::optional<std::string> area = f.size() == 5 ? unescaped(f[3]) : std::nullopt;
    const std::optional<std::string> node = f.size() == 5 ? unescaped(f[4]) : std::nullopt;
    if (!area || !node || !number(f[0], v[0]) || !number(f[1], v[1]) || !number(f[2], v[2])) {
      throw damaged("line " + std::to_string(i + 1) + " is wrong");
    }
    s.counters[row_key(CounterRow{*area, *node, 0, 0, 0})] = v;
  }
  return s;
}

}  // namespace kelvaron
