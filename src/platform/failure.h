// The one error type of the program: a failed operation that ends the run.
// main() prints it as one line on stderr and exits with code 1.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kelvaron {

// `text` with every control byte written as an escape (\0, \t, \n, \r,
// \x1b...), and every byte that is not part of valid UTF-8 as \xHH, so that
// a message is one line of text and cannot drive a terminal. Valid UTF-8
// stays as it is, but for the C1 controls (U+0080 to U+009F), whose bytes
// are escaped.
std::string escape_controls(std::string_view text);

// `text` with only its C0 control bytes and DEL written as escapes, as
// escape_controls writes them: a name shown on a terminal, whose other
// bytes stay as they are (a name of the node's own 8-bit character set).
std::string escape_control_bytes(std::string_view text);

class Failure : public std::runtime_error {
 public:
  // "<what failed>: <file>: <reason>", control bytes escaped; `error` is the
  // errno behind the reason, 0 when there is none.
  Failure(const std::string& what, const std::string& file, const std::string& reason, int error = 0)
      : std::runtime_error(escape_controls(what + ": " + file + ": " + reason)),
        file_(file),
        reason_(reason),
        error_(error) {}

  // A failure that is one sentence of its own, naming no single file.
  explicit Failure(const std::string& message) : std::runtime_error(escape_controls(message)), error_(0) {}

  const std::string& file() const { return file_; }
  const std::string& reason() const { return reason_; }
  int error() const { return error_; }

 private:
  std::string file_;
  std::string reason_;
  int error_;
};

// The text of errno as a reason.
std::string errno_text(int err);

// Runs a program's `body` and returns its exit code; a failure it ends with
// (a Failure, no memory, any other exception) becomes one line on stderr,
// "<program>: <message>", and exit code 1.
int run_reporting_failures(std::string_view program, const std::function<int()>& body);

}  // namespace kelvaron
