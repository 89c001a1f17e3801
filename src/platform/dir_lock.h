// An exclusive advisory lock on a directory, held from start to exit so two
// runs in one node directory never interleave.
#pragma once

#include <string>

namespace kelvaron {

class DirLock {
 public:
  // Waits up to `timeout_seconds` for the lock; a Failure when it cannot be had.
  DirLock(const std::string& dir, int timeout_seconds);
  DirLock(const DirLock&) = delete;
  DirLock& operator=(const DirLock&) = delete;
  ~DirLock();

 private:
  int fd_ = -1;
};

// True when a program holds the lock of `dir` now (a run is at work there);
// looking takes the lock for no longer than the look.
bool directory_locked(const std::string& dir);

}  // namespace kelvaron
