/*
 * Encodes what an import has to remember as one file and reads it back: a text head, a table of
 * node addresses, the rows, and an end line with a check sum over everything before it. A
 * StateWriter gathers the table and the rows as they are added, and its pieces() puts the head in
 * front and hands the parts on in file order. decode_state checks the sum before it parses the
 * head and the table, but leaves the rows encoded; state_rows walks those.
 */
#include "import/state.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <optional>

#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/varint.h"
#include "platform/percent_words.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-IMPORT-STATE 7";
// Layout 6 is layout 7 with the digests of the areas and the configuration
// made by the earlier content hash; layout 5 is layout 6 with the end line's
// check sum made by it too; layout 4 is layout 5 without the start line. All
// still read.
constexpr std::string_view kMagicEarlierDigests = "KELVARON-IMPORT-STATE 6";
constexpr std::string_view kMagicEarlierHash = "KELVARON-IMPORT-STATE 5";
constexpr std::string_view kMagicBeforeStart = "KELVARON-IMPORT-STATE 4";
constexpr std::size_t kEndLine = 5 + 16 + 1;  // "END ", 16 hex digits, a newline after a newline

// A varint length and that many bytes at the front of `rest`, taken off it.
bool take_text(std::string_view& rest, std::string_view& text) {
  std::uint64_t n = 0;
  const char* p = get_varint(rest.data(), rest.data() + rest.size(), n);
  if (p == nullptr) return false;
  const auto used = static_cast<std::size_t>(p - rest.data());
  // Subtracting from the size instead of adding to `n` keeps a huge damaged length from wrapping
  // round; `rest` is still untouched when this fails.
  if (rest.size() - used < n) return false;
  text = rest.substr(used, static_cast<std::size_t>(n));
  rest.remove_prefix(used + static_cast<std::size_t>(n));
  return true;
}

void put_text(std::string& out, std::string_view s) {
  put_varint(out, s.size());
  out += s;
}

}  // namespace

// Decodes all rows at once. A walk that ends early without reporting damage is caught by comparing
// the number of rows with the one in the head.
std::vector<StateRow> state_rows(const ImportState& state) {
  std::vector<StateRow> out;
  out.reserve(state.row_count);
  StateRows rows(state);
  for (StateRow row; rows.next(row);) out.push_back(row);
  if (rows.damaged() || out.size() != state.row_count) {
    throw Failure("damaged import state", state.name, "its rows are cut short or damaged");
  }
  return out;
}

void StateWriter::reserve(std::size_t bytes) { rows_text_.reserve(bytes, used_); }

// Appends the node to the address table and returns kFirstNode plus its position there, so the
// table must grow exactly when nodes_ does: with two nodes in it, the next gets kFirstNode + 2. An
// unnumbered address met before gets its earlier reference and adds nothing. A numbered one is
// added on each call, so the caller has to remember the reference it got.
std::uint32_t StateWriter::new_node_ref(const RowView& row, bool numbered) {
  using namespace state_layout;
  // A numbered node has an address no other number has: no lookup by it.
  if (!numbered) {
    const auto [it, fresh] = ref_by_address_.try_emplace(std::string(row.node), 0);
    if (!fresh) return it->second;
    it->second = static_cast<std::uint32_t>(kFirstNode) + nodes_;
  }
  put_text(table_, row.node);
  return static_cast<std::uint32_t>(kFirstNode) + nodes_++;
}

// Hands the encoded file to `sink` part by part, without joining the parts in memory. The views
// hold only during each call, since the head and the end line are built here.
void StateWriter::pieces(const StateHead& head, const std::function<void(std::string_view)>& sink) const {
  std::string text = std::string(kMagic) + "\n";
  const auto line = [&text](std::string_view key, std::string_view value) {
    text += key;
    text += ' ';
    append_percent_escaped(text, value);
    text += '\n';
  };
  // An empty list leaves the key alone on its line, while a list of one empty value leaves a space
  // after it; decoding tells the two apart by that space.
  const auto list = [&text](std::string_view key, const std::vector<std::string>& values) {
    text += key;
    for (const std::string& v : values) {
      text += ' ';
      append_percent_escaped(text, v);
    }
    text += '\n';
  };
  line("tosser", head.tosser);
  line("file", head.file);
  line("start", std::to_string(head.counting_start));
  line("areas", head.areas);
  line("config", head.config);
  list("config-files", head.config_files);
  list("pseudo", head.pseudo);
  list("unmapped", head.unmapped);
  text += "rows " + std::to_string(rows_) + " " + std::to_string(areas_) + "\n";
  // The rows: the address table, then each area with its rows.
  put_varint(text, nodes_);
  // The last area is still open, and its closing zero byte is supplied here because this method
  // leaves the writer unchanged. The length is given explicitly, as a view made from the bare
  // literal would be empty.
  const std::string_view end_of_area = in_area_ ? std::string_view("\0", 1) : std::string_view();
  ContentHasher hash;
  // Hashing piece by piece gives the sum of the joined bytes, which is what decode_state computes;
  // the order here is therefore the order of the file.
  for (const std::string_view piece :
       {std::string_view(text), std::string_view(table_), std::string_view(rows_text_.data(), used_), end_of_area}) {
    if (piece.empty()) continue;
    hash.update(piece);
    sink(piece);
  }
  sink("\nEND " + hex64(hash.finish().hash) + "\n");
}

std::string encode_state(const StateHead& head, const Reading& reading) {
  StateWriter w;
  for (std::size_t i = 0; i < reading.rows.size(); ++i) {
    // The second argument says whether the row stays in the area of the row before; the first row
    // has none to compare with.
    w.add(view_of(reading.rows[i]), i > 0 && reading.rows[i].area == reading.rows[i - 1].area);
  }
  std::string out;
  w.pieces(head, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

ImportState decode_state(std::string bytes, const std::string& name) {
  const auto damaged = [&name](const std::string& why) { return Failure("damaged import state", name, why); };
  ImportState s;
  s.name = name;
  // The bytes move to their lasting place before parsing, because `rest` and the addresses cut
  // from it are views into this string.
  s.text = std::make_shared<const std::string>(std::move(bytes));
  std::string_view rest = *s.text;
  const bool current = rest.starts_with(std::string(kMagic) + "\n");
  const bool summed = current || rest.starts_with(std::string(kMagicEarlierDigests) + "\n");
  // The flags build on each other: layout 7 sets all three, layout 6 sets `summed` and
  // `with_start`, layout 5 only `with_start`, and layout 4 none.
  const bool with_start = summed || rest.starts_with(std::string(kMagicEarlierHash) + "\n");
  s.digests = current ? DigestHash::xxh3 : DigestHash::legacy;
  if (!with_start && !rest.starts_with(std::string(kMagicBeforeStart) + "\n")) {
    throw damaged("it is not a kelvaron-import state file");
  }
  // Everything before the end line is checked against it.
  const std::size_t body = rest.size() >= kEndLine ? rest.size() - kEndLine : 0;
  if (rest.size() < kEndLine || rest.substr(body, 5) != "\nEND ") throw damaged("it is cut short");
  rest = rest.substr(0, body);
  const std::uint64_t sum = summed ? ContentIdentity::of(rest).hash : LegacyContentHasher::of(rest).hash;
  if (s.text->substr(body) != "\nEND " + hex64(sum) + "\n") {
    throw damaged("its content does not match its check sum");
  }
  const auto next_line = [&rest]() -> std::optional<std::string_view> {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return line;
  };
  // Skips the layout line, already matched above.
  next_line();
  const auto number = [](const std::string& t) {
    return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // A line of `key` and its values, each unescaped.
  const auto values = [&](std::string_view key) {
    const std::optional<std::string_view> line = next_line();
    // The character after the key must be a space, or "config" would accept the "config-files"
    // line, whose next character is '-'.
    if (!line || !line->starts_with(key) || (line->size() > key.size() && (*line)[key.size()] != ' ')) {
      throw damaged("its " + std::string(key) + " line is wrong");
    }
    std::vector<std::string> out;
    std::string_view words = line->substr(key.size());
    while (!words.empty()) {
      // Drops the one space before each word, so two spaces in a row give an empty word between
      // them.
      words.remove_prefix(1);
      const std::string_view word = words.substr(0, words.find(' '));
      words.remove_prefix(word.size());
      const std::optional<std::string> v = percent_unescaped(word);
      if (!v) throw damaged("its " + std::string(key) + " line is wrong");
      out.push_back(*v);
    }
    return out;
  };
  const auto value = [&](std::string_view key) {
    std::vector<std::string> v = values(key);
    if (v.size() != 1) throw damaged("its " + std::string(key) + " line is wrong");
    return std::move(v[0]);
  };
  s.head.tosser = value("tosser");
  s.head.file = value("file");
  if (with_start) {
    const std::string start = value("start");
    const auto [end, err] = std::from_chars(start.data(), start.data() + start.size(), s.head.counting_start);
    if (!number(start) || err != std::errc() || end != start.data() + start.size()) {
      throw damaged("its start line is wrong");
    }
  }
  s.head.areas = value("areas");
  s.head.config = value("config");
  s.head.config_files = values("config-files");
  s.head.pseudo = values("pseudo");
  s.head.unmapped = values("unmapped");
  const std::vector<std::string> counts = values("rows");
  // At most 12 digits always fit 64 bits, so std::stoull below cannot throw, and the digit check
  // keeps out the signs and blanks it would accept.
  const auto count = [&number](const std::string& t) { return number(t) && t.size() <= 12; };
  if (counts.size() != 2 || !count(counts[0]) || !count(counts[1])) throw damaged("its rows line is wrong");
  s.row_count = std::stoull(counts[0]);
  s.area_count = std::stoull(counts[1]);
  std::uint64_t nodes = 0;
  const char* p = get_varint(rest.data(), rest.data() + rest.size(), nodes);
  // Each address takes at least its length byte, so a count above the bytes left is damage; it is
  // refused before memory is reserved for it.
  if (p == nullptr || nodes > rest.size()) throw damaged("its address table is damaged");
  rest.remove_prefix(static_cast<std::size_t>(p - rest.data()));
  s.nodes.reserve(static_cast<std::size_t>(nodes));
  for (std::uint64_t i = 0; i < nodes; ++i) {
    std::string_view address;
    if (!take_text(rest, address)) throw damaged("its address table is damaged");
    s.nodes.push_back(address);
  }
  // What follows the table is the rows, kept undecoded; damage in their structure shows only when
  // they are walked.
  s.rows = rest;
  return s;
}

}  // namespace kelvaron
