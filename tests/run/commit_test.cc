// The all-or-nothing commit and the recovery of a killed run's commit.
#include "run/commit.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {
namespace {

namespace fs = std::filesystem;

// Runs each test inside a fresh temporary directory, the node directory.
class CommitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "kelvaron-commit-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }

  static void put(const std::string& name, const std::string& bytes) {
    const fs::path p(name);
    if (p.has_parent_path()) fs::create_directories(p.parent_path());
    std::ofstream(name, std::ios::binary) << bytes;
  }
  static std::string get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Every regular file below the directory with its content.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.is_regular_file()) out[fs::relative(e.path(), dir_).string()] = get(e.path().string());
    }
    return out;
  }

  // What a run killed right after its journal became durable leaves behind.
  static void leave_killed_commit(const std::vector<FileChange>& changes) {
    for (const FileChange& c : changes) {
      if (c.content) write_temporary(c.target, *c.content);
    }
    put(kJournalName, journal_of(changes));
  }

  fs::path old_;
  fs::path dir_;
};

using Files = std::map<std::string, std::string>;

const std::string kLog = "---------- Mon 06 Jan 97\r\n";

std::vector<FileChange> a_day() {
  return {FileChange{kConfigName, "FIC=r\r\nFMAIL=a\r\n970106\r\n", std::nullopt},
          FileChange{kConfsName, std::string(126, 'c'), std::nullopt},
          FileChange{kNodesName, std::string(), std::nullopt},
          FileChange{kSummaryName, std::nullopt, ContentIdentity::of(kLog)}};
}

const Files kBefore = {{"kelvaron.cfg", "FIC=r\r\nFMAIL=a\r\n961231\r\n"},
                       {"confs.dat", "old confs"},
                       {"nodes.dat", "old nodes"},
                       {"summary.log", kLog}};
const Files kAfter = {{"kelvaron.cfg", "FIC=r\r\nFMAIL=a\r\n970106\r\n"},
                      {"confs.dat", std::string(126, 'c')},
                      {"nodes.dat", ""}};

void put_all(const Files& f) {
  for (const auto& [name, bytes] : f) std::ofstream(name, std::ios::binary) << bytes;
}

TEST_F(CommitTest, CommitAppliesEveryChangeAndLeavesNoTemporaryOrJournal) {
  put_all(kBefore);
  commit_changes(a_day());
  EXPECT_EQ(files(), kAfter);
}

TEST_F(CommitTest, UnconditionalDeletionAndMissingTargetsAreFine) {
  put("confs.dat", "x");
  commit_changes({FileChange{kConfsName, std::nullopt, std::nullopt},
                  FileChange{kNodesName, std::nullopt, std::nullopt}});
  EXPECT_EQ(files(), Files{});
}

TEST_F(CommitTest, ASummaryLogThatChangedSinceItWasReadIsNeverDeleted) {
  const std::vector<std::string> newer = {"", kLog + "more", "---------- Mon 06 Jan 98\r\n"};
  for (const std::string& now : newer) {
    put_all(kBefore);
    put("summary.log", now);
    commit_changes(a_day());
    Files expected = kAfter;
    expected["summary.log"] = now;
    EXPECT_EQ(files(), expected) << now;
  }
  // The same holds when a killed run's journal is rolled forward later.
  put_all(kBefore);
  leave_killed_commit(a_day());
  put("summary.log", "a new log written by the tosser meanwhile");
  recover_node_directory();
  Files expected = kAfter;
  expected["summary.log"] = "a new log written by the tosser meanwhile";
  EXPECT_EQ(files(), expected);
}

TEST_F(CommitTest, ACompleteJournalIsRolledForward) {
  put_all(kBefore);
  leave_killed_commit(a_day());
  recover_node_directory();
  EXPECT_EQ(files(), kAfter);
}

TEST_F(CommitTest, AJournalHalfCarriedOutIsFinished) {
  put_all(kBefore);
  leave_killed_commit(a_day());
  // Killed after the first rename and before the log's deletion.
  fs::rename("kelvaron.cfg.kelvaron-tmp", "kelvaron.cfg");
  recover_node_directory();
  EXPECT_EQ(files(), kAfter);
  // A second recovery of the same journal (a crash before its removal became
  // durable) changes nothing more.
  put(kJournalName, journal_of(a_day()));
  recover_node_directory();
  EXPECT_EQ(files(), kAfter);
}

TEST_F(CommitTest, APartialOrDamagedJournalIsDiscardedWithItsTemporaries) {
  const std::string whole = journal_of(a_day());
  std::string flipped = whole;
  flipped[flipped.find("confs")] = 'k';
  const std::vector<std::pair<const char*, std::string>> journals = {
      {"empty", ""},
      {"cut before its end line", whole.substr(0, whole.find("END"))},
      {"cut inside its end line", whole.substr(0, whole.size() - 3)},
      {"a byte changed", flipped},
      {"garbage", std::string("\0\xff\r\nEND \n", 10)},
  };
  for (const auto& [what, journal] : journals) {
    put_all(kBefore);
    leave_killed_commit(a_day());
    put(kJournalName, journal);
    recover_node_directory();
    EXPECT_EQ(files(), kBefore) << what;
  }
}

TEST_F(CommitTest, StrayTemporariesAreRemovedAtStart) {
  put_all(kBefore);
  put("kelvaron.cfg", "FIC=out/rep\r\nFMAIL=a\r\n961231\r\n");
  const std::vector<std::string> stray = {"confs.dat.kelvaron-tmp", "kelvaron.jnl.kelvaron-tmp",
                                          "rep-J.TXT.kelvaron-tmp", "out/rep-S.TXT.kelvaron-tmp",
                                          "out/rep-D.TXT.kelvaron-tmp"};
  for (const std::string& name : stray) put(name, "partial");
  put("out/other.kelvaron-tmp", "not one of ours");
  put("out/rep-J.TXT", "a report");
  const Files keep = files();
  recover_node_directory();
  Files expected = keep;
  for (const std::string& name : stray) expected.erase(name);
  EXPECT_EQ(files(), expected);
}

TEST_F(CommitTest, AFailureBeforeTheJournalChangesNothing) {
  put_all(kBefore);
  std::vector<FileChange> changes = a_day();
  // The third new file cannot be created: its directory does not exist.
  changes.insert(changes.begin() + 2, FileChange{"missing/dir/file", "x", std::nullopt});
  EXPECT_THROW(commit_changes(changes), Failure);
  EXPECT_EQ(files(), kBefore);
}

TEST_F(CommitTest, AStepThatFailsAfterTheJournalLeavesTheJournalForTheNextRun) {
  put_all(kBefore);
  // A directory in the way of a rename: both attempts fail.
  fs::remove("nodes.dat");
  fs::create_directories("nodes.dat/in-the-way");
  try {
    commit_changes(a_day());
    FAIL() << "the commit went through";
  } catch (const Failure& f) {
    EXPECT_EQ(std::string(f.what()).rfind("commit left unfinished: kelvaron.jnl: cannot rename: ", 0), 0u)
        << f.what();
  }
  EXPECT_TRUE(fs::exists(kJournalName));
  EXPECT_THROW(recover_node_directory(), Failure);
  fs::remove_all("nodes.dat");
  recover_node_directory();
  EXPECT_EQ(files(), kAfter);
}

TEST_F(CommitTest, ALogThatCannotBeReadAtItsDeletionIsNeitherDeletedNorForgotten) {
  put_all(kBefore);
  fs::remove("summary.log");
  fs::create_directories("summary.log");
  EXPECT_THROW(commit_changes(a_day()), Failure);
  EXPECT_TRUE(fs::exists(kJournalName));
  fs::remove("summary.log");
  put("summary.log", kLog);
  recover_node_directory();
  EXPECT_EQ(files(), kAfter);
}

TEST_F(CommitTest, AnUnreadableJournalStopsTheRun) {
  fs::create_directories(kJournalName);
  EXPECT_THROW(recover_node_directory(), Failure);
}

TEST_F(CommitTest, AReplacedFileKeepsItsPermissions) {
  put("kelvaron.cfg", "old");
  fs::permissions("kelvaron.cfg", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  commit_changes({FileChange{kConfigName, "new", std::nullopt}});
  EXPECT_EQ(fs::status("kelvaron.cfg").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(get("kelvaron.cfg"), "new");
}

}  // namespace
}  // namespace kelvaron
