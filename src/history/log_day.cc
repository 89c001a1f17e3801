#include "history/log_day.h"

#include "platform/content_hash.h"
#include "platform/varint.h"

namespace kelvaron {

namespace {

constexpr std::string_view kMagic = "KELVARON-HISTORY-DAY 1\n";

void put_text(std::string& out, std::string_view s) {
  put_varint(out, s.size());
  out.append(s);
}

void put_signed(std::string& out, std::int64_t v) { put_varint(out, zigzag(v)); }

// Reads the encoding front to back; any shortfall makes it fail.
struct Reader {
  const char* p;
  const char* end;
  bool ok = true;

  std::uint64_t number() {
    std::uint64_t v = 0;
    if (ok && (p = get_varint(p, end, v)) == nullptr) ok = false;
    if (!ok) p = end;
    return v;
  }
  std::int64_t signed_number() { return unzigzag(number()); }
  std::string text() {
    const std::uint64_t n = number();
    if (!ok || n > static_cast<std::uint64_t>(end - p)) {
      ok = false;
      return {};
    }
    std::string s(p, static_cast<std::size_t>(n));
    p += n;
    return s;
  }
};

std::string checksum_of(std::string_view body) {
  const ContentIdentity id = ContentIdentity::of(body);
  std::string out;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((id.hash >> (8 * i)) & 0xff);
  return out;
}

}  // namespace

std::string encode_log_day(const LogDay& d) {
  std::string out(kMagic);
  put_varint(out, static_cast<std::uint64_t>(d.day));
  put_varint(out, d.log_size);
  put_varint(out, d.log_hash);
  put_text(out, d.counted_at);
  put_varint(out, d.areas.size());
  for (const AreaDay& a : d.areas) {
    put_text(out, a.name);
    put_signed(out, a.msgs);
    put_signed(out, a.dupes);
  }
  put_varint(out, d.nodes.size());
  for (const NodeDay& n : d.nodes) {
    put_text(out, n.address);
    put_signed(out, n.received);
    put_signed(out, n.dupes);
    put_signed(out, n.sent);
  }
  return out + checksum_of(out);
}

std::optional<LogDay> decode_log_day(std::string_view bytes) {
  if (bytes.size() < kMagic.size() + 8 || !bytes.starts_with(kMagic)) return std::nullopt;
  const std::string_view body = bytes.substr(0, bytes.size() - 8);
  if (checksum_of(body) != bytes.substr(body.size())) return std::nullopt;
  Reader r{body.data() + kMagic.size(), body.data() + body.size()};
  LogDay d;
  d.day = static_cast<int>(r.number());
  d.log_size = r.number();
  d.log_hash = r.number();
  d.counted_at = r.text();
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    AreaDay a;
    a.name = r.text();
    a.msgs = r.signed_number();
    a.dupes = r.signed_number();
    d.areas.push_back(std::move(a));
  }
  for (std::uint64_t n = r.number(); r.ok && n > 0; --n) {
    NodeDay nd;
    nd.address = r.text();
    nd.received = r.signed_number();
    nd.dupes = r.signed_number();
    nd.sent = r.signed_number();
    d.nodes.push_back(std::move(nd));
  }
  if (!r.ok || r.p != r.end) return std::nullopt;
  return d;
}

}  // namespace kelvaron
