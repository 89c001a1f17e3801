/*
 * Each test gets a scratch directory that lives as long as its NodeDir: the constructor creates
 * it, the file methods fill and inspect it, and the destructor deletes it. A run forks a child
 * inside that directory, collects both output streams through pipes and returns them with an exit
 * code. Snapshots turn the directory's contents into a map, so the state after a run can be
 * compared with an expected one. The free functions build input bytes and locate the binary and
 * source files.
 */
#include "e2e/harness.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace kelvaron::e2e {

namespace fs = std::filesystem;

namespace {

// Reading stops at end of file, which a pipe reports only once every copy of its write end is
// closed, so the parent must close its own copies before calling this.
std::string slurp_fd(int fd) {
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

}  // namespace

NodeDir::NodeDir() {
  std::string tmpl = (fs::temp_directory_path() / "kelvaron-e2e-XXXXXX").string();
  // mkdtemp replaces the X characters in the buffer itself, so path_ can be set only afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

NodeDir::~NodeDir() {
  // The error_code overloads report failure without throwing an error out of the destructor.
  std::error_code ec;
  // Give back write permission in case a test took it away.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(path_, ec);
}

void NodeDir::write(const std::string& name, const std::string& bytes) const {
  const fs::path p = at(name);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + p.string());
}

std::string NodeDir::read(const std::string& name) const {
  std::ifstream in(at(name), std::ios::binary);
  if (!in) throw std::runtime_error("missing file " + name);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool NodeDir::exists(const std::string& name) const {
  struct stat st {};
  // lstat looks at the link itself, so a dangling symbolic link still counts as existing.
  return ::lstat(at(name).c_str(), &st) == 0;
}

void NodeDir::remove(const std::string& name) const { fs::remove(at(name)); }

std::map<std::string, std::string> NodeDir::snapshot() const {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(path_)) {
    std::error_code ec;  // a loop of links is no regular file
    if (entry.is_regular_file(ec)) {
      const std::string rel = fs::relative(entry.path(), path_).string();
      files[rel] = read(rel);
    }
  }
  return files;
}

RunResult NodeDir::run(const std::vector<std::string>& args, const std::vector<std::string>& wrapper) const {
  return run_program(binary_path(), args, wrapper);
}

RunResult NodeDir::run_program(const std::string& program, const std::vector<std::string>& args,
                               const std::vector<std::string>& wrapper) const {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_s = wrapper;
  argv_s.push_back(program);
  argv_s.insert(argv_s.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // These pointers borrow the strings in argv_s, which must therefore stay unchanged until the
  // exec.
  for (std::string& a : argv_s) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // _exit skips the exit handlers and stdio buffers that the child copied from the test process.
    if (::chdir(path_.c_str()) != 0) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  // Both pipes are drained at once; reading them in turn could hang when the child fills one while
  // the parent waits on the other.
  std::thread err_reader([&] { r.err = slurp_fd(err_pipe[0]); });
  r.out = slurp_fd(out_pipe[0]);
  err_reader.join();
  ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) {
    r.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Death by a signal follows the shell convention: SIGKILL, 9, gives 137.
    r.exit_code = 128 + WTERMSIG(status);
  }
  return r;
}

std::string binary_path() { return KELVARON_BINARY; }

std::string source_file(const std::string& relative) { return std::string(KELVARON_SOURCE_DIR) + "/" + relative; }

std::string area_file(const std::vector<std::pair<std::string, std::uint32_t>>& areas) {
  std::string out(54, 'H');
  for (const auto& [name, mask] : areas) {
    std::string rec(1024, '\0');
    rec.replace(0, name.size(), name);
    // The low byte goes first: mask 0x01020304 is stored as 04 03 02 01 at offsets 231 to 234. A
    // name longer than 231 bytes would have its tail overwritten here.
    for (std::size_t i = 0; i < 4; ++i) rec[231 + i] = static_cast<char>((mask >> (8 * i)) & 0xffU);
    out += rec;
  }
  return out;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

std::string snapshot_differences(const std::map<std::string, std::string>& got,
                                 const std::map<std::string, std::string>& want) {
  // Got {a:1, b:2} against want {b:3, c:4} gives " extra a; differs b; missing c;".
  std::string out;
  for (const auto& [name, bytes] : got) {
    const auto it = want.find(name);
    if (it == want.end()) out += " extra " + name + ";";
    else if (it->second != bytes) out += " differs " + name + ";";
  }
  for (const auto& [name, bytes] : want) {
    if (!got.count(name)) out += " missing " + name + ";";
  }
  return out;
}

}  // namespace kelvaron::e2e
