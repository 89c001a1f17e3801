/*
 * Turns a counted day into the journal's bytes and back. The layout is a magic line, the day's
 * header, the area rows, the node rows, the new keys of both and an 8 byte checksum over
 * everything before it. Encoder and decoder must walk it in the same order, so a field added to
 * one has to be added to the other at the same place.
 */
#include "history/log_day.h"

#include "history/redo_bytes.h"

namespace kelvaron {

namespace {

// The decoder accepts this line alone, so a changed layout needs a changed magic.
constexpr std::string_view kMagic = "KELVARON-HISTORY-DAY 2\n";

}  // namespace

std::string encode_log_day(const LogDay& d) {
  std::string out(kMagic);
  std::size_t names = 0;
  for (const NewKey& k : d.new_areas) names += k.key.size() + 8;
  for (const NewKey& k : d.new_nodes) names += k.key.size() + 8;
  // Only an estimate that saves regrowing; the string still grows where it falls short.
  out.reserve(out.size() + 96 + names + 8 * d.areas.size() + 10 * d.nodes.size());
  put_varint(out, static_cast<std::uint64_t>(d.day));
  put_varint(out, d.log_size);
  put_varint(out, d.log_hash);
  put_text(out, d.counted_at);
  put_varint(out, static_cast<std::uint64_t>(d.area_max_id));
  put_varint(out, static_cast<std::uint64_t>(d.node_max_id));
  // The rows through a pointer into room of exactly their size: a hub's
  // day is a hundred thousand rows, and room for their longest varints
  // would be six times what they take.
  std::size_t room = varint_size(d.areas.size()) + varint_size(d.nodes.size());
  // Must add up exactly the fields written below: one missed here would send the raw pointer past
  // the end of the string. Zigzag maps 0, -1, 1 to 0, 1, 2, so small negative counts stay short
  // too.
  for (const AreaDay& a : d.areas) {
    room += varint_size(static_cast<std::uint64_t>(a.id)) + varint_size(zigzag(a.msgs)) + varint_size(zigzag(a.dupes));
  }
  for (const NodeDay& n : d.nodes) {
    room += varint_size(static_cast<std::uint64_t>(n.id)) + varint_size(zigzag(n.received)) +
            varint_size(zigzag(n.dupes)) + varint_size(zigzag(n.sent));
  }
  const std::size_t at = out.size();
  out.resize(at + room);
  char* p = out.data() + at;
  p = put_varint(p, d.areas.size());
  for (const AreaDay& a : d.areas) {
    p = put_varint(p, static_cast<std::uint64_t>(a.id));
    p = put_varint(p, zigzag(a.msgs));
    p = put_varint(p, zigzag(a.dupes));
  }
  p = put_varint(p, d.nodes.size());
  for (const NodeDay& n : d.nodes) {
    p = put_varint(p, static_cast<std::uint64_t>(n.id));
    p = put_varint(p, zigzag(n.received));
    p = put_varint(p, zigzag(n.dupes));
    p = put_varint(p, zigzag(n.sent));
  }
  for (const std::vector<NewKey>* keys : {&d.new_areas, &d.new_nodes}) {
    put_varint(out, keys->size());
    for (const NewKey& k : *keys) {
      put_varint(out, k.row);
      put_text(out, k.key);
    }
  }
  out += checksum_of(out);
  return out;
}

std::optional<LogDay> decode_log_day(std::string_view bytes) {
  // The size is checked first, as the subtraction of 8 below would wrap on shorter input.
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  if (!checksum_matches(body, bytes.substr(body.size()))) return std::nullopt;
  LogDay d;
  // The names are views into one copy of the encoding.
  const std::string& copy = d.owned.emplace_back(body);
  RedoReader r{copy.data() + kMagic.size(), copy.data() + copy.size()};
  d.day = static_cast<int>(r.number());
  d.log_size = r.number();
  d.log_hash = r.number();
  d.counted_at = std::string(r.text());
  d.area_max_id = static_cast<std::int64_t>(r.number());
  d.node_max_id = static_cast<std::int64_t>(r.number());
  // A count larger than the bytes can hold ends with r.ok, and no room is reserved from it
  // beforehand.
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    AreaDay a;
    a.id = static_cast<std::int64_t>(r.number());
    a.msgs = r.signed_number();
    a.dupes = r.signed_number();
    d.areas.push_back(a);
  }
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    NodeDay nd;
    nd.id = static_cast<std::int64_t>(r.number());
    nd.received = r.signed_number();
    nd.dupes = r.signed_number();
    nd.sent = r.signed_number();
    d.nodes.push_back(nd);
  }
  for (std::vector<NewKey>* keys : {&d.new_areas, &d.new_nodes}) {
    const std::size_t rows = keys == &d.new_areas ? d.areas.size() : d.nodes.size();
    for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
      NewKey k;
      k.row = static_cast<std::size_t>(r.number());
      k.key = r.text();
      // Keeps the row in range for the lookup in `named`, which does not check it.
      if (k.row >= rows) return std::nullopt;
      keys->push_back(k);
    }
  }
  // Bytes left over after the last key are refused as well.
  if (!r.ok || r.p != r.end) return std::nullopt;
  // Every row without an id has one new key, and only those.
  const auto named = [](const auto& rows, const std::vector<NewKey>& keys) {
    // Rows with the ids 5, 0, 0 need exactly two keys, and a key for row 0 is refused.
    std::size_t without = 0;
    for (const auto& row : rows) without += row.id == 0 ? 1 : 0;
    for (const NewKey& k : keys) {
      if (rows[k.row].id != 0) return false;
    }
    return without == keys.size();
  };
  if (!named(d.areas, d.new_areas) || !named(d.nodes, d.new_nodes)) return std::nullopt;
  return d;
}

}  // namespace kelvaron
