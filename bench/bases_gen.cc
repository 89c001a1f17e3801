// kelvaron_bench_bases_gen: a hub's message bases, JAM and (every tenth
// area) *.MSG as hpt writes them, written field by field from the public
// layouts, and the list that names them.
//   kelvaron_bench_bases_gen DIR old [OLD]   100,000 bases holding OLD older
//                                            messages in all (default 2,000,000),
//                                            DIR/areas.list, DIR/links
//   kelvaron_bench_bases_gen DIR today       today's 100,000 messages appended,
//                                            5 each to every fifth base
// The node is 2:5020/1 with 200 links (2:5020/2 to 2:5020/201, one per line
// in DIR/links); each base gets its mail from 3 of them and passes it on to
// the other 2 (SEEN-BY). Posters come from a pool of 40,000, a few writing
// most; every message has a MSGID, a PID, a quote, a tearline and an Origin.
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>

#include "platform/little_endian.h"

namespace {

using kelvaron::append_le16;
using kelvaron::append_le32;
using kelvaron::le32_at;

constexpr int kAreas = 100000;
constexpr int kLinks = 200;
constexpr int kPosters = 40000;
constexpr int kBusyEvery = 5;      // every fifth base gets today's mail
constexpr int kTodayPerBase = 5;   // 20,000 bases x 5 = 100,000 messages
constexpr std::uint32_t kToday = 1764547200;  // 2025-12-01 00:00 UTC
constexpr std::uint32_t kDay = 86400;
constexpr std::uint32_t kTypeEcho = 0x01000000u;

// Offsets in the 1024-byte base header.
constexpr std::size_t kModCounter = 8;
constexpr std::size_t kActiveMsgs = 12;
constexpr std::size_t kBaseMsgNum = 20;

// A small deterministic generator (one per base and day, so that both steps
// are independent of each other's order).
struct Random {
  std::uint64_t state;
  std::uint32_t operator()(std::uint32_t n) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>((state >> 33) % n);
  }
};

std::string tag(int a) { return "HUB.AREA." + std::to_string(a); }
// Every tenth area keeps its mail in a *.MSG directory (two in twenty: one
// of them gets today's mail, one does not), the others in JAM bases.
bool is_msg(int a) { return a % 20 == 5 || a % 20 == 6; }

std::string base_path(const std::string& dir, int a) {
  return dir + (is_msg(a) ? "/msg/" : "/jam/") + std::to_string(a / 1000) + "/" + std::to_string(a);
}

void subfield(std::string& sf, std::uint16_t id, std::string_view data) {
  append_le16(sf, id);
  append_le16(sf, 0);
  append_le32(sf, static_cast<std::uint32_t>(data.size()));
  sf += data;
}

// The JAM document's CRC-32 (reflected 0xEDB88320, no final inversion).
std::uint32_t jam_crc(std::string_view s) {
  std::uint32_t crc = 0xffffffffu;
  for (const char ch : s) {
    char c = ch;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    crc ^= static_cast<unsigned char>(c);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// The three files of a base as bytes, appended to.
struct Base {
  std::string header, text, index;
};

// What a generated message says, whatever the kind of its base.
struct Message {
  std::uint32_t number = 0;
  std::uint32_t written = 0, tossed = 0;  // unix seconds
  std::string poster, origin, msgid, subject, pid, seen, path, body;
  std::uint32_t net = 0, node = 0;
};

// Message `number` of base `a`, tossed at `tossed`.
Message make_message(int a, std::uint32_t number, std::uint32_t tossed, Random& random) {
  Message m;
  m.number = number;
  m.tossed = tossed;
  const double u = random(1u << 30) / double(1u << 30);
  const auto poster = static_cast<std::uint32_t>(kPosters * u * u * u);
  m.net = 100 + poster / 40;
  m.node = poster % 40 + 1;
  m.origin = "2:" + std::to_string(m.net) + "/" + std::to_string(m.node);
  const std::uint32_t link = 2 + static_cast<std::uint32_t>(a + 67 * static_cast<int>(random(3))) % kLinks;
  m.written = (tossed - random(3 * 3600)) & ~1u;  // 2-second steps
  char id[16];
  std::snprintf(id, sizeof id, "%08x", static_cast<unsigned>(m.written ^ (number * 2654435761u)));
  m.msgid = m.origin + " " + id;
  m.subject = (random(3) != 0 ? "Re: Thread " : "Thread ") + std::to_string(a) + "." +
              std::to_string(random(6) + (tossed - kToday + 40 * kDay) / (2 * kDay));
  m.pid = "Editor/" + std::to_string(poster % 40) + " 1." + std::to_string(poster % 7);
  m.seen = std::to_string(m.net) + "/" + std::to_string(m.node) + " 5020/1";
  for (int l = 0; l < 3; ++l) m.seen.append(" ").append(std::to_string(2 + (a + 67 * l) % kLinks));
  m.path = std::to_string(m.net) + "/" + std::to_string(m.node) + " 5020/" + std::to_string(link) + " 1";
  m.poster = "Poster " + std::to_string(poster);

  m.body = "Hello All.\r\r";
  m.body.append("PS> ").append(20 + random(60), 'q').append("\r");
  m.body.append("PS> ").append(10 + random(40), 'q').append("\r\r");
  m.body.append(60 + random(120), 't').append("\r\r");
  m.body += "--- " + m.pid + "\r * Origin: Node of poster " + std::to_string(poster) + " (" + m.origin + ")\r";
  return m;
}

// The message appended to a JAM base.
void append_jam(Base& b, const Message& m) {
  std::string sf;
  subfield(sf, 4, m.msgid);
  subfield(sf, 7, m.pid);
  subfield(sf, 2, m.poster);
  subfield(sf, 3, "All");
  subfield(sf, 6, m.subject);
  subfield(sf, 2004, "0100");
  subfield(sf, 2001, m.seen);
  subfield(sf, 2002, m.path);

  const auto at = static_cast<std::uint32_t>(b.header.size());
  b.header += std::string_view("JAM\0", 4);
  append_le16(b.header, 1);  // revision
  append_le16(b.header, 0);
  append_le32(b.header, static_cast<std::uint32_t>(sf.size()));
  append_le32(b.header, 0);  // times read
  append_le32(b.header, jam_crc(m.msgid));
  append_le32(b.header, 0xffffffffu);  // no REPLY
  for (int i = 0; i < 3; ++i) append_le32(b.header, 0);  // reply links
  append_le32(b.header, m.written);
  append_le32(b.header, 0);  // date received
  append_le32(b.header, m.tossed);
  append_le32(b.header, m.number);
  append_le32(b.header, kTypeEcho);
  append_le32(b.header, 0);
  append_le32(b.header, static_cast<std::uint32_t>(b.text.size()));
  append_le32(b.header, static_cast<std::uint32_t>(m.body.size()));
  append_le32(b.header, 0xffffffffu);  // no password
  append_le32(b.header, 0);            // cost
  b.header += sf;
  b.text += m.body;
  append_le32(b.index, jam_crc("All"));
  append_le32(b.index, at);
}

// A DOS date word and time word (2-second steps) of unix seconds, UTC.
void append_dos_stamp(std::string& b, std::uint32_t unix_seconds) {
  const std::time_t t = unix_seconds;
  std::tm tm {};
  ::gmtime_r(&t, &tm);
  append_le16(b, static_cast<std::uint16_t>(((tm.tm_year - 80) << 9) | ((tm.tm_mon + 1) << 5) | tm.tm_mday));
  append_le16(b, static_cast<std::uint16_t>((tm.tm_hour << 11) | (tm.tm_min << 5) | (tm.tm_sec / 2)));
}

// The message as hpt writes an N.msg file: the 190-byte header (the node
// itself as origin of what it forwarded, the date as text and as DOS
// stamps, the arrival stamp), then kludges, text, SEEN-BY and PATH, no
// closing NUL.
std::string msg_file(const Message& m) {
  const auto field = [](std::string& b, const std::string& text, std::size_t size) {
    b += text.substr(0, size - 1);
    b.append(size - std::min(text.size(), size - 1), '\0');
  };
  std::string b;
  field(b, m.poster, 36);
  field(b, "All", 36);
  field(b, m.subject, 72);
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = m.written;
  std::tm tm {};
  ::gmtime_r(&t, &tm);
  char date[24];
  std::snprintf(date, sizeof date, "%02d %s %02d  %02d:%02d:%02d", tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year % 100,
                tm.tm_hour, tm.tm_min, tm.tm_sec);
  field(b, date, 20);
  append_le16(b, 0);     // times read
  append_le16(b, 1);     // destination node
  append_le16(b, 1);     // origin node: the node itself, which passed it on
  append_le16(b, 0);     // cost
  append_le16(b, 5020);  // origin net
  append_le16(b, 5020);  // destination net
  append_dos_stamp(b, m.written);
  append_dos_stamp(b, m.tossed);
  append_le16(b, 0);  // reply to
  append_le16(b, 0);  // attributes
  append_le16(b, 0);  // next reply
  b += "\x01MSGID: " + m.msgid + "\r\x01PID: " + m.pid + "\r\x01TZUTC: 0100\r";
  b += m.body;
  b += "SEEN-BY: " + m.seen + "\r\x01PATH: " + m.path + "\r";
  return b;
}

bool write_file(const std::string& path, const std::string& bytes, const char* mode) {
  std::FILE* f = std::fopen(path.c_str(), mode);
  if (f == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

std::string read_header(const std::string& path) {
  std::string h(1024, '\0');
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr || std::fread(h.data(), 1, h.size(), f) != h.size()) std::exit(1);
  std::fclose(f);
  return h;
}

void put_le32(std::string& b, std::size_t at, std::uint32_t v) {
  std::string le;
  append_le32(le, v);
  b.replace(at, 4, le);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::string_view(argv[2]) != "old" && std::string_view(argv[2]) != "today")) {
    std::fprintf(stderr, "usage: kelvaron_bench_bases_gen DIR old [OLD MESSAGES] | DIR today\n");
    return 2;
  }
  const std::string dir = argv[1];
  const bool old = std::string_view(argv[2]) == "old";
  const long total_old = argc > 3 ? std::atol(argv[3]) : 2000000;
  if (old) {
    ::mkdir((dir + "/jam").c_str(), 0755);
    ::mkdir((dir + "/msg").c_str(), 0755);
    std::string list, links;
    for (int a = 0; a < kAreas; ++a) {
      list += tag(a) + (is_msg(a) ? " Msg " : " Jam ") + base_path(dir, a) + " -g " + char('A' + a % 26) + "\n";
    }
    for (int l = 0; l < kLinks; ++l) links += "2:5020/" + std::to_string(2 + l) + "\n";
    if (!write_file(dir + "/areas.list", list, "wb") || !write_file(dir + "/links", links, "wb")) return 1;
  }
  long written = 0;
  for (int a = 0; a < kAreas; ++a) {
    if (a % 1000 == 0 && old) {
      ::mkdir((dir + "/jam/" + std::to_string(a / 1000)).c_str(), 0755);
      ::mkdir((dir + "/msg/" + std::to_string(a / 1000)).c_str(), 0755);
    }
    if (!old && a % kBusyEvery != 0) continue;
    Random random{static_cast<std::uint64_t>(a) * 2 + (old ? 1 : 2)};
    const std::string path = base_path(dir, a);
    // The older messages spread over the bases as evenly as they divide.
    const long old_count = total_old / kAreas + (a < total_old % kAreas ? 1 : 0);
    if (is_msg(a)) {
      // hpt's *.MSG: one file per message, numbered on from the highest.
      if (old) ::mkdir(path.c_str(), 0755);
      const long from = old ? 0 : old_count;
      const long n = old ? old_count : kTodayPerBase;
      for (long i = 0; i < n; ++i) {
        const auto tossed = old ? static_cast<std::uint32_t>(kToday - kDay * static_cast<std::uint32_t>(n - i) + random(kDay))
                                : kToday + random(kDay);
        const std::string file = path + "/" + std::to_string(from + i + 1) + ".msg";
        if (!write_file(file, msg_file(make_message(a, static_cast<std::uint32_t>(from + i + 1), tossed, random)), "wb")) {
          std::fprintf(stderr, "kelvaron_bench_bases_gen: cannot write %s\n", file.c_str());
          return 1;
        }
      }
      written += n;
      continue;
    }
    Base b;
    if (old) {
      const long n = old_count;
      b.header = std::string_view("JAM\0", 4);
      append_le32(b.header, kToday - 400 * kDay);  // created
      append_le32(b.header, static_cast<std::uint32_t>(n));  // mod counter
      append_le32(b.header, static_cast<std::uint32_t>(n));  // active messages
      append_le32(b.header, 0xffffffffu);  // no password
      append_le32(b.header, 1);  // base message number
      b.header.resize(1024, '\0');
      for (long i = 0; i < n; ++i) {
        const auto tossed = static_cast<std::uint32_t>(kToday - kDay * static_cast<std::uint32_t>(n - i) + random(kDay));
        append_jam(b, make_message(a, static_cast<std::uint32_t>(i + 1), tossed, random));
      }
      written += n;
      if (!write_file(path + ".jhr", b.header, "wb") || !write_file(path + ".jdt", b.text, "wb") ||
          !write_file(path + ".jdx", b.index, "wb")) {
        std::fprintf(stderr, "kelvaron_bench_bases_gen: cannot write %s\n", path.c_str());
        return 1;
      }
      continue;
    }
    // Today's: the new headers after the file's end, the base header updated.
    std::string base = read_header(path + ".jhr");
    struct stat header_stat {}, text_stat {}, index_stat {};
    if (::stat((path + ".jhr").c_str(), &header_stat) != 0 || ::stat((path + ".jdt").c_str(), &text_stat) != 0 ||
        ::stat((path + ".jdx").c_str(), &index_stat) != 0) {
      return 1;
    }
    const std::uint32_t count = static_cast<std::uint32_t>(index_stat.st_size / 8);
    const std::uint32_t first = le32_at(base, kBaseMsgNum);
    Base added;
    added.header.resize(static_cast<std::size_t>(header_stat.st_size));  // offsets count from the file's start
    added.text.resize(static_cast<std::size_t>(text_stat.st_size));
    for (int i = 0; i < kTodayPerBase; ++i) {
      append_jam(added, make_message(a, first + count + static_cast<std::uint32_t>(i), kToday + random(kDay), random));
    }
    written += kTodayPerBase;
    put_le32(base, kModCounter, le32_at(base, kModCounter) + kTodayPerBase);
    put_le32(base, kActiveMsgs, le32_at(base, kActiveMsgs) + kTodayPerBase);
    // A tosser writes text, header, index, then the base header.
    std::FILE* h = std::fopen((path + ".jhr").c_str(), "r+b");
    const std::string_view new_headers = std::string_view(added.header).substr(static_cast<std::size_t>(header_stat.st_size));
    const bool ok = write_file(path + ".jdt", added.text.substr(static_cast<std::size_t>(text_stat.st_size)), "ab") &&
                    h != nullptr && std::fseek(h, 0, SEEK_END) == 0 &&
                    std::fwrite(new_headers.data(), 1, new_headers.size(), h) == new_headers.size() &&
                    write_file(path + ".jdx", added.index, "ab") && std::fseek(h, 0, SEEK_SET) == 0 &&
                    std::fwrite(base.data(), 1, base.size(), h) == base.size();
    if (h == nullptr || std::fclose(h) != 0 || !ok) {
      std::fprintf(stderr, "kelvaron_bench_bases_gen: cannot append to %s\n", path.c_str());
      return 1;
    }
  }
  std::printf("%ld messages written\n", written);
  return 0;
}
