// The one error type of the program: a failed operation that ends the run.
// main() prints it as one line on stderr and exits with code 1.
#pragma once

#include <stdexcept>
#include <string>

namespace kelvaron {

class Failure : public std::runtime_error {
 public:
  // "<what failed>: <file>: <reason>"
  Failure(const std::string& what, const std::string& file, const std::string& reason)
      : std::runtime_error(what + ": " + file + ": " + reason) {}
};

// The text of errno as a reason.
std::string errno_text(int err);

}  // namespace kelvaron
