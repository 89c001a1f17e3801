// The all-or-nothing commit and the recovery of a killed run's commit.
#include "run/commit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <sstream>
#include <thread>
#include <vector>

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

  // Empties the node directory, for the next case of a table.
  void start_afresh() const {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // A directory (not empty) where the file `name` was.
  static void put_in_the_way(const std::string& name) {
    fs::remove(name);
    fs::create_directories(name + "/in-the-way");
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

// A large log changed in one place only, before the commit or while it is
// under way (after its commit point, when the log has been checked ahead of
// its deletion), is kept; the log as the run read it is deleted, whatever
// the threads.
TEST_F(CommitTest, ALargeLogChangedInOnePieceOnlyIsKept) {
  std::string read_log;
  for (int line = 0; read_log.size() < (std::size_t{7} << 19); ++line) {
    read_log += "AREA.NUMBER." + std::to_string(line) + " 12 3456\r\n";
  }
  const std::size_t mib = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::function<void(const std::string&)> change;  // of the log on disk
    bool deleted;
  };
  const auto set_byte = [](std::size_t at) {
    return [at](const std::string& path) {
      std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
      f.seekg(static_cast<std::streamoff>(at));
      const char was = static_cast<char>(f.get());
      f.seekp(static_cast<std::streamoff>(at));
      f.put(was == 'x' ? 'y' : 'x');
    };
  };
  const std::vector<Case> cases = {
      {"unchanged", [](const std::string&) {}, true},
      {"written again with the same bytes", [&](const std::string& path) { put(path, read_log); }, true},
      {"a byte of the first piece", set_byte(5), false},
      {"a byte of a middle piece", set_byte(2 * mib + 77), false},
      {"the last byte of a piece", set_byte(mib - 1), false},
      {"the first byte of a piece", set_byte(3 * mib), false},
      {"the last byte", set_byte(read_log.size() - 1), false},
      {"a byte added", [](const std::string& path) { std::ofstream(path, std::ios::binary | std::ios::app) << 'x'; },
       false},
      {"the last byte cut", [&](const std::string& path) { fs::resize_file(path, read_log.size() - 1); }, false},
  };
  const char* const old_setting = ::getenv("KELVARON_THREADS");
  const std::string kept_setting = old_setting ? old_setting : "";
  for (const char* threads : {"1", "4"}) {
    ::setenv("KELVARON_THREADS", threads, 1);
    for (const bool during : {false, true}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (during ? ", during the commit" : ", before the commit") +
                     ", KELVARON_THREADS=" + threads);
        start_afresh();
        put_all(kBefore);
        put(kSummaryName, read_log);
        std::vector<FileChange> changes = a_day();
        changes.back().only_if = ContentIdentity::of(read_log);
        std::vector<TransactionalChange> transactions;
        if (during) {
          // A change whose own commit, after the commit point, is where the
          // log changes; its check ahead has had the time to end.
          TransactionalChange t;
          t.kind = "test";
          t.target = "database";
          t.identity = "day";
          t.redo = "redo";
          t.prepare = [] {};
          t.commit = [&c] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            c.change(kSummaryName);
          };
          t.abandon = [] {};
          transactions.push_back(std::move(t));
        } else {
          c.change(kSummaryName);
        }
        commit_changes(changes, transactions);
        if (c.deleted) {
          EXPECT_FALSE(fs::exists(kSummaryName));
        } else {
          EXPECT_TRUE(fs::exists(kSummaryName));
          EXPECT_NE(get(kSummaryName), read_log);
        }
        EXPECT_FALSE(fs::exists(kJournalName));
        EXPECT_EQ(get(kConfsName), std::string(126, 'c'));
      }
    }
  }
  if (old_setting) {
    ::setenv("KELVARON_THREADS", kept_setting.c_str(), 1);
  } else {
    ::unsetenv("KELVARON_THREADS");
  }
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

TEST_F(CommitTest, AJournalWhoseDeletionsDirectoryIsGoneIsFinished) {
  // The roll-forward syncs the directories it changed; one that is gone
  // holds nothing to sync.
  put_all(kBefore);
  std::vector<FileChange> changes = a_day();
  changes.push_back(FileChange{"old/stats.dat", std::nullopt, std::nullopt});
  leave_killed_commit(changes);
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

// A target that could not be replaced or deleted is seen before the journal:
// the commit fails with the target's name and changes nothing.
TEST_F(CommitTest, ATargetInTheWayFailsTheCommitBeforeAnythingChanges) {
  struct Case {
    const char* target;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"kelvaron.cfg", "cannot replace: kelvaron.cfg: Is a directory"},
      {"confs.dat", "cannot replace: confs.dat: Is a directory"},
      {"nodes.dat", "cannot replace: nodes.dat: Is a directory"},
      {"summary.log", "cannot delete: summary.log: Is a directory"},
  };
  for (const Case& c : cases) {
    start_afresh();
    put_all(kBefore);
    put_in_the_way(c.target);
    Files before = files();
    try {
      commit_changes(a_day());
      ADD_FAILURE() << c.target << ": the commit went through";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(kJournalName)) << c.target;
    EXPECT_EQ(files(), before) << c.target;
  }
}

// A target that names no file, or the journal itself, is a step the journal's
// roll-forward could never carry out: refused before the journal is written.
TEST_F(CommitTest, ATargetTheJournalCannotCarryIsRefusedBeforeItIsWritten) {
  struct Case {
    std::string target;
    bool deletion;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"", false, "cannot replace: : not a file name"},
      {"", true, "cannot delete: : not a file name"},
      {"reports/", false, "cannot replace: reports/: not a file name"},
      {".", false, "cannot replace: .: not a file name"},
      {"sub/..", true, "cannot delete: sub/..: not a file name"},
      {kJournalName, false, "cannot replace: kelvaron.jnl: it is the node directory's journal"},
      {temporary_name(kJournalName), true,
       "cannot delete: kelvaron.jnl.kelvaron-tmp: it is the node directory's journal"},
  };
  for (const Case& c : cases) {
    start_afresh();
    put_all(kBefore);
    std::vector<FileChange> changes = a_day();
    changes.push_back(FileChange{c.target, c.deletion ? std::nullopt : std::optional<std::string>("x"), std::nullopt});
    const Files before = files();
    try {
      commit_changes(changes);
      ADD_FAILURE() << c.target << ": the commit went through";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), c.message);
    }
    EXPECT_FALSE(fs::exists(kJournalName)) << c.target;
    EXPECT_EQ(files(), before) << c.target;
  }
}

// A journal whose step meets an obstacle says what is in the way and what to
// do, keeps the journal, and is carried out once the obstacle is gone.
TEST_F(CommitTest, AJournalThatCannotBeRolledForwardSaysWhatIsInTheWay) {
  struct Case {
    const char* target;
    const char* message;
  };
  const std::string fix = ": Is a directory (move it away, then run kelvaron again)";
  const std::vector<Case> cases = {
      {"kelvaron.cfg", "kelvaron.cfg"},
      {"confs.dat", "confs.dat"},
      {"nodes.dat", "nodes.dat"},
  };
  for (const Case& c : cases) {
    start_afresh();
    put_all(kBefore);
    leave_killed_commit(a_day());
    put_in_the_way(c.target);
    try {
      recover_node_directory();
      ADD_FAILURE() << c.target << ": recovered";
    } catch (const Failure& f) {
      EXPECT_EQ(std::string(f.what()), "cannot finish the commit of an earlier run: " + std::string(c.message) + fix);
    }
    EXPECT_TRUE(fs::exists(kJournalName)) << c.target;
    fs::remove_all(c.target);
    recover_node_directory();
    EXPECT_EQ(files(), kAfter) << c.target;
  }
}

// Where the counted log was, something that is no file at all is not that log:
// the roll-forward leaves it and completes.
TEST_F(CommitTest, WhatReplacedTheCountedLogIsNotDeletedAtTheRollForward) {
  put_all(kBefore);
  leave_killed_commit(a_day());
  fs::remove("summary.log");
  fs::create_directories("summary.log/in-the-way");
  recover_node_directory();
  EXPECT_TRUE(fs::is_directory("summary.log"));
  fs::remove_all("summary.log");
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

// A file that counts as new (made again after a purge) does not take over
// the mode of the file it replaces.
TEST_F(CommitTest, AFreshFileGetsTheModeOfANewFile) {
  put("new.dat", "");
  const fs::perms new_mode = fs::status("new.dat").permissions();
  put("confs.dat", "old");
  fs::permissions("confs.dat", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  FileChange change{kConfsName, "new", std::nullopt};
  change.fresh = true;
  commit_changes({change});
  EXPECT_EQ(fs::status("confs.dat").permissions(), new_mode);
  EXPECT_EQ(get("confs.dat"), "new");
}

TEST_F(CommitTest, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  put("kelvaron.cfg", "old");
  ASSERT_EQ(::chown("kelvaron.cfg", 65534, 65534), 0);
  commit_changes({FileChange{kConfigName, "new", std::nullopt}});
  struct stat st {};
  ASSERT_EQ(::stat("kelvaron.cfg", &st), 0);
  EXPECT_EQ(st.st_uid, 65534u);
  EXPECT_EQ(st.st_gid, 65534u);
}

// Working files that are links stay links; the files they point to change,
// and a killed commit through links is rolled forward on those files.
TEST_F(CommitTest, LinkedWorkingFilesStayLinks) {
  put_all(kBefore);
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat"}) {
    put(std::string("elsewhere/") + name, get(name));
    fs::remove(name);
  }
  fs::create_symlink("elsewhere/kelvaron.cfg", "kelvaron.cfg");
  fs::create_symlink("elsewhere/confs.dat", "confs.dat");
  fs::create_symlink("link-to-nodes", "nodes.dat");  // a link to a link
  fs::create_symlink("elsewhere/nodes.dat", "link-to-nodes");
  commit_changes(a_day());
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat"}) {
    EXPECT_TRUE(fs::is_symlink(name)) << name;
    EXPECT_EQ(get(std::string("elsewhere/") + name), kAfter.at(name)) << name;
    EXPECT_FALSE(fs::exists(std::string("elsewhere/") + name + ".kelvaron-tmp")) << name;
  }
  EXPECT_FALSE(fs::exists("summary.log"));
}

// Links whose targets hold bytes a line of text cannot carry as they stand:
// the journal of a killed commit names them, and its roll-forward carries it
// out on exactly those files.
TEST_F(CommitTest, AJournalCarriesOutTargetsWithAnyBytes) {
  const std::vector<std::pair<const char*, std::string>> names = {
      {"space", "a dir/with space"}, {"tab", "a\tb"},          {"newline", "line\nbreak"},
      {"backslash", "back\\slash"},  {"escape-like", "x\\x41"}, {"above 127", "caf\xc3\xa9\xff"},
  };
  for (const auto& [what, name] : names) {
    start_afresh();
    put_all(kBefore);
    for (const char* file : {"confs.dat", "nodes.dat"}) {
      put(name + "/" + file, get(file));
      fs::remove(file);
      fs::create_symlink(fs::absolute(name + "/" + file), file);
    }
    std::vector<FileChange> changes = a_day();
    for (FileChange& c : changes) c.target = resolve_links(c.target);
    leave_killed_commit(changes);
    recover_node_directory();
    EXPECT_EQ(get(name + "/confs.dat"), kAfter.at("confs.dat")) << what;
    EXPECT_EQ(get(name + "/nodes.dat"), kAfter.at("nodes.dat")) << what;
    EXPECT_EQ(get("kelvaron.cfg"), kAfter.at("kelvaron.cfg")) << what;
    EXPECT_TRUE(fs::is_symlink("confs.dat")) << what;
    EXPECT_FALSE(fs::exists("summary.log")) << what;
    EXPECT_FALSE(fs::exists(kJournalName)) << what;
  }
}

// A journal that a run of an earlier version left is still rolled forward:
// the first version wrote paths between spaces, and both hashed the end line
// and the identity of the log to delete with the earlier hash.
TEST_F(CommitTest, AJournalOfAnEarlierVersionIsRolledForward) {
  const ContentIdentity log = LegacyContentHasher::of(kLog);
  char hash[17];
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(log.hash));
  const std::string deletion = "D summary.log " + std::to_string(log.size) + " " + hash + "\n";
  for (const std::string& body : {"KELVARON-JOURNAL 1\nR kelvaron.cfg\nR confs.dat\nR nodes.dat\n" + deletion,
                                  "KELVARON-JOURNAL 2\nR kelvaron.cfg\nR confs.dat\nR nodes.dat\n" + deletion}) {
    put_all(kBefore);
    leave_killed_commit(a_day());
    std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(LegacyContentHasher::of(body).hash));
    put(kJournalName, body + "END " + hash + "\n");
    recover_node_directory();
    EXPECT_EQ(files(), kAfter) << body;
  }
}

// A file name near the limit gets a short temporary named by a hash of it;
// a journal that a run of the earlier version left points to the name that
// version gave it, and is still carried out.
TEST_F(CommitTest, AJournalOfAnEarlierVersionFindsItsShortTemporary) {
  const std::string target = std::string(250, 'a') + ".dat";
  const std::optional<std::string> earlier = earlier_temporary_name(target);
  ASSERT_TRUE(earlier);
  EXPECT_NE(*earlier, temporary_name(target));
  EXPECT_FALSE(earlier_temporary_name("confs.dat"));
  put(target, "old");
  put(*earlier, "new");
  put(kJournalName, journal_of({FileChange{target, "new", std::nullopt}}));
  recover_node_directory();
  EXPECT_EQ(files(), (Files{{target, "new"}}));
}

}  // namespace
}  // namespace kelvaron
