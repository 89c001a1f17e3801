/*
 * Turns each line of the prefs file into words and sorts it by its first word into areas, the
 * node's addresses or its links. The lines' order matters, as a GROUP line belongs to the area
 * read just before it.
 */
#include "import/crashmail_prefs.h"

#include <string_view>

#include "import/config_words.h"
#include "platform/text.h"

namespace kelvaron {

CrashmailPrefs read_crashmail_prefs(const std::string& path) {
  CrashmailPrefs out;
  std::vector<std::string_view> w;
  for_each_config_line(path, "cannot read CrashMail configuration", [&](std::string_view line, std::size_t number) {
    split_config_words(line, w);
    if (w.empty() || w[0].starts_with(';')) return;
    // Copies the word, since `w` points into a line that is gone after this call.
    const auto word = [&w](std::size_t i) { return i < w.size() ? std::string(w[i]) : std::string(); };
    const bool netmail = equal_ignoring_ascii_case(w[0], "NETMAIL");
    if (netmail || equal_ignoring_ascii_case(w[0], "AREA")) {
      // Word 2, the AKA, is skipped. A bare AREA still makes an entry, with an empty tag.
      out.areas.push_back(CrashmailArea{netmail, word(1), word(3), word(4), {}, number});
    } else if (w.size() < 2) {
      return;
    } else if (equal_ignoring_ascii_case(w[0], "AKA")) {
      out.akas.emplace_back(w[1]);
    } else if (equal_ignoring_ascii_case(w[0], "NODE")) {
      out.nodes.emplace_back(w[1]);
    } else if (equal_ignoring_ascii_case(w[0], "GROUP") && !out.areas.empty()) {
      out.areas.back().group = std::string(w[1]);
    }
  });
  return out;
}

}  // namespace kelvaron
