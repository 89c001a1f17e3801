#include "import/import_checks.h"

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <filesystem>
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

// The file `path` names once its links are followed, to compare with
// another: by device and inode when it exists, else by its absolute path.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string path;
  bool same_as(const FileIdentity& other) const {
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return path == other.path;
  }
};

FileIdentity identity_of(const std::string& path) {
  FileIdentity id;
  id.path = absolute_path(resolve_links(path));
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
  }
  return id;
}

}  // namespace

std::optional<std::string> day_outside_the_log(const CivilDate& day, const std::string& named) {
  if (day.year >= kFirstLogYear && day.year <= kLastLogYear) return std::nullopt;
  char shown[48];
  std::snprintf(shown, sizeof shown, "%04d-%02d-%02d", day.year, day.month, day.day);
  const std::string text = named == "today" || named == "yesterday" ? named + " (" + shown + ")" : named;
  return "--day: " + text + " is not from " + std::to_string(kFirstLogYear) + " to " + std::to_string(kLastLogYear) +
         ", the years a summary log can carry";
}

void check_areas_out(const std::string& areas_out, const std::vector<std::string>& also) {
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
  const FileIdentity out = identity_of(areas_out);
  if (std::filesystem::is_directory(out.path)) return;  // the commit says what is in the way
  for (const std::string& name : needed) {
    if (out.same_as(identity_of(name))) {
      throw Failure("refused --areas-out", areas_out, "it is " + name + ", which the area file would replace");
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
