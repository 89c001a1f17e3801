#include "run/commit.h"

#include <dirent.h>

#include "history/recording.h"
#include "platform/failure.h"
#include "platform/files.h"
#include "reports/report_file.h"
#include "run/config.h"
#include "run/run_history.h"

namespace kelvaron {

namespace {

bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// Removes every temporary file in the node directory and those of the report
// files named by the configuration's prefix; true when there was one.
bool remove_stray_temporaries() {
  const std::string suffix = temporary_name("");
  std::vector<std::string> stray;
  if (DIR* dir = ::opendir(".")) {
    while (const dirent* e = ::readdir(dir)) {
      const std::string name = e->d_name;
      if (name.size() > suffix.size() && ends_with(name, suffix)) stray.push_back(name);
    }
    ::closedir(dir);
  }
  const ReadResult cfg = read_file(kConfigName);
  if (cfg.status == ReadStatus::ok) {
    if (const std::optional<std::string> prefix = report_prefix(cfg.bytes)) {
      // A run killed while it wrote a report leaves that file's temporary behind.
      for (const std::string_view report : kReportSuffixes) {
        const std::string tmp = temporary_name(*prefix + std::string(report));
        if (tmp.find('/') != std::string::npos && path_exists(tmp)) stray.push_back(tmp);
      }
    }
  }
  // A working file that is a link has its temporary beside the file it
  // points to.
  for (const char* name : {kConfigName, kConfsName, kNodesName}) {
    try {
      const std::string target = resolve_links(name);
      if (target != name && path_exists(temporary_name(target))) stray.push_back(temporary_name(target));
    } catch (const Failure&) {
      // A link that leads nowhere has no temporary; the run says so itself.
    }
  }
  for (const std::string& tmp : stray) remove_file(tmp);
  return !stray.empty();
}

}  // namespace

template <class File>
static void stage_stats(std::vector<FileChange>& out, const StagedStats<File>& st, const char* name) {
  if (!st.loaded) return;
  if (!st.exists) {
    if (st.existed_on_disk) out.push_back(FileChange{name, std::nullopt, std::nullopt});
    return;
  }
  // A file whose records the run never touched is left alone: its image is
  // the bytes read. A file of the same size is compared with the new image,
  // encoded in pieces, and left alone when it holds it already; otherwise the
  // image is encoded once more while it is written.
  if (st.existed_on_disk && st.disk_size && !st.file.changed()) return;
  const auto produce = [&file = st.file](const PieceSink& sink) { file.encode_pieces(sink); };
  if (st.existed_on_disk && st.disk_size == st.file.encoded_size() && file_holds(name, produce)) return;
  FileChange change{name, std::nullopt, std::nullopt};
  change.produce = produce;
  change.fresh = st.purged;
  out.push_back(std::move(change));
}

std::vector<FileChange> staged_changes(const RunState& s) {
  std::vector<FileChange> out;
  if (s.new_config) out.push_back(FileChange{kConfigName, *s.new_config, std::nullopt});
  stage_stats(out, s.confs, kConfsName);
  stage_stats(out, s.nodes, kNodesName);
  if (s.delete_summary) out.push_back(FileChange{kSummaryName, std::nullopt, s.summary_identity});
  return out;
}

void check_working_files() {
  check_replaceable(kConfigName, "cannot replace");
  check_replaceable(kConfsName, "cannot replace");
  check_replaceable(kNodesName, "cannot replace");
  check_replaceable(kSummaryName, "cannot delete");
}

void commit_run(RunState& s) { commit_changes(staged_changes(s), history_changes(s), database_redo_handlers()); }

void recover_node_directory() {
  bool changed = roll_forward_journal(database_redo_handlers());
  if (remove_stray_temporaries()) changed = true;
  if (changed) sync_directory_of(kJournalName);
}

}  // namespace kelvaron
