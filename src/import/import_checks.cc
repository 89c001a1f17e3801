#include "import/import_checks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "history/database.h"
#include "import/bases_state.h"
#include "import/state.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "platform/journal.h"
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
  }

  const std::string& path() const {
    if (!path_) path_ = absolute_path(resolved_);
    return *path_;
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
  static std::string_view last_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
  }

  std::string resolved_;
  bool exists_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  mutable std::optional<std::string> path_;
};

}  // namespace

std::optional<std::string> day_outside_the_log(const CivilDate& day, const std::string& named) {
  if (day.year >= kFirstLogYear && day.year <= kLastLogYear) return std::nullopt;
  char shown[48];
  std::snprintf(shown, sizeof shown, "%04d-%02d-%02d", day.year, day.month, day.day);
  const std::string text = named == "today" || named == "yesterday" ? named + " (" + shown + ")" : named;
  return "--day: " + text + " is not from " + std::to_string(kFirstLogYear) + " to " + std::to_string(kLastLogYear) +
         ", the years a summary log can carry";
}

void check_areas_out(const std::string& areas_out, const std::vector<std::string>& also,
                     const std::vector<std::string>& directories) {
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
  for (const std::string& name : needed) {
    if (out.same_as(FileIdentity(name, &directory))) {
      throw Failure("refused --areas-out", areas_out, "it is " + name + ", which the area file would replace");
    }
  }
  const FileIdentity folder(std::filesystem::path(out.path()).parent_path().string());
  for (const std::string& dir : directories) {
    if (folder.same_as(FileIdentity(dir, &directory))) {
      throw Failure("refused --areas-out", areas_out, "it is in " + dir + ", the directory of a *.MSG base");
    }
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
