// What the import of message bases reads besides the bases: its state, and
// the messages' kludges and text as the rules and the content read them.
// The first byte picks: a state (with an odd second byte given its end line,
// so that what the check sum guards is reached), which written again must
// read back the same; a configuration naming the bases (fidoconfig,
// CrashMail's prefs or a list, by the second byte), whose areas must each
// have a name and a path; or a message (kludge lines, then a NUL, then its
// text), whose verdict must name an area and whose content must be UTF-8
// with no more quoted bytes than text.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "fuzz_check.h"
#include "import/bases_content.h"
#include "import/bases_rules.h"
#include "import/bases_setup.h"
#include "import/bases_state.h"
#include "platform/content_hash.h"
#include "platform/failure.h"

namespace {

using namespace kelvaron;

void state(const std::string& bytes) {
  BasesState s;
  try {
    s = decode_bases_state(bytes, "st");
  } catch (const Failure&) {
    return;
  }
  FUZZ_CHECK(decode_bases_state(encode_bases_state(s), "again") == s);
}

bool utf8(const std::string& s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

void message(const std::string& bytes, std::uint8_t role) {
  BaseMessage m;
  const std::size_t nul = bytes.find('\0');
  std::string kludges = bytes.substr(0, nul);
  m.text = nul == std::string::npos ? std::string() : bytes.substr(nul + 1);
  for (std::size_t at = 0; at <= kludges.size();) {
    const std::size_t end = std::min(kludges.find('\n', at), kludges.size());
    m.kludges.push_back(kludges.substr(at, end - at));
    at = end + 1;
  }
  m.from = m.kludges.empty() ? "" : m.kludges.front();
  m.subject = m.text.substr(0, 72);
  m.written = BaseTime{2026, 12, 24, 5, 0, 0};
  const BaseArea base{"AREA", BaseKind::jam, "/b", "", role % 3 == 0 ? BaseRole::echo : role % 3 == 1 ? BaseRole::bad : BaseRole::dupes};
  const NodeAddresses node{{FtnAddress{2, 250, 17, 0}}, {FtnAddress{2, 250, 1, 0}, FtnAddress{2, 250, 2, 0}}, {}};
  const MessageVerdict v = judge_message(m, base, node, [](std::string_view) { return std::nullopt; });
  FUZZ_CHECK(v.count == MessageCount::nothing || !v.area.empty());
  for (const std::string& to : v.sent_to) FUZZ_CHECK(to != v.link);
  const PostedMessage p = posted_message(m, "AREA");
  FUZZ_CHECK(utf8(p.poster) && utf8(p.subject) && utf8(p.software));
  FUZZ_CHECK(p.quoted_bytes <= p.text_bytes && p.text_bytes <= m.text.size());
}

// A configuration in a file of its own. A fidoconfig that includes other
// files is left out: it would read whatever file it names.
void configuration(const std::string& bytes, std::uint8_t which) {
  const SetupSource source = which % 3 == 0 ? SetupSource::fidoconfig
                             : which % 3 == 1 ? SetupSource::crashmail
                                              : SetupSource::list;
  if (source == SetupSource::fidoconfig) {
    std::string lower = bytes;
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower.find("include") != std::string::npos) return;
  }
  const std::string path =
      (std::filesystem::temp_directory_path() / ("kelvaron-fuzz-setup-" + std::to_string(::getpid()))).string();
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  try {
    const BaseSetup setup = read_base_setup(source, path);
    for (const BaseArea& a : setup.areas) FUZZ_CHECK(!a.tag.empty() && !a.path.empty());
  } catch (const Failure&) {
  }
  std::filesystem::remove(path);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data) + 2, size - 2);
  if (data[0] % 4 == 2) {
    configuration(bytes, data[1]);
  } else if (data[0] % 2 == 0) {
    if (data[1] % 2 == 1) {
      char sum[24];
      std::snprintf(sum, sizeof sum, "END %016llx\n", static_cast<unsigned long long>(LegacyContentHasher::of(bytes).hash));
      state(bytes + sum);
    } else {
      state(bytes);
    }
  } else {
    message(bytes, data[1]);
  }
  return 0;
}
