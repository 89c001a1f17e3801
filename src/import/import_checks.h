// What both imports (of a statistics file and of message bases) check
// before they change anything: that the day can be carried by a summary
// log, and that the area file they write is not a file the node directory
// or the import needs; and the warnings both print once they are done.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/clock.h"

namespace kelvaron {

// The text of the usage error when `day` (as `named` on the command line:
// "today", "yesterday" or the day itself) is outside the years a summary
// log's two-digit year names in its century window; nothing when it fits.
std::optional<std::string> day_outside_the_log(const CivilDate& day, const std::string& named);

// Files named by one stem and each of some suffixes: a base's files
// ("echo/fido" and ".jhr", ".jdt", ...). The suffixes outlive the call.
struct FileFamily {
  std::string_view stem;
  std::span<const std::string_view> suffixes;
};

// A Failure when `areas_out` is, or links to, one of the node directory's
// own files (configuration, statistics, history, log, the imports' states,
// journal), one of `also` (the files the import reads), one of `families`
// (the bases' files, in that order) or a file in one of `directories` (the
// *.MSG bases, whose every file the import may read).
void check_areas_out(const std::string& areas_out, const std::vector<std::string>& also,
                     const std::vector<std::string>& directories = {}, const std::vector<FileFamily>& families = {});

// The directories that hold a mount point, from the text of
// /proc/self/mountinfo: a file mounted over a name in them is another file
// under that name, which the check of --areas-out looks up.
std::unordered_set<std::string> mount_point_directories(std::string_view mountinfo);

// The warnings of an import, said on standard error when the import is
// done (when it leaves by an exception nothing is said, so that a failure
// stays one line): the areas left out of the log, and, only when the
// configuration was read anew, the groups without a letter and the
// --group options that name no group.
class ImportWarnings {
 public:
  // The lists are read when the import is done: they may still grow.
  ImportWarnings(const std::vector<std::string>& uncarried, const std::vector<std::string>& unmapped,
                 const std::vector<std::string>& unknown_groups, bool configuration_read)
      : uncarried_(uncarried),
        unmapped_(unmapped),
        unknown_groups_(unknown_groups),
        configuration_read_(configuration_read) {}
  ~ImportWarnings();
  ImportWarnings(const ImportWarnings&) = delete;
  ImportWarnings& operator=(const ImportWarnings&) = delete;

 private:
  const std::vector<std::string>& uncarried_;
  const std::vector<std::string>& unmapped_;
  const std::vector<std::string>& unknown_groups_;
  bool configuration_read_;
};

}  // namespace kelvaron
