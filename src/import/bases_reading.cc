#include "import/bases_reading.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bases/base_reader.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/little_endian.h"

namespace kelvaron {

namespace {

constexpr std::size_t kMsgHeader = 190;

std::string header_text(std::string_view b, std::size_t at, std::size_t size) {
  const std::string_view field = b.substr(at, size);
  return std::string(field.substr(0, field.find('\0')));
}

// A DOS date word and time word; nothing when both are 0.
std::optional<BaseTime> dos_time(std::uint16_t date, std::uint16_t time) {
  if (date == 0 && time == 0) return std::nullopt;
  BaseTime t;
  t.year = 1980 + (date >> 9);
  t.month = (date >> 5) & 15;
  t.day = date & 31;
  t.hour = time >> 11;
  t.minute = (time >> 5) & 63;
  t.second = (time & 31) * 2;
  if (t.month < 1 || t.month > 12 || t.day < 1) return std::nullopt;
  return t;
}

// The FTS-0001 date "23 Dec 26  18:02:10".
std::optional<BaseTime> ascii_time(std::string_view s) {
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (s.size() < 19) return std::nullopt;
  BaseTime t;
  const auto num = [](std::string_view f, int& v) {
    while (!f.empty() && f.front() == ' ') f.remove_prefix(1);
    return std::from_chars(f.data(), f.data() + f.size(), v).ec == std::errc();
  };
  int year = 0;
  if (!num(s.substr(0, 2), t.day) || !num(s.substr(7, 2), year) || !num(s.substr(11, 2), t.hour) ||
      !num(s.substr(14, 2), t.minute) || !num(s.substr(17, 2), t.second)) {
    return std::nullopt;
  }
  for (int m = 0; m < 12; ++m) {
    if (s.substr(3, 3) == kMonths[m]) t.month = m + 1;
  }
  if (t.month == 0) return std::nullopt;
  t.year = year < 80 ? 2000 + year : 1900 + year;
  return t;
}

// The text of a stored message: kludge lines into `m.kludges` (SEEN-BY and
// PATH too), the rest into `m.text`.
void split_text(std::string_view text, BaseMessage& m) {
  text = text.substr(0, text.find('\0'));
  while (!text.empty()) {
    const std::size_t end = text.find('\r');
    const std::string_view line = text.substr(0, end);
    const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
    if (!line.empty() && line[0] == '\x01') {
      m.kludges.emplace_back(line.substr(1));
    } else if (line.starts_with("SEEN-BY: ")) {
      m.kludges.emplace_back(line);
    } else {
      m.text.append(text.substr(0, size));
    }
    text.remove_prefix(size);
  }
}

// The numbers of a *.MSG directory's messages, in order.
std::vector<std::uint64_t> message_numbers(const std::string& dir) {
  std::vector<std::uint64_t> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    if (errno == ENOENT) return out;
    throw Failure("cannot read message base", dir, errno_text(errno), errno);
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name.size() < 5 || !(name.ends_with(".msg") || name.ends_with(".MSG"))) continue;
    std::uint64_t n = 0;
    const auto [p, ec] = std::from_chars(name.data(), name.data() + name.size() - 4, n);
    if (ec == std::errc() && p == name.data() + name.size() - 4) out.push_back(n);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

// What identifies a stored message in its directory: a digest of its
// header's names, subject and date, as "msg-" and hexadecimal digits.
std::string msg_identity(std::string_view bytes) {
  char text[24];
  std::snprintf(text, sizeof text, "msg-%016llx",
                static_cast<unsigned long long>(ContentIdentity::of(bytes.substr(0, 164)).hash));
  return text;
}

BasePass read_msg_base(const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink) {
  const std::vector<std::uint64_t> numbers = message_numbers(base.path);
  // The base is the one read when the message read last is still there
  // under its number: otherwise it was renumbered or purged.
  bool same = false;
  if (since && since->position != 0) {
    const ReadResult last = read_file(base.path + "/" + std::to_string(since->position) + ".msg");
    same = last.status == ReadStatus::ok && last.bytes.size() >= kMsgHeader && msg_identity(last.bytes) == since->identity;
  }
  const std::uint64_t after = same ? since->position : 0;
  BaseMark mark = same ? *since : BaseMark{};
  for (const std::uint64_t n : numbers) {
    if (n <= after) continue;
    const std::string path = base.path + "/" + std::to_string(n) + ".msg";
    const ReadResult r = read_file(path);
    if (r.status == ReadStatus::missing) continue;  // removed meanwhile
    if (r.status != ReadStatus::ok) throw Failure("cannot read message base", path, r.reason, r.error);
    if (r.bytes.size() < kMsgHeader) throw Failure("damaged message", path, "it ends in its 190-byte header");
    const std::string_view b = r.bytes;
    BaseMessage m;
    m.number = n;
    m.from = header_text(b, 0, 36);
    m.to = header_text(b, 36, 36);
    m.subject = header_text(b, 72, 72);
    m.written = dos_time(le16_at(b, 176), le16_at(b, 178));
    if (const std::optional<BaseTime> a = ascii_time(header_text(b, 144, 20))) m.written = a;
    m.arrived = dos_time(le16_at(b, 180), le16_at(b, 182));
    split_text(b.substr(kMsgHeader), m);
    sink(m);
    mark = BaseMark{n, msg_identity(b)};
  }
  return BasePass{mark, !same};
}

std::string hex_of(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

std::optional<std::string> bytes_of(std::string_view hex) {
  const auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int hi = digit(hex[i]);
    const int lo = digit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

// A base read by the bases' own readers, some messages at a time, from the
// position the mark keeps (as hexadecimal bytes).
BasePass read_by_position(const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink) {
  std::optional<BasePosition> after;
  if (since && !since->identity.empty()) {
    const std::optional<std::string> bytes = bytes_of(since->identity);
    if (!bytes) throw Failure("damaged position of a message base", base.path, "not a position this program wrote");
    after = decode_position(*bytes, base.path);
  }
  ReadOptions options;
  options.batch_limit = 4096;  // the messages of one read held at a time
  BasePass pass;
  pass.from_start = !after;
  for (bool first = true;; first = false) {
    const BaseBatch batch = read_base(base.kind, base.path, after, options);
    if (first && (batch.restarted || batch.missing)) pass.from_start = true;
    for (const BaseMessage& m : batch.messages) sink(m);
    after = batch.position;
    if (!batch.more) break;
  }
  pass.mark = BaseMark{after ? after->next_number : 0, after ? hex_of(encode_position(*after)) : ""};
  return pass;
}

}  // namespace

BaseReader system_base_reader() {
  return [](const BaseArea& base, const std::optional<BaseMark>& since, const MessageSink& sink) -> BasePass {
    if (base.kind == BaseKind::msg) return read_msg_base(base, since, sink);
    return read_by_position(base, since, sink);
  };
}

}  // namespace kelvaron
