// Runs the real kelvaron binary in a temporary node directory.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kelvaron::e2e {

struct RunResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
};

// How two snapshots of a directory differ, file by file ("" when they do
// not): " extra NAME;", " differs NAME;", " missing NAME;".
std::string snapshot_differences(const std::map<std::string, std::string>& got,
                                 const std::map<std::string, std::string>& want);

class NodeDir {
 public:
  NodeDir();  // a fresh, empty temporary directory
  NodeDir(const NodeDir&) = delete;
  NodeDir& operator=(const NodeDir&) = delete;
  ~NodeDir();

  const std::string& path() const { return path_; }
  std::string at(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;  // fails the test when missing
  bool exists(const std::string& name) const;
  void remove(const std::string& name) const;
  // Every regular file below the directory, by relative path, with its bytes.
  std::map<std::string, std::string> snapshot() const;

  // Runs the binary with these arguments, in this directory, stdin closed.
  // `wrapper` (e.g. {"strace", "-f", ...}) is put before the binary.
  RunResult run(const std::vector<std::string>& args = {}, const std::vector<std::string>& wrapper = {}) const;
  // The same for another program of the project (e.g. kelvaron-dump).
  RunResult run_program(const std::string& program, const std::vector<std::string>& args,
                        const std::vector<std::string>& wrapper = {}) const;

 private:
  std::string path_;
};

// The path of the binary under test.
std::string binary_path();
// A file of the source tree (e.g. "examples/node/kelvaron.cfg").
std::string source_file(const std::string& relative);

// CR LF after every line.
std::string crlf(const std::vector<std::string>& lines);

// The tosser's area file: a 54-byte header, then 1024 bytes per area with its
// name at offset 0 and its group mask (little-endian) at offset 231.
std::string area_file(const std::vector<std::pair<std::string, std::uint32_t>>& areas);

}  // namespace kelvaron::e2e
