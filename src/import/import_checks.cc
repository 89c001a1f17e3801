#include "import/import_checks.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "history/database.h"
#include "import/bases_state.h"
#include "import/state.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/journal.h"
#include "platform/parallel.h"
#include "store/stat_file.h"

namespace kelvaron {

namespace {

// The years a summary log's date (two digits, in the century window) names.
constexpr int kFirstLogYear = 1980;
constexpr int kLastLogYear = 2079;

std::string absolute_path(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(path), ec);
  return ec ? std::filesystem::absolute(path).lexically_normal().string() : p.string();
}

// The directory of the last name looked up, kept open: a hub's base files
// come directory by directory, and a look-up of one name in an open
// directory does not walk the whole path again.
class DirectoryCache {
 public:
  DirectoryCache() = default;
  DirectoryCache(const DirectoryCache&) = delete;
  DirectoryCache& operator=(const DirectoryCache&) = delete;
  ~DirectoryCache() {
    if (fd_ >= 0) ::close(fd_);
  }

  // As ::lstat(path) == 0.
  bool lstat(const std::string& path, struct stat& st) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return ::lstat(path.c_str(), &st) == 0;
    const std::string_view dir = std::string_view(path).substr(0, slash + 1);
    if (dir != dir_) {
      if (fd_ >= 0) ::close(fd_);
      dir_ = dir;
      fd_ = ::open(dir_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd_ < 0) return ::lstat(path.c_str(), &st) == 0;
    return ::fstatat(fd_, path.c_str() + slash + 1, &st, AT_SYMLINK_NOFOLLOW) == 0;
  }

 private:
  std::string dir_;
  int fd_ = -1;
};

// The file `path` names once its links are followed, to compare with
// another: by device and inode when both exist, else by their absolute
// paths. The absolute path (a look-up of every directory on the way) is
// worked out only when it is asked for: a hub's bases are hundreds of
// thousands of files that all exist.
class FileIdentity {
 public:
  // `in` looks the name up in the directory already open there, if any.
  explicit FileIdentity(const std::string& path, DirectoryCache* in = nullptr) : resolved_(path) {
    struct stat st {};
    bool found = false;
    if (path.find('\0') != std::string::npos) {
      found = ::stat(path.c_str(), &st) == 0;  // no link is followed; the system sees the name up to the NUL
    } else if (in != nullptr ? in->lstat(path, st) : ::lstat(path.c_str(), &st) == 0) {
      found = true;  // a name that is no link is itself what it names: one look-up
      if (S_ISLNK(st.st_mode)) {
        resolved_ = resolve_links(path);
        found = ::stat(path.c_str(), &st) == 0;
      }
    }
    if (!found) return;
    exists_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    links_ = st.st_nlink;
  }

  const std::string& path() const {
    if (!path_) path_ = absolute_path(resolved_);
    return *path_;
  }

  // The number of names the file has (hard links); 0 when it is not there.
  nlink_t links() const { return links_; }

  static std::string_view last_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  bool same_as(const FileIdentity& other) const {
    if (exists_ && other.exists_) return device_ == other.device_ && inode_ == other.inode_;
    // Following the directories keeps a last name that is neither "." nor
    // "..": two such names that differ are two paths that differ.
    const std::string_view mine = last_name(path());
    const std::string_view theirs = last_name(other.resolved_);
    if (!mine.empty() && mine != "." && mine != ".." && !theirs.empty() && theirs != "." && theirs != ".." &&
        mine != theirs) {
      return false;
    }
    return path() == other.path();
  }

 private:
  std::string resolved_;
  bool exists_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  nlink_t links_ = 0;
  mutable std::optional<std::string> path_;
};

// The names in a directory that are links, or whose kind the file system
// does not say, from one pass over it (hundreds of names per system call,
// where a look-up tells of one): of the others, each is the file its own
// name says. Nothing when the directory cannot be read whole.
std::optional<std::unordered_set<std::string>> uncertain_names(const std::string& dir) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::unordered_set<std::string> out;
  errno = 0;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) out.insert(e->d_name);
    errno = 0;
  }
  const int err = errno;
  ::closedir(d);
  if (err != 0) return std::nullopt;
  return out;
}

// The directories that hold a mount point of this process's file system
// view, as absolute paths; nothing when they cannot be read.
std::optional<std::unordered_set<std::string>> directories_with_mounts() {
  std::FILE* f = std::fopen("/proc/self/mountinfo", "re");
  if (f == nullptr) return std::nullopt;
  std::string text;
  char piece[65536];
  for (std::size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0;) text.append(piece, n);
  const bool whole = std::ferror(f) == 0;
  std::fclose(f);
  if (!whole) return std::nullopt;
  return mount_point_directories(text);
}

// The directory part of `path` ("." for none) and its last name.
std::pair<std::string_view, std::string_view> split_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {".", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

bool plain_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos;
}

}  // namespace

std::unordered_set<std::string> mount_point_directories(std::string_view mountinfo) {
  std::unordered_set<std::string> out;
  std::string_view rest = mountinfo;
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(std::min(end + 1, rest.size()));
    // The fifth field is the mount point, with blanks and backslashes as
    // three octal digits after a backslash.
    for (int field = 0; field < 4; ++field) {
      const std::size_t blank = line.find(' ');
      line = blank == std::string_view::npos ? std::string_view() : line.substr(blank + 1);
    }
    const std::string_view escaped = line.substr(0, line.find(' '));
    std::string point;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
      if (escaped[i] == '\\' && i + 3 < escaped.size()) {
        point += static_cast<char>((escaped[i + 1] - '0') * 64 + (escaped[i + 2] - '0') * 8 + (escaped[i + 3] - '0'));
        i += 3;
      } else {
        point += escaped[i];
      }
    }
    const std::size_t slash = point.rfind('/');
    if (slash == std::string::npos || point.size() == 1) continue;
    out.insert(slash == 0 ? std::string("/") : point.substr(0, slash));
  }
  return out;
}

std::optional<std::string> day_outside_the_log(const CivilDate& day, const std::string& named) {
  if (day.year >= kFirstLogYear && day.year <= kLastLogYear) return std::nullopt;
  char shown[48];
  std::snprintf(shown, sizeof shown, "%04d-%02d-%02d", day.year, day.month, day.day);
  const std::string text = named == "today" || named == "yesterday" ? named + " (" + shown + ")" : named;
  return "--day: " + text + " is not from " + std::to_string(kFirstLogYear) + " to " + std::to_string(kLastLogYear) +
         ", the years a summary log can carry";
}

void check_areas_out(const std::string& areas_out, const std::vector<std::string>& also,
                     const std::vector<std::string>& directories, const std::vector<FileFamily>& families) {
  std::vector<std::string> needed = {"kelvaron.cfg",
                                     kConfsName,
                                     kNodesName,
                                     kHistoryName,
                                     std::string(kHistoryName) + "-journal",
                                     std::string(kHistoryName) + "-wal",
                                     std::string(kHistoryName) + "-shm",
                                     "summary.log",
                                     kImportStateName,
                                     kBasesStateName,
                                     kJournalName};
  needed.insert(needed.end(), also.begin(), also.end());
  const FileIdentity out(areas_out);
  if (std::filesystem::is_directory(out.path())) return;  // the commit says what is in the way
  DirectoryCache directory;
  const auto refuse_if_same = [&](const std::string& name) {
    if (out.same_as(FileIdentity(name, &directory))) {
      throw Failure("refused --areas-out", areas_out, "it is " + name + ", which the area file would replace");
    }
  };
  for (const std::string& name : needed) refuse_if_same(name);

  // The bases' files, hundreds of thousands at a hub. A name that is no
  // link names the file in its own directory under that name; a name that
  // is not there is compared as a path, by its last name first. So a base's
  // file can be the area file only when its last name is the area file's,
  // when it is a link, or when the area file has other names (hard links,
  // a file mounted over a name): only those are looked up, in the order
  // given.
  // A file mounted over a name (a bind mount) is one more way to it: where
  // one may be, or the mounts cannot be read, the names are looked up.
  const std::optional<std::unordered_set<std::string>> mounted = directories_with_mounts();
  const auto mount_in = [&mounted](const std::string& dir) {
    if (!mounted) return true;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::weakly_canonical(std::filesystem::absolute(dir), ec);
    return ec || mounted->count(p.string()) != 0;
  };
  const std::string_view out_name = FileIdentity::last_name(out.path());
  const bool one_name = out.links() <= 1 && !mount_in(std::filesystem::path(out.path()).parent_path().string());
  std::unordered_map<std::string_view, std::vector<std::size_t>> by_directory;
  std::vector<bool> look_up(families.size(), !one_name);
  for (std::size_t i = 0; i < families.size() && one_name; ++i) {
    const auto [dir, name] = split_path(families[i].stem);
    bool uncertain = !plain_name(name);
    for (const std::string_view suffix : families[i].suffixes) {
      if (out_name.size() == name.size() + suffix.size() && out_name.starts_with(name) && out_name.ends_with(suffix)) {
        uncertain = true;
      }
    }
    if (uncertain) look_up[i] = true;
    else by_directory[dir].push_back(i);
  }
  // The directories are listed on the machine's cores.
  std::vector<std::pair<std::string_view, const std::vector<std::size_t>*>> listings;
  for (const auto& [dir, members] : by_directory) listings.emplace_back(dir, &members);
  std::vector<std::optional<std::unordered_set<std::string>>> buffers;
  make_in_parallel<std::optional<std::unordered_set<std::string>>>(
      listings.size(), buffers,
      [&](std::size_t d, std::optional<std::unordered_set<std::string>>& links) {
        const std::string dir(listings[d].first);
        links = mount_in(dir) ? std::nullopt : uncertain_names(dir);
      },
      [&](std::size_t d, std::optional<std::unordered_set<std::string>>& links) {
        if (links && links->empty()) return;
        for (const std::size_t i : *listings[d].second) {
          const std::string_view name = split_path(families[i].stem).second;
          for (const std::string_view suffix : families[i].suffixes) {
            if (!links || links->count(std::string(name).append(suffix)) != 0) look_up[i] = true;
          }
        }
      });
  for (std::size_t i = 0; i < families.size(); ++i) {
    if (!look_up[i]) continue;
    for (const std::string_view suffix : families[i].suffixes) refuse_if_same(std::string(families[i].stem).append(suffix));
  }

  // The directories of *.MSG bases are looked up each: a directory can have
  // other names than its own (a bind mount). A hub has thousands: they are
  // looked up on the cores, some to a piece, and the first in their order
  // that is the area file's directory is said.
  const FileIdentity folder(std::filesystem::path(out.path()).parent_path().string());
  if (!directories.empty()) folder.path();  // worked out here, not by the threads that compare with it
  constexpr std::size_t kDirectoriesPerPiece = 256;
  const std::size_t pieces = (directories.size() + kDirectoriesPerPiece - 1) / kDirectoriesPerPiece;
  std::vector<std::optional<std::size_t>> found_in;
  std::optional<std::size_t> first_same;
  make_in_parallel<std::optional<std::size_t>>(
      pieces, found_in,
      [&](std::size_t p, std::optional<std::size_t>& same) {
        same.reset();
        DirectoryCache in;
        const std::size_t last = std::min(directories.size(), (p + 1) * kDirectoriesPerPiece);
        for (std::size_t i = p * kDirectoriesPerPiece; i < last && !same; ++i) {
          if (folder.same_as(FileIdentity(directories[i], &in))) same = i;
        }
      },
      [&](std::size_t, std::optional<std::size_t>& same) {
        if (!first_same) first_same = same;
      });
  if (first_same) {
    throw Failure("refused --areas-out", areas_out,
                  "it is in " + directories[*first_same] + ", the directory of a *.MSG base");
  }
}

ImportWarnings::~ImportWarnings() {
  if (std::uncaught_exceptions() > 0) return;
  for (const std::string& tag : uncarried_) {
    std::fprintf(stderr, "kelvaron-import: warning: area \"%s\" left out: the summary log cannot carry its name\n",
                 escape_controls(tag).c_str());
  }
  if (!configuration_read_) return;
  for (const std::string& g : unmapped_) {
    std::fprintf(stderr,
                 "kelvaron-import: warning: group %s has no letter: its areas get \"?\" (give one with --group "
                 "%s=LETTER)\n",
                 g.c_str(), g.c_str());
  }
  for (const std::string& g : unknown_groups_) {
    std::fprintf(stderr, "kelvaron-import: warning: --group %s names no group of the tosser's areas: not used\n",
                 g.c_str());
  }
}

}  // namespace kelvaron
