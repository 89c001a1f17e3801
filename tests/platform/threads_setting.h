// Sets KELVARON_THREADS (or unsets it, for nullptr) for the life of the
// object and puts back what was there: tests that run the same work on
// several numbers of threads.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace kelvaron {

class ThreadsSetting {
 public:
  explicit ThreadsSetting(const char* value) {
    if (const char* old = ::getenv("KELVARON_THREADS")) old_ = old;
    if (value != nullptr) ::setenv("KELVARON_THREADS", value, 1);
    else ::unsetenv("KELVARON_THREADS");
  }
  ~ThreadsSetting() {
    if (old_) ::setenv("KELVARON_THREADS", old_->c_str(), 1);
    else ::unsetenv("KELVARON_THREADS");
  }
  ThreadsSetting(const ThreadsSetting&) = delete;
  ThreadsSetting& operator=(const ThreadsSetting&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace kelvaron
