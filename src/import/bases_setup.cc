#include "import/bases_setup.h"

#include <cerrno>

#include "import/config_words.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> out;
  split_config_words(line, out);
  return out;
}

bool is(std::string_view word, std::string_view keyword) { return equal_ignoring_ascii_case(word, keyword); }

// Every line of the file at `path` (CR LF or LF), whole: an area line of a
// hub lists hundreds of links.
template <class OnLine>
void for_each_line(const std::string& path, const std::string& what, OnLine&& on_line) {
  const ReadResult r = read_file(path);
  if (r.status == ReadStatus::missing) throw Failure(what, path, errno_text(ENOENT), ENOENT);
  if (r.status != ReadStatus::ok) throw Failure(what, path, r.reason, r.error);
  std::string_view rest = r.bytes;
  for (std::size_t number = 1; !rest.empty(); ++number) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    on_line(line, number);
  }
}

void add_address(std::vector<FtnAddress>& to, std::string_view text) {
  const std::optional<FtnAddress> a = parse_ftn_address(text);
  if (!a) return;
  for (const FtnAddress& known : to) {
    if (known == *a) return;
  }
  to.push_back(*a);
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

void read_fidoconfig_file(const std::string& path, BaseSetup& out, std::optional<BaseKind>& defaults, int depth) {
  if (depth > 16) throw Failure("cannot read fidoconfig", path, "includes nest more than 16 deep");
  out.files.push_back(path);
  for_each_line(path, "cannot read fidoconfig", [&](std::string_view line, std::size_t number) {
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = words_of(line);
    if (w.size() < 2) return;
    if (is(w[0], "include")) {
      const std::string file(w[1]);
      read_fidoconfig_file(file.starts_with('/') ? file : directory_of(path) + file, out, defaults, depth + 1);
      return;
    }
    if (is(w[0], "address")) return add_address(out.own, w[1]);
    if (is(w[0], "aka")) return add_address(out.links, w[1]);
    const bool echo = is(w[0], "echoarea");
    const bool bad = is(w[0], "badarea");
    const bool dupes = is(w[0], "dupearea");
    std::optional<BaseKind> kind;
    std::string_view group;
    const std::size_t first_option = is(w[0], "echoareadefaults") ? 1 : 3;
    for (std::size_t i = first_option; i + 1 < w.size(); ++i) {
      if (is(w[i], "-b")) {
        kind = base_kind_named(w[i + 1]);
        if (!kind && !is(w[i + 1], "passthrough")) {
          throw Failure("unknown message base type", path,
                        "line " + std::to_string(number) + ": \"" + std::string(w[i + 1]) + "\"");
        }
      }
      if (is(w[i], "-g")) group = w[i + 1];
    }
    if (is(w[0], "echoareadefaults")) {
      if (kind) defaults = kind;
      return;
    }
    if (!echo && !bad && !dupes) return;
    if (w.size() < 3 || is(w[2], "passthrough")) return;
    if (w[1].empty() || w[2].empty()) {
      throw Failure("cannot read fidoconfig", path,
                    "line " + std::to_string(number) + ": an area without a name or a base path");
    }
    if (!kind) kind = defaults.value_or(BaseKind::msg);
    out.areas.push_back(BaseArea{std::string(w[1]), *kind, std::string(w[2]), std::string(group),
                                 bad ? BaseRole::bad : dupes ? BaseRole::dupes : BaseRole::echo});
  });
}

BaseSetup read_crashmail_prefs(const std::string& path) {
  BaseSetup out;
  out.files.push_back(path);
  bool in_area = false;  // GROUP lines belong to the AREA line before them
  for_each_line(path, "cannot read CrashMail configuration", [&](std::string_view line, std::size_t number) {
    const std::vector<std::string_view> w = words_of(line);
    if (w.empty() || w[0].starts_with(';')) return;
    if (is(w[0], "AREA") || is(w[0], "NETMAIL")) {
      in_area = false;
      if (!is(w[0], "AREA") || w.size() < 5) return;
      const std::optional<BaseKind> kind = base_kind_named(w[3]);
      if (!kind || *kind == BaseKind::squish || w[4].empty()) return;  // passthrough
      if (w[1].empty()) {
        throw Failure("cannot read CrashMail configuration", path,
                      "line " + std::to_string(number) + ": an area without a name");
      }
      const BaseRole role = is(w[1], "BAD") ? BaseRole::bad : BaseRole::echo;
      out.areas.push_back(BaseArea{std::string(w[1]), *kind, std::string(w[4]), {}, role});
      in_area = true;
    } else if (w.size() >= 2 && is(w[0], "AKA")) {
      add_address(out.own, w[1]);
    } else if (w.size() >= 2 && is(w[0], "NODE")) {
      add_address(out.links, w[1]);
    } else if (w.size() >= 2 && is(w[0], "GROUP") && in_area) {
      out.areas.back().group = std::string(w[1]);
    }
  });
  return out;
}

BaseSetup read_area_list(const std::string& path) {
  BaseSetup out;
  out.files.push_back(path);
  for_each_line(path, "cannot read area list", [&](std::string_view line, std::size_t number) {
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> w = words_of(line);
    if (w.empty()) return;
    const auto wrong = [&](const std::string& why) {
      return Failure("wrong area list", path, "line " + std::to_string(number) + ": " + why);
    };
    if (w.size() < 3) throw wrong("give NAME TYPE PATH");
    const std::optional<BaseKind> kind = base_kind_named(w[1]);
    if (!kind) throw wrong("unknown message base type \"" + std::string(w[1]) + "\" (Jam, Squish or Msg)");
    if (w[0].empty() || w[2].empty()) throw wrong("an area without a name or a path");
    BaseArea area{std::string(w[0]), *kind, std::string(w[2]), {}, BaseRole::echo};
    for (std::size_t i = 3; i < w.size(); ++i) {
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
    out.areas.push_back(std::move(area));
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
    case SetupSource::fidoconfig: {
      BaseSetup out;
      std::optional<BaseKind> defaults;
      read_fidoconfig_file(path, out, defaults, 0);
      return out;
    }
    case SetupSource::crashmail:
      return read_crashmail_prefs(path);
    case SetupSource::list:
      return read_area_list(path);
  }
  return {};
}

}  // namespace kelvaron
