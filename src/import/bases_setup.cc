/*
 * Each of the three readers builds a BaseSetup from scratch, and read_base_setup picks the one for
 * the source. The fidoconfig and CrashMail readers go through parsed configuration entries and
 * fill areas, own addresses and links; the list reader fills areas only, splitting the file into
 * runs that are read in parallel and joined in order. A wrong entry throws a Failure, so a caller
 * gets a whole setup or none.
 */
#include "import/bases_setup.h"

#include <cerrno>
#include <iterator>

#include "import/config_words.h"
#include "import/crashmail_prefs.h"
#include "import/fidoconfig.h"
#include "platform/huge_pages.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/parallel.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

bool is(std::string_view word, std::string_view keyword) { return equal_ignoring_ascii_case(word, keyword); }

// Text that does not parse as an address is passed over without an error. A repeated address keeps
// its first place, so the first one configured stays at the front, where the import rules look for
// the main address.
void add_address(std::vector<FtnAddress>& to, std::string_view text) {
  const std::optional<FtnAddress> a = parse_ftn_address(text);
  if (!a) return;
  for (const FtnAddress& known : to) {
    if (known == *a) return;
  }
  to.push_back(*a);
}

BaseSetup fidoconfig_bases(const std::string& path) {
  BaseSetup out;
  // Carried from line to line, so the order of lines matters: after a default of Squish an area
  // without a type is Squish, while one before it is Msg.
  std::optional<BaseKind> defaults;  // EchoAreaDefaults' base type, for the areas after it
  out.files = read_fidoconfig_lines(path, [&](const FidoConfigLine& line) {
    if (line.keyword == FidoConfigKeyword::address) return add_address(out.own, line.name);
    if (line.keyword == FidoConfigKeyword::aka) return add_address(out.links, line.name);
    const FidoConfigLine::BaseType type = line.base_type();
    // Checked before the keyword is looked at, so a type that is not known fails on a defaults
    // line or a passthrough area too.
    if (type.unknown) {
      throw Failure("unknown message base type", *line.file,
                    "line " + std::to_string(line.number) + ": \"" + std::string(*type.unknown) + "\"");
    }
    if (line.keyword == FidoConfigKeyword::area_defaults) {
      // A defaults line that gives no type leaves the earlier default in force.
      if (type.kind) defaults = type.kind;
      return;
    }
    const bool echo = line.keyword == FidoConfigKeyword::echo_area;
    const bool bad = line.keyword == FidoConfigKeyword::bad_area;
    const bool dupes = line.keyword == FidoConfigKeyword::dupe_area;
    if (!echo && !bad && !dupes) return;
    // Comes before the name check: an area without a base is left out even when its name is empty.
    if (!line.path || is(*line.path, "passthrough")) return;
    if (line.name.empty() || line.path->empty()) {
      throw Failure("cannot read fidoconfig", *line.file,
                    "line " + std::to_string(line.number) + ": an area without a name or a base path");
    }
    out.areas.push_back(BaseArea{std::string(line.name), type.kind.value_or(defaults.value_or(BaseKind::msg)),
                                 std::string(*line.path), std::string(line.group),
                                 bad ? BaseRole::bad : dupes ? BaseRole::dupes : BaseRole::echo});
  }).files;
  return out;
}

BaseSetup crashmail_bases(const std::string& path) {
  const CrashmailPrefs prefs = read_crashmail_prefs(path);
  BaseSetup out;
  out.files.push_back(path);
  for (const CrashmailArea& area : prefs.areas) {
    const std::optional<BaseKind> kind = base_kind_named(area.base_type);
    // An unusable type leaves the area out here, where the list reader would throw.
    if (area.netmail || !kind || *kind == BaseKind::squish || area.path.empty()) continue;  // passthrough
    if (area.tag.empty()) {
      throw Failure("cannot read CrashMail configuration", path,
                    "line " + std::to_string(area.number) + ": an area without a name");
    }
    // No area gets the dupes role here: duplicates lie in BAD among other messages, and
    // judge_message tells them apart by their ERROR line.
    const BaseRole role = is(area.tag, "BAD") ? BaseRole::bad : BaseRole::echo;
    out.areas.push_back(BaseArea{area.tag, *kind, area.path, area.group, role});
  }
  for (const std::string& aka : prefs.akas) add_address(out.own, aka);
  for (const std::string& node : prefs.nodes) add_address(out.links, node);
  return out;
}

// One line of an area list into `areas`; a wrong line is a Failure naming
// it.
void read_area_line(std::string_view line, std::size_t number, const std::string& path,
                    std::vector<std::string_view>& w, std::vector<BaseArea>& areas) {
  // The cut is made before the words are split, so a "#" inside a path ends it as well: "X jam
  // /a#b" gives the path "/a".
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  split_config_words(line, w);
  if (w.empty()) return;
  const auto wrong = [&](const std::string& why) {
    return Failure("wrong area list", path, "line " + std::to_string(number) + ": " + why);
  };
  if (w.size() < 3) throw wrong("give NAME TYPE PATH");
  const std::optional<BaseKind> kind = base_kind_named(w[1]);
  if (!kind) throw wrong("unknown message base type \"" + std::string(w[1]) + "\" (Jam, Squish or Msg)");
  if (w[0].empty() || w[2].empty()) throw wrong("an area without a name or a path");
  // Copies the words into strings, since `w` is refilled for the next line.
  BaseArea& area = areas.emplace_back(BaseArea{std::string(w[0]), *kind, std::string(w[2]), {}, BaseRole::echo});
  for (std::size_t i = 3; i < w.size(); ++i) {
    // The word after -g is taken as it stands: "-g bad dupes" gives the group "bad" and the role
    // dupes. A -g at the end of the line has no value and falls through to the unknown word
    // failure.
    if (is(w[i], "-g") && i + 1 < w.size()) {
      area.group = std::string(w[++i]);
    } else if (is(w[i], "bad")) {
      area.role = BaseRole::bad;
    } else if (is(w[i], "dupes")) {
      area.role = BaseRole::dupes;
    } else {
      throw wrong("unknown word \"" + std::string(w[i]) + "\" (-g GROUP, bad or dupes)");
    }
  }
}

// Bytes of an area list read as one piece on the cores (a hub's list is a
// hundred thousand lines).
constexpr std::size_t kListBytesPerPiece = std::size_t{256} << 10;

// A list has no lines for addresses, so `own` and `links` stay empty.
BaseSetup read_area_list(const std::string& path) {
  constexpr const char* kWhat = "cannot read area list";
  BaseSetup out;
  out.files.push_back(path);
  const ReadResult r = read_file(path);
  if (r.status == ReadStatus::missing) throw Failure(kWhat, path, errno_text(ENOENT), ENOENT);
  if (r.status != ReadStatus::ok) throw Failure(kWhat, path, r.reason, r.error);
  // The lines are read in pieces on the cores and joined in their order;
  // the first wrong line in the file's order is the one said.
  const std::vector<ConfigLines> runs = config_line_runs(r.bytes, kListBytesPerPiece);
  std::vector<std::vector<BaseArea>> buffers;
  make_in_parallel<std::vector<BaseArea>>(
      runs.size(), buffers,
      [&](std::size_t p, std::vector<BaseArea>& areas) {
        // Emptied first, so that only the areas of run `p` are joined, whatever the buffer held.
        areas.clear();
        std::vector<std::string_view> words;
        for_each_line_of(runs[p], [&](std::string_view line, std::size_t number) {
          read_area_line(line, number, path, words, areas);
        });
      },
      [&](std::size_t p, std::vector<BaseArea>& areas) {
        if (p == 0) {
          // Guesses the total from the first run, with a quarter more: 10 runs with 400 areas in
          // the first reserve 10 * (400 + 100 + 1) = 5010. A low guess costs only a regrowth. The
          // reserve must precede the advice, which needs the final address.
          out.areas.reserve(runs.size() * (areas.size() + areas.size() / 4 + 1));
          // Huge pages for what the runs will likely fill, not the margin.
          advise_huge_pages(out.areas.data(), runs.size() * areas.size() * sizeof(BaseArea));
        }
        std::move(areas.begin(), areas.end(), std::back_inserter(out.areas));
      });
  return out;
}

}  // namespace

std::optional<BaseKind> base_kind_named(std::string_view name) {
  if (is(name, "jam")) return BaseKind::jam;
  if (is(name, "squish")) return BaseKind::squish;
  if (is(name, "msg")) return BaseKind::msg;
  return std::nullopt;
}

// The import state writes these names in its BASE lines and reads them back through
// base_kind_named, so the two functions must agree.
const char* base_kind_name(BaseKind kind) {
  switch (kind) {
    case BaseKind::jam: return "jam";
    case BaseKind::squish: return "squish";
    case BaseKind::msg: return "msg";
  }
  return "msg";
}

BaseSetup read_base_setup(SetupSource source, const std::string& path) {
  switch (source) {
    case SetupSource::fidoconfig:
      return fidoconfig_bases(path);
    case SetupSource::crashmail:
      return crashmail_bases(path);
    case SetupSource::list:
      return read_area_list(path);
  }
  // Reached only with a value outside the enumerators.
  return {};
}

}  // namespace kelvaron
