#include "import/bases_rules.h"

#include <algorithm>
#include <charconv>

#include "platform/text.h"

namespace kelvaron {

namespace {

// The lines of a message text (CR, LF or CR LF ends).
std::vector<std::string_view> text_lines(std::string_view text, std::size_t most = SIZE_MAX) {
  std::vector<std::string_view> out;
  while (!text.empty() && out.size() < most) {
    const std::size_t end = find_line_end(text);
    out.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1));
  }
  return out;
}

// The value of `line` when it is "NAME:" and a value; nothing otherwise.
std::optional<std::string_view> value_after(std::string_view line, std::string_view name) {
  if (line.size() <= name.size() || line[name.size()] != ':' || line.substr(0, name.size()) != name) {
    return std::nullopt;
  }
  line.remove_prefix(name.size() + 1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// The lines a tosser puts before the text of a message it puts into its
// bad area ("AREA:", "PKTORIG:", "ERROR:", hpt's "FROM:", "REASON:"), and
// the kludges, searched for `name`.
std::optional<std::string_view> bad_line(const BaseMessage& m, std::string_view name) {
  for (const std::string_view line : text_lines(m.text, 8)) {
    if (std::optional<std::string_view> v = value_after(line, name)) return v;
  }
  return kludge_value(m, name);
}

bool is_own(const NodeAddresses& node, unsigned net, unsigned number) {
  for (const FtnAddress& a : node.own) {
    if (a.point == 0 && a.net == net && a.node == number) return true;
  }
  return false;
}

std::uint64_t node_key(unsigned net, unsigned number) { return std::uint64_t{net} << 32 | number; }

// Calls `each` with the links that are net/number and no point, in the
// links' order, until it returns true.
template <class Each>
void for_links_at(const NodeAddresses& node, unsigned net, unsigned number, const Each& each) {
  if (node.links_by_node.empty()) {
    for (const FtnAddress& l : node.links) {
      if (l.point == 0 && l.net == net && l.node == number && each(l)) return;
    }
    return;
  }
  const std::uint64_t key = node_key(net, number);
  auto it = std::lower_bound(node.links_by_node.begin(), node.links_by_node.end(), std::pair{key, std::size_t{0}});
  for (; it != node.links_by_node.end() && it->first == key; ++it) {
    if (each(node.links[it->second])) return;
  }
}

// The link of a 2D entry: the configured link of that net/node, else the
// address in the zone of the node's own address of that net (or its main
// one).
FtnAddress completed(const NodeAddresses& node, const FtnAddress& entry) {
  std::optional<FtnAddress> link;
  for_links_at(node, entry.net, entry.node, [&link](const FtnAddress& l) {
    link = l;
    return true;
  });
  if (link) return *link;
  FtnAddress out = entry;
  out.zone = node.own.front().zone;
  for (const FtnAddress& a : node.own) {
    if (a.net == entry.net) {
      out.zone = a.zone;
      break;
    }
  }
  return out;
}

std::vector<std::string_view> kludge_values(const BaseMessage& m, std::string_view name) {
  std::vector<std::string_view> out;
  for (const std::string& k : m.kludges) {
    if (std::optional<std::string_view> v = value_after(k, name)) out.push_back(*v);
  }
  return out;
}

// The link a message came from, where the stored PATH or its origin tells
// it; `written_here` set for the node's own messages.
std::optional<FtnAddress> link_of(const BaseMessage& m, const NodeAddresses& node, bool& written_here) {
  written_here = false;
  const std::vector<FtnAddress> path = two_d_entries(kludge_values(m, "PATH"));
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    if (!is_own(node, it->net, it->node)) return completed(node, *it);
  }
  const std::optional<FtnAddress> origin = origin_of(m);
  if (!origin) return std::nullopt;
  for (const FtnAddress& a : node.own) {
    if (a.zone != origin->zone || a.net != origin->net || a.node != origin->node) continue;
    if (origin->point != 0 && origin->point != a.point) return origin;  // a point of the node
    if (origin->point == a.point) written_here = true;
  }
  return std::nullopt;
}

// The links in the message's SEEN-BY, `from` left out.
std::vector<std::string> sent_to(const BaseMessage& m, const NodeAddresses& node, const std::optional<FtnAddress>& from) {
  std::vector<std::string> out;
  for (const FtnAddress& e : two_d_entries(kludge_values(m, "SEEN-BY"))) {
    for_links_at(node, e.net, e.node, [&](const FtnAddress& l) {
      if (from && *from == l) return false;
      std::string text = l.text();
      bool known = false;
      for (const std::string& s : out) known = known || s == text;
      if (!known) out.push_back(std::move(text));
      return false;
    });
  }
  return out;
}

}  // namespace

void index_links(NodeAddresses& node) {
  node.links_by_node.clear();
  for (std::size_t i = 0; i < node.links.size(); ++i) {
    const FtnAddress& l = node.links[i];
    if (l.point == 0) node.links_by_node.emplace_back(node_key(l.net, l.node), i);
  }
  std::sort(node.links_by_node.begin(), node.links_by_node.end());
}

std::optional<std::string_view> kludge_value(const BaseMessage& m, std::string_view name) {
  for (const std::string& k : m.kludges) {
    if (std::optional<std::string_view> v = value_after(k, name)) return v;
  }
  return std::nullopt;
}

std::optional<FtnAddress> origin_of(const BaseMessage& m) {
  if (const std::optional<std::string_view> id = kludge_value(m, "MSGID")) {
    if (std::optional<FtnAddress> a = parse_ftn_address(id->substr(0, id->find(' ')))) return a;
  }
  const std::vector<std::string_view> lines = text_lines(m.text);
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    if (!it->starts_with(" * Origin:")) continue;
    const std::size_t open = it->rfind('(');
    const std::size_t close = it->rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    return parse_ftn_address(it->substr(open + 1, close - open - 1));
  }
  return std::nullopt;
}

std::vector<FtnAddress> two_d_entries(const std::vector<std::string_view>& lines) {
  std::vector<FtnAddress> out;
  unsigned net = 0;
  bool have_net = false;
  // A hub's SEEN-BY lines name hundreds of nodes: the words are found byte
  // by byte (a search for a set of bytes looks each byte up in the set).
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  for (std::string_view line : lines) {
    for (std::size_t at = 0;;) {
      while (at < line.size() && blank(line[at])) ++at;
      if (at == line.size()) break;
      std::size_t end_of_word = at;
      while (end_of_word < line.size() && !blank(line[end_of_word])) ++end_of_word;
      std::string_view word = line.substr(at, end_of_word - at);
      at = end_of_word;
      if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) word.remove_prefix(colon + 1);
      for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '.' || word[i] == '@') {
          word = word.substr(0, i);
          break;
        }
      }
      FtnAddress e;
      const char* const end = word.data() + word.size();
      const std::size_t slash = word.find('/');
      if (slash != std::string_view::npos) {
        const auto [p, ec] = std::from_chars(word.data(), word.data() + slash, e.net);
        if (ec != std::errc() || p != word.data() + slash) continue;
        net = e.net;
        have_net = true;
        word.remove_prefix(slash + 1);
      } else if (!have_net) {
        continue;
      }
      const auto [p, ec] = std::from_chars(word.data(), end, e.node);
      if (ec != std::errc() || p != end || word.empty()) continue;
      e.net = net;
      out.push_back(e);
    }
  }
  return out;
}

MessageVerdict judge_message(const BaseMessage& m, const BaseArea& base, const NodeAddresses& node,
                             const std::function<std::optional<std::string>(std::string_view)>& area_of_tag) {
  MessageVerdict v;
  if (m.deleted) return v;
  bool written_here = false;
  std::optional<FtnAddress> link = link_of(m, node, written_here);
  if (base.role != BaseRole::echo) {
    const std::optional<std::string_view> area = bad_line(m, "AREA");
    if (!area || area->empty()) return v;
    if (base.role == BaseRole::bad) {
      const std::optional<std::string_view> error = bad_line(m, "ERROR");
      if (!error || *error != "Duplicate message") return v;
      if (!link) {
        if (const std::optional<std::string_view> orig = bad_line(m, "PKTORIG")) link = parse_ftn_address(*orig);
      }
    }
    if (area->find('\x1a') != std::string_view::npos) return v;  // a name the summary log cannot carry
    v.count = MessageCount::duplicate;
    v.area = area_of_tag(*area).value_or(std::string(*area));
    if (link) v.link = link->text();
    return v;
  }
  v.area = base.tag;
  v.count = written_here ? MessageCount::written_here : MessageCount::received;
  if (link) v.link = link->text();
  v.sent_to = sent_to(m, node, link);
  return v;
}

}  // namespace kelvaron
