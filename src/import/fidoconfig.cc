/*
 * Walks a fidoconfig depth first, cutting each line into words and handing it to the caller's
 * callback as a FidoConfigLine. An include is read in full at the point where it stands, so lines
 * arrive as if the files were one text. One Reader serves the whole walk and carries the last
 * EchoAreaDefaults group across file borders, both into an included file and back out. Base types
 * are worked out only when base_type() is called, from words that last no longer than the
 * callback.
 */
#include "import/fidoconfig.h"

#include <filesystem>

#include "import/bases_setup.h"
#include "import/config_words.h"
#include "platform/failure.h"
#include "platform/text.h"

namespace kelvaron {

namespace {

bool is(std::string_view word, std::string_view keyword) { return equal_ignoring_ascii_case(word, keyword); }

// EchoArea first: a hub's fidoconfig is mostly EchoArea lines.
FidoConfigKeyword keyword_of(std::string_view word) {
  if (is(word, "echoarea")) return FidoConfigKeyword::echo_area;
  if (is(word, "localarea")) return FidoConfigKeyword::local_area;
  if (is(word, "address")) return FidoConfigKeyword::address;
  if (is(word, "aka")) return FidoConfigKeyword::aka;
  if (is(word, "badarea")) return FidoConfigKeyword::bad_area;
  if (is(word, "dupearea")) return FidoConfigKeyword::dupe_area;
  if (is(word, "netmailarea")) return FidoConfigKeyword::netmail_area;
  if (is(word, "echoareadefaults")) return FidoConfigKeyword::area_defaults;
  return FidoConfigKeyword::other;
}

class Reader {
 public:
  Reader(const std::function<void(const FidoConfigLine&)>& on_line, const FidoConfigFileSink& on_file)
      : on_line_(on_line), on_file_(on_file) {}

  void read(const std::string& path, int depth) {
    // The first file has depth 0, so depth 17 throws; this also ends a file that includes itself.
    if (depth > 16) throw Failure("cannot read fidoconfig", path, "includes nest more than 16 deep");
    out_.files.push_back(path);
    // Includes append their own entries while this file is being read, so its slot is taken now
    // and found again by index: contents[i] stays the identity of files[i].
    const std::size_t me = out_.contents.size();
    out_.contents.emplace_back();
    if (on_file_) {
      std::error_code size_error;
      const std::uintmax_t size = std::filesystem::file_size(path, size_error);
      on_file_(path, size_error ? 0 : size);
    }
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    ContentHasher hash;
    std::vector<std::string_view> w;
    for_each_config_line(
        path, "cannot read fidoconfig",
        [&](std::string_view line, std::size_t number) {
          // A '#' cuts the line even inside a word: "EchoArea a#b" gives the name "a".
          if (const std::size_t at = line.find('#'); at != std::string_view::npos) line = line.substr(0, at);
          split_config_words(line, w);
          if (w.size() < 2) return;
          if (is(w[0], "include")) {
            const std::string file(w[1]);
            read(file.starts_with('/') ? file : dir + file, depth + 1);
            return;
          }
          on_line_(line_of(w, path, number));
        },
        [&hash](std::string_view piece) { hash.update(piece); });
    out_.contents[me] = hash.finish();
  }

  FidoConfigFiles take() { return std::move(out_); }

 private:
  FidoConfigLine line_of(const std::vector<std::string_view>& w, const std::string& path, std::size_t number) {
    FidoConfigLine l;
    l.keyword = keyword_of(w[0]);
    l.name = w[1];
    if (w.size() > 2) l.path = w[2];
    // For an included file this points to a temporary path that ends with its read(), so a
    // callback that keeps it must copy the text.
    l.file = &path;
    l.number = number;
    l.words = w;
    const bool defaults = l.keyword == FidoConfigKeyword::area_defaults;
    for (std::size_t i = defaults ? 1 : 2; i + 1 < w.size(); ++i) {
      const std::string_view option = w[i];
      if (option.size() == 2 && option[0] == '-' && (option[1] == 'g' || option[1] == 'G')) l.group = w[i + 1];
    }
    // An EchoAreaDefaults line replaces the defaults before it: its group is
    // that of the areas after it that name none.
    if (defaults) {
      // Copied, since the line's views end with the call; a defaults line without "-g" clears the
      // group.
      default_group_ = l.group;
    } else if (l.keyword == FidoConfigKeyword::echo_area && l.group.empty()) {
      l.group = default_group_;
    }
    return l;
  }

  const std::function<void(const FidoConfigLine&)>& on_line_;
  const FidoConfigFileSink& on_file_;
  FidoConfigFiles out_;
  std::string default_group_;  // of the last EchoAreaDefaults line
};

}  // namespace

FidoConfigLine::BaseType FidoConfigLine::base_type() const {
  BaseType type;
  for (std::size_t i = keyword == FidoConfigKeyword::area_defaults ? 1 : 3; i + 1 < words.size(); ++i) {
    if (!is(words[i], "-b")) continue;
    // Each "-b" overwrites the kind, even with none, so the last decides, while `unknown` keeps
    // the first bad word.
    type.kind = base_kind_named(words[i + 1]);
    if (!type.kind && !type.unknown && !is(words[i + 1], "passthrough")) type.unknown = words[i + 1];
  }
  return type;
}

FidoConfigFiles read_fidoconfig_lines(const std::string& path, const std::function<void(const FidoConfigLine&)>& on_line,
                                      const FidoConfigFileSink& on_file) {
  Reader reader(on_line, on_file);
  reader.read(path, 0);
  return reader.take();
}

}  // namespace kelvaron
