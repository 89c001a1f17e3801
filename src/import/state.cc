#include "import/state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "platform/failure.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-IMPORT-STATE 2";

constexpr bool plain_code(unsigned c) { return c > 0x20 && c != '%' && c < 0x7f; }

constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (unsigned c = 0; c < 256; ++c) t[c] = plain_code(c);
  return t;
}();

bool plain_byte(char ch) { return kPlain[static_cast<unsigned char>(ch)]; }

bool all_plain(std::string_view s) {
  bool plain = true;
  for (const char ch : s) plain &= plain_byte(ch);  // no branch a byte: names are short
  return plain;
}

void append_escaped(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (all_plain(s)) {  // nearly every name: copied at once
    out += s;
    return;
  }
  for (const char ch : s) {
    if (plain_byte(ch)) {
      out += ch;
      continue;
    }
    const auto c = static_cast<unsigned char>(ch);
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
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

bool well_escaped(std::string_view s) {
  if (all_plain(s)) return true;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%') {
      if (i + 2 >= s.size() || hex_value(s[i + 1]) < 0 || hex_value(s[i + 2]) < 0) return false;
      i += 2;
    } else if (!plain_byte(s[i])) {
      return false;
    }
  }
  return true;
}

// The next space-separated field of `line`, taken off its front.
std::string_view take_field(std::string_view& line) {
  const std::size_t at = line.find(' ');
  const std::string_view f = line.substr(0, at);
  line.remove_prefix(at == std::string_view::npos ? line.size() : at + 1);
  return f;
}

bool number(std::string_view s, std::uint64_t& v) {
  const auto [end, err] = std::from_chars(s.data(), s.data() + s.size(), v);
  return err == std::errc() && end == s.data() + s.size() && !s.empty();
}

void append_number(std::string& out, std::uint64_t v) {
  char buf[24];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
}

}  // namespace

std::string state_escaped(std::string_view s) {
  std::string out;
  append_escaped(out, s);
  return out;
}

std::string encode_state(const std::string& tosser, const std::string& file, const std::string& areas,
                         const Reading& reading) {
  std::string out;
  out.reserve(64 + reading.rows.size() * 40);
  out += kMagic;
  out += "\ntosser ";
  append_escaped(out, tosser);
  out += "\nfile ";
  append_escaped(out, file);
  out += "\nareas ";
  append_escaped(out, areas);
  out += '\n';
  for (const CounterRow& row : reading.rows) {
    append_number(out, row.msgs);
    out += ' ';
    append_number(out, row.dupes);
    out += ' ';
    append_number(out, row.sent);
    out += ' ';
    append_escaped(out, row.area);
    out += ' ';
    append_escaped(out, row.node);
    out += '\n';
  }
  out += "END ";
  append_number(out, reading.rows.size());
  out += '\n';
  return out;
}

ImportState decode_state(std::string bytes, const std::string& name) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  ImportState s;
  s.text = std::make_shared<const std::string>(std::move(bytes));
  std::string_view rest = *s.text;
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends in LF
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
  s.rows.reserve(static_cast<std::size_t>(std::count(rest.begin(), rest.end(), '\n')));
  for (std::size_t number_of_line = 5;; ++number_of_line) {
    const std::optional<std::string_view> got = next_line();
    if (!got) throw damaged("it is cut short");
    std::string_view line = *got;
    if (line.starts_with("END ")) {
      std::uint64_t count = 0;
      if (!number(line.substr(4), count) || count != s.rows.size() || !rest.empty()) throw damaged("it is cut short");
      return s;
    }
    StateRow row;
    bool ok = number(take_field(line), row.counts[0]) && number(take_field(line), row.counts[1]) &&
              number(take_field(line), row.counts[2]);
    row.area = take_field(line);
    row.node = line;
    ok = ok && row.node.find(' ') == std::string_view::npos && well_escaped(row.area) && well_escaped(row.node);
    if (!ok) throw damaged("line " + std::to_string(number_of_line) + " is wrong");
    s.rows.push_back(row);
  }
}

}  // namespace kelvaron
