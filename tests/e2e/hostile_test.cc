// Hostile input and a hostile environment against the binary: each case has
// its outcome (exit code, message, what must stay unchanged). No crash, no
// hang, nothing lost. Every run is bounded by `timeout`, so a hang fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <thread>

#include "e2e/harness.h"
#include "e2e/history_fixtures.h"
#include "e2e/import_fixtures.h"
#include "e2e/robust_fixtures.h"

namespace kelvaron::e2e {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kBounded = {"timeout", "-s", "KILL", "120"};

std::string random_bytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 gen(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(gen() & 0xff);
  return out;
}

const std::string kDateLine = "----------  Tue 31 Dec 96\r\n";

// A new day with reports due, so the area file and the report prefix are used.
Files new_day() {
  Files f = statistics("961216", "961230");
  f["kelvaron.cfg"] = config_with("961230");
  f["areas.bbs"] = areas_bbs();
  f["summary.log"] = a_days_log("Tue 31 Dec 96");
  return f;
}

bool is_working_file(const std::string& name) {
  return name == "kelvaron.cfg" || name == "confs.dat" || name == "nodes.dat" || name == "summary.log";
}

// Configuration, statistics and log exactly as before; nothing else left
// behind but report files.
void expect_unchanged(const Files& before, const Files& after, const std::string& what) {
  for (const auto& [name, bytes] : before) {
    if (!is_working_file(name)) continue;
    ASSERT_TRUE(after.count(name)) << what << ": " << name << " is gone";
    EXPECT_TRUE(after.at(name) == bytes) << what << ": " << name << " changed";
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name)) continue;
    EXPECT_EQ(name.rfind("rep-", 0), 0u) << what << ": left behind " << name;
  }
}

void expect_one_error_line(const RunResult& r, const std::string& contains, const std::string& what) {
  EXPECT_EQ(r.exit_code, 1) << what << ": " << r.err;
  EXPECT_EQ(r.err.rfind("kelvaron: ", 0), 0u) << what << ": " << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
  EXPECT_NE(r.err.find(contains), std::string::npos) << what << ": " << r.err;
}

// The statistics files are whole records and the run left nothing of its own.
void expect_sane_result(const NodeDir& dir, const std::string& what) {
  for (const auto& [name, bytes] : dir.snapshot()) {
    EXPECT_EQ(name.find("kelvaron-tmp"), std::string::npos) << what;
    EXPECT_NE(name, "kelvaron.jnl") << what;
    if (name == "confs.dat") EXPECT_EQ(bytes.size() % 126, 0u) << what;
    if (name == "nodes.dat") EXPECT_EQ(bytes.size() % 120, 0u) << what;
  }
}

struct HostileCase {
  std::string name;
  std::function<void(const NodeDir&)> set_up;
  std::vector<std::string> args;
  int exit_code;
  std::string message;  // part of the one error line, when exit_code is 1
};

TEST(Hostile, InputsEndTheRunCleanly) {
  const std::vector<HostileCase> cases = {
      {"log of random bytes",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("summary.log", random_bytes(1 << 20, 1));
       },
       {}, 20, ""},
      {"log of NUL bytes",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("summary.log", std::string(1 << 20, '\0'));
       },
       {}, 20, ""},
      {"statistics file of 125 bytes (areas)",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("confs.dat", random_bytes(125, 2));
       },
       {}, 1, "damaged statistics file: confs.dat: size 125 is not a multiple of 126 bytes"},
      {"statistics file of 125 bytes (nodes)",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("nodes.dat", random_bytes(125, 3));
       },
       {}, 1, "damaged statistics file: nodes.dat: size 125 is not a multiple of 120 bytes"},
      {"statistics file that is a directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("confs.dat");
         fs::create_directory(d.at("confs.dat"));
       },
       {}, 1, "confs.dat"},
      {"area file that is a directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("areas.bbs");
         fs::create_directory(d.at("areas.bbs"));
       },
       {}, 1, "areas.bbs"},
      {"area file that is a FIFO",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("areas.bbs");
         ASSERT_EQ(::mkfifo(d.at("areas.bbs").c_str(), 0644), 0);
       },
       {}, 1, "areas.bbs"},
      {"area file missing",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("areas.bbs");
       },
       {}, 1, "areas.bbs"},
      {"configuration that is a FIFO",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("kelvaron.cfg");
         ASSERT_EQ(::mkfifo(d.at("kelvaron.cfg").c_str(), 0644), 0);
       },
       {}, 10, ""},
      {"report prefix in a missing directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("kelvaron.cfg", config_with("961230", "no/such/dir/rep"));
       },
       {}, 1, "no/such/dir/rep-J.TXT"},
      {"report prefix in a missing directory, report option",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("kelvaron.cfg", config_with("961230", "no/such/dir/rep"));
       },
       {"/GENERAL"}, 1, "no/such/dir/rep-T.TXT"},
      {"summary log that is a FIFO",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("summary.log");
         ASSERT_EQ(::mkfifo(d.at("summary.log").c_str(), 0644), 0);
       },
       {}, 1, "cannot open summary log: summary.log: not a regular file"},
      {"summary log that is a directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("summary.log");
         fs::create_directory(d.at("summary.log"));
       },
       {}, 1, "cannot open summary log: summary.log: is a directory"},
      {"summary log that is a link to nowhere",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("summary.log");
         fs::create_symlink("no/such/log", d.at("summary.log"));
       },
       {}, 255, ""},
      // Not missing, not a wrong file: a configuration that cannot be opened
      // for another reason says why (a loop of links stands for permissions,
      // which root does not feel, and a lack of descriptors, which the
      // sanitizers' own files would feel first).
      {"configuration that is a loop of links",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("kelvaron.cfg");
         fs::create_symlink("kelvaron.cfg", d.at("kelvaron.cfg"));
       },
       {}, 1, "cannot open configuration file: kelvaron.cfg: Too many levels of symbolic links"},
      {"configuration that is a directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("kelvaron.cfg");
         fs::create_directory(d.at("kelvaron.cfg"));
       },
       {}, 10, ""},
      {"configuration that is a link to nowhere",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.remove("kelvaron.cfg");
         fs::create_symlink("no/such/cfg", d.at("kelvaron.cfg"));
       },
       {}, 10, ""},
      {"report prefix holding a NUL byte",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("kelvaron.cfg", config_with("961230", std::string("rep\0x", 5)));
       },
       {}, 1, "cannot create: rep\\0x-J.TXT: file name holds a NUL byte"},
      {"report prefix holding an escape and a tab",
       [](const NodeDir& d) {
         put_files(d, new_day());
         d.write("kelvaron.cfg", config_with("961230", "no/\x1b[2J\tdir/rep"));
       },
       {}, 1, "cannot create: no/\\x1b[2J\\tdir/rep-J.TXT: No such file or directory"},
      {"help that cannot be written",
       [](const NodeDir& d) { put_files(d, new_day()); },
       {"--wrap", "exec >/dev/full; exec", "/?"}, 1, "cannot write help: standard output: No space left on device"},
      {"journal that is a directory",
       [](const NodeDir& d) {
         put_files(d, new_day());
         fs::create_directory(d.at("kelvaron.jnl"));
       },
       {}, 1, "kelvaron.jnl"},
  };
  for (const HostileCase& c : cases) {
    NodeDir dir;
    c.set_up(dir);
    const Files before = dir.snapshot();
    // "--wrap TEXT" runs the binary at the end of a shell command (after a
    // redirection, under strace).
    std::vector<std::string> args = c.args;
    std::vector<std::string> wrapper = kBounded;
    if (!args.empty() && args[0] == "--wrap") {
      wrapper.insert(wrapper.end(), {"sh", "-c", args[1] + " \"$0\" \"$@\""});
      args.erase(args.begin(), args.begin() + 2);
    }
    const RunResult r = dir.run(args, wrapper);
    if (c.exit_code == 1) {
      expect_one_error_line(r, c.message, c.name);
    } else {
      EXPECT_EQ(r.exit_code, c.exit_code) << c.name << ": " << r.err;
      EXPECT_EQ(r.err, "") << c.name;
    }
    expect_unchanged(before, dir.snapshot(), c.name);
  }
}

TEST(Hostile, GarbageAfterTheDateLineIsCountedWithoutCrashing) {
  const std::vector<std::pair<std::string, std::string>> logs = {
      {"random bytes", kDateLine + random_bytes(1 << 20, 4)},
      {"NUL bytes", kDateLine + std::string(1 << 20, '\0')},
      {"line ends only", kDateLine + std::string(1 << 16, '\r') + std::string(1 << 16, '\n')},
      {"ctrl-z at once", kDateLine + "\x1a" + random_bytes(4096, 5)},
  };
  for (const auto& [what, log] : logs) {
    NodeDir dir;
    put_files(dir, new_day());
    dir.write("summary.log", log);
    const RunResult r = dir.run({}, kBounded);
    EXPECT_EQ(r.exit_code, 0) << what << ": " << r.err;
    EXPECT_FALSE(dir.exists("summary.log")) << what;
    EXPECT_EQ(dir.read("kelvaron.cfg"), config_with("961231")) << what;
    expect_sane_result(dir, what);
  }
}

TEST(Hostile, AHundredMegabyteLineIsCutLikeAnyLongLine) {
  NodeDir dir;
  put_files(dir, new_day());
  {
    std::ofstream log(dir.at("summary.log"), std::ios::binary);
    log << kDateLine << "h1\r\nh2\r\nh3\r\nh4\r\n";
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) log << chunk;
    log << "\r\n----- end\r\n";
  }
  const RunResult r = dir.run({}, kBounded);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(dir.exists("summary.log"));
  expect_sane_result(dir, "100 MB line");
  // The line became one area, named by its columns 8 to 57.
  const std::string confs = dir.read("confs.dat");
  EXPECT_NE(confs.find(std::string(1, '\x32') + std::string(50, 'x')), std::string::npos);
}

// Mounts something over a directory for the length of a test; unmounts it
// before the directory goes.
class Mount {
 public:
  Mount(const std::string& source, const std::string& target, const char* type, unsigned long flags,
        const char* data)
      : target_(target) {
    ok_ = ::mount(source.c_str(), target.c_str(), type, flags, data) == 0;
  }
  bool remount_read_only() {
    return ::mount("none", target_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  ~Mount() { release(); }
  void release() {
    if (ok_) ::umount2(target_.c_str(), MNT_DETACH);
    ok_ = false;
  }
  bool ok() const { return ok_; }

 private:
  std::string target_;
  bool ok_ = false;
};

// The result of one ordinary run of the new day, for comparison.
Files reference_new_day() {
  NodeDir dir;
  put_files(dir, new_day());
  EXPECT_EQ(dir.run({}, kBounded).exit_code, 0);
  return dir.snapshot();
}

TEST(Hostile, AReadOnlyNodeDirectoryChangesNothing) {
  NodeDir dir;
  put_files(dir, new_day());
  const Files before = dir.snapshot();
  Mount bind(dir.path(), dir.path(), nullptr, MS_BIND, nullptr);
  bool read_only = bind.ok() && bind.remount_read_only();
  if (!read_only && ::geteuid() != 0) {
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    read_only = true;
  }
  if (!read_only) GTEST_SKIP() << "cannot make a directory read-only here (root without mount rights)";
  const RunResult r = dir.run({}, kBounded);
  expect_one_error_line(r, bind.ok() ? "Read-only file system" : "Permission denied", "read-only");
  expect_unchanged(before, dir.snapshot(), "read-only");
  // Nor was a report of the day written that could not be committed.
  EXPECT_EQ(dir.snapshot(), before);
  // Writable again, the next run does the whole day.
  bind.release();
  fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::add);
  EXPECT_EQ(dir.run({}, kBounded).exit_code, 0);
  EXPECT_EQ(dir.snapshot(), reference_new_day());
}

TEST(Hostile, AFullDiskChangesNothing) {
  NodeDir dir;
  Mount disk("tmpfs", dir.path(), "tmpfs", 0, "size=512k");
  put_files(dir, new_day());
  const Files before = dir.snapshot();
  RunResult r;
  if (disk.ok()) {
    // Fill what is left of the file system.
    std::ofstream filler(dir.at("filler"), std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
    }
    filler.close();
    r = dir.run({}, kBounded);
    dir.remove("filler");
  } else {
    // No mount rights: every write to a new file of the run fails instead.
    std::vector<std::string> wrapper = {"strace", "-E", "ASAN_OPTIONS=detect_leaks=0", "-o", "/dev/null",
                                        "-e", "trace=write", "-e", "inject=write:error=ENOSPC"};
    for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat", "kelvaron.jnl", "rep-J.TXT"}) {
      wrapper.push_back("-P");
      wrapper.push_back(dir.at(std::string(name) + ".kelvaron-tmp"));
    }
    r = dir.run({}, wrapper);
  }
  expect_one_error_line(r, "No space left on device", "full disk");
  expect_unchanged(before, dir.snapshot(), "full disk");
  EXPECT_EQ(dir.run({}, kBounded).exit_code, 0);
  EXPECT_EQ(dir.snapshot(), reference_new_day());
}

// What one uninterrupted run leaves, from the new day without `missing`.
Files reference_run(const std::vector<std::string>& args, const std::string& missing) {
  NodeDir dir;
  put_files(dir, new_day());
  dir.remove(missing);
  dir.run(args, kBounded);
  return dir.snapshot();
}

// A statistics file that a directory stands in for: the run fails before it
// changes anything or writes any report, names the file, and once the
// directory is gone the next run does what an uninterrupted one does.
TEST(Hostile, AStatisticsFileInTheWayStopsTheRunBeforeAnyChange) {
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "confs.dat", "cannot open statistics file: confs.dat: is a directory"},
      {{}, "nodes.dat", "cannot open statistics file: nodes.dat: is a directory"},
      {{"/TRI"}, "confs.dat", "cannot open statistics file: confs.dat: is a directory"},
      {{"/TRI"}, "nodes.dat", "cannot open statistics file: nodes.dat: is a directory"},
      {{"/PURGE"}, "confs.dat", "cannot delete statistics file: confs.dat: Is a directory"},
      {{"/PURGE"}, "nodes.dat", "cannot delete statistics file: nodes.dat: Is a directory"},
      {{"/TRI", "/PURGE"}, "nodes.dat", "cannot open statistics file: nodes.dat: is a directory"},
      {{"/PURGE", "/GENERAL"}, "confs.dat", "cannot delete statistics file: confs.dat: Is a directory"},
  };
  for (const Case& c : cases) {
    std::string what = c.file + " with";
    for (const std::string& a : c.args) what += " " + a;
    NodeDir dir;
    put_files(dir, new_day());
    dir.remove(c.file);
    fs::create_directories(dir.at(c.file + "/in-the-way"));
    const Files before = dir.snapshot();
    const RunResult r = dir.run(c.args, kBounded);
    expect_one_error_line(r, c.message, what);
    EXPECT_EQ(dir.snapshot(), before) << what << ": a file changed or a report was written";
    fs::remove_all(dir.at(c.file));
    const RunResult again = dir.run(c.args, kBounded);
    EXPECT_EQ(again.err, "") << what;
    EXPECT_EQ(dir.snapshot(), reference_run(c.args, c.file)) << what;
  }
}

// Working files that are symbolic links stay links: the files they point to
// get what an ordinary run gives the files themselves.
TEST(Hostile, LinkedWorkingFilesStayLinks) {
  const Files reference = reference_new_day();
  NodeDir dir;
  put_files(dir, new_day());
  fs::create_directories(dir.at("disk"));
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat"}) {
    dir.write(std::string("disk/") + name, dir.read(name));
    dir.remove(name);
    fs::create_symlink(std::string("disk/") + name, dir.at(name));
  }
  // A report file too: the daily report goes where its link points.
  dir.write("disk/rep-J.TXT", "last week's report");
  fs::create_symlink("disk/rep-J.TXT", dir.at("rep-J.TXT"));
  const RunResult r = dir.run({}, kBounded);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat", "rep-J.TXT"}) {
    EXPECT_TRUE(fs::is_symlink(dir.at(name))) << name;
    EXPECT_TRUE(dir.read(std::string("disk/") + name) == reference.at(name)) << name;
  }
  EXPECT_FALSE(dir.exists("summary.log"));
  expect_sane_result(dir, "links");
  for (const auto& [name, bytes] : dir.snapshot()) EXPECT_EQ(name.find("kelvaron-tmp"), std::string::npos) << name;
}

// A run as root in a directory that belongs to the mail user leaves every
// replaced file to that user, with its mode.
TEST(Hostile, ReplacedFilesKeepTheirOwnerGroupAndMode) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
  NodeDir dir;
  put_files(dir, new_day());
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat"}) {
    ASSERT_EQ(::chown(dir.at(name).c_str(), 65534, 65533), 0);
    ASSERT_EQ(::chmod(dir.at(name).c_str(), 0640), 0);
  }
  const RunResult r = dir.run({}, kBounded);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"kelvaron.cfg", "confs.dat", "nodes.dat"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.at(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u) << name;
    EXPECT_EQ(st.st_gid, 65533u) << name;
    EXPECT_EQ(st.st_mode & 07777, 0640u) << name;
  }
}

// Statistics files that "/PURGE" deleted and the run made again are new
// files: they do not inherit the mode of the files deleted.
TEST(Hostile, FilesMadeAgainAfterAPurgeAreNewFiles) {
  NodeDir dir;
  put_files(dir, new_day());
  ASSERT_EQ(::chmod(dir.at("confs.dat").c_str(), 0444), 0);
  ASSERT_EQ(::chmod(dir.at("nodes.dat").c_str(), 0400), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  const RunResult r = dir.run({"/PURGE"}, kBounded);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  for (const char* name : {"confs.dat", "nodes.dat"}) {
    struct stat st {};
    ASSERT_EQ(::stat(dir.at(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u & ~mask) << name;
  }
  // The next day runs as well.
  dir.write("summary.log", a_days_log("Wed 01 Jan 97"));
  EXPECT_EQ(dir.run({}, kBounded).exit_code, 0);
}

// Every program that changes the node directory waits for its lock, then
// does its work.
struct LockedRun {
  const char* what;
  std::string program;  // empty: kelvaron
  std::vector<std::string> args;
  std::function<void(const NodeDir&)> prepare;
  std::function<void(const NodeDir&)> check;  // what it did once it had the lock
};

TEST(Concurrency, EveryProgramThatChangesTheDirectoryWaitsForTheLock) {
  const std::vector<LockedRun> runs = {
      {"kelvaron", "", {}, [](const NodeDir& d) { put_files(d, new_day()); },
       [](const NodeDir& d) { EXPECT_EQ(d.snapshot(), reference_new_day()); }},
      {"kelvaron-import", kImport, {"hpt", "hpt.sta", "--config", "config", "--day", "2026-12-25"}, hpt_second_day,
       [](const NodeDir& d) { EXPECT_NE(d.read("summary.log").find("FIDO.TEST"), std::string::npos); }},
      {"kelvaron-history init", kHistoryTool, {"init"}, [](const NodeDir&) {},
       [](const NodeDir& d) { EXPECT_TRUE(d.exists("history.sqlite")); }},
  };
  for (const LockedRun& c : runs) {
    SCOPED_TRACE(c.what);
    NodeDir dir;
    c.prepare(dir);
    const Files before = dir.snapshot();
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    std::atomic<bool> done{false};
    RunResult r;
    std::thread run([&] {
      r = c.program.empty() ? dir.run(c.args, kBounded) : dir.run_program(c.program, c.args, kBounded);
      done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_FALSE(done) << "it did not wait for the lock";
    EXPECT_TRUE(dir.snapshot() == before) << "it changed the directory while it waited";
    ::flock(fd, LOCK_UN);
    ::close(fd);
    run.join();
    EXPECT_EQ(r.exit_code, 0) << r.err;
    c.check(dir);
  }
}

}  // namespace
}  // namespace kelvaron::e2e
