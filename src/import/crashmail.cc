#include "import/crashmail.h"

#include <cstdint>
#include <memory>

#include "import/crashmail_prefs.h"
#include "platform/failure.h"
#include "platform/little_endian.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

// The x86-64 layout CrashMail writes: 32-bit counters, 64-bit times, each
// record padded to the alignment of its times.
constexpr std::size_t kHeader = 4 + 4;             // "CST3", the day
constexpr std::size_t kAreaRecord = 136;           // tag[80], aka, group, counters, times
constexpr std::size_t kAreaGroup = 88;
constexpr std::size_t kAreaTexts = 92;
constexpr std::size_t kAreaDupes = 112;
constexpr std::size_t kAreaFirstTime = 120;        // its first message; 0 before it
constexpr std::size_t kNodeFirstTime = 48;         // "statistics since"
constexpr std::size_t kNodeRecord = 56;            // address, nine counters, a time
constexpr std::size_t kNodeGotEcho = 8 + 4 * 4;
constexpr std::size_t kNodeSentEcho = 8 + 6 * 4;
constexpr std::size_t kNodeDupes = 8 + 8 * 4;

std::uint64_t le64_at(std::string_view b, std::size_t at) {
  return std::uint64_t{le32_at(b, at + 4)} << 32 | le32_at(b, at);
}

}  // namespace

Reading read_crashmail_statistics(std::string file, const std::string& name, const std::set<std::string>& netmail) {
  const auto source = std::make_shared<const std::string>(std::move(file));
  const std::string_view b = *source;
  if (b.size() < 4 || b.substr(0, 4) != "CST3") {
    throw Failure("not a CrashMail statistics file", name, "it does not begin with \"CST3\"");
  }
  const auto damaged = [&name](const std::string& why) {
    return Failure("damaged CrashMail statistics file", name, why);
  };
  if (b.size() < kHeader + 4) throw damaged("it ends in its header");
  const std::uint32_t areas = le32_at(b, kHeader);
  std::size_t at = kHeader + 4;
  if ((b.size() - at) / kAreaRecord < areas) throw damaged("it ends in its area records");
  Reading r;
  r.sources.push_back(source);
  for (std::uint32_t i = 0; i < areas; ++i, at += kAreaRecord) {
    const std::string_view tag_bytes = b.substr(at, 80);
    const std::size_t nul = tag_bytes.find('\0');
    if (nul == std::string_view::npos || nul == 0) throw damaged("area record " + std::to_string(i) + " has no tag");
    const std::string_view tag = tag_bytes.substr(0, nul);
    const std::uint64_t first = le64_at(b, at + kAreaFirstTime);
    r.start.add(first);  // the pseudo-areas' too: they started with the file
    const std::string key = ascii_upper(std::string(tag));
    if (key == "BAD" || netmail.count(key) || (netmail.empty() && key == "NETMAIL")) continue;
    const std::string_view group = b.substr(at + kAreaGroup, 1);
    r.areas.push_back(TosserArea{tag, group[0] == '\0' ? std::string_view() : group});
    r.rows.push_back(CounterRow{tag, "", le32_at(b, at + kAreaTexts), le32_at(b, at + kAreaDupes), 0, first});
  }
  if (b.size() - at < 4) throw damaged("it ends before its node records");
  const std::uint32_t nodes = le32_at(b, at);
  at += 4;
  if ((b.size() - at) / kNodeRecord < nodes || b.size() - at != std::size_t{nodes} * kNodeRecord) {
    throw damaged("its node records do not fill it");
  }
  for (std::uint32_t i = 0; i < nodes; ++i, at += kNodeRecord) {
    const std::uint32_t got = le32_at(b, at + kNodeGotEcho);
    const std::uint32_t dupes = le32_at(b, at + kNodeDupes);
    CounterRow row;
    row.start = le64_at(b, at + kNodeFirstTime);
    r.start.add(row.start);
    row.node = log_address(le16_at(b, at), le16_at(b, at + 2), le16_at(b, at + 4), le16_at(b, at + 6));
    row.msgs = got >= dupes ? got - dupes : 0;  // received echomail counts its duplicates in
    row.dupes = dupes;
    row.sent = le32_at(b, at + kNodeSentEcho);
    r.rows.push_back(std::move(row));
  }
  // A file with no first date yet was begun by the day it was last written
  // (the day after the magic, in universal days), at the latest: its noon,
  // the same day in local time nearly everywhere.
  constexpr std::uint64_t kDay = 86400;
  if (r.start.earliest == 0) r.start.begun = kDay * le32_at(b, 4) + kDay / 2;
  return r;
}

CrashmailConfig read_crashmail_config(const std::string& path) {
  const CrashmailPrefs prefs = read_crashmail_prefs(path);
  CrashmailConfig out;
  for (const CrashmailArea& area : prefs.areas) {
    if (area.tag.empty()) continue;
    if (area.netmail) {
      out.netmail.insert(ascii_upper(area.tag));
    } else {
      out.areas.push_back(area.tag);
    }
  }
  for (const std::string& aka : prefs.akas) {
    if (!aka.empty()) out.akas.push_back(aka);
  }
  return out;
}

std::set<std::string> read_crashmail_netmail_areas(const std::string& path) { return read_crashmail_config(path).netmail; }

}  // namespace kelvaron
