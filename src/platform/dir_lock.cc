/*
 * Locks a directory with flock on a descriptor of it, which the lock object keeps open for as long
 * as it lives; no lock file is made.
 */
#include "platform/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/failure.h"

namespace kelvaron {

DirLock::DirLock(const std::string& dir, int timeout_seconds) {
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw Failure("cannot open directory", dir, errno_text(errno));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return;
    const int err = errno;
    if (err != EWOULDBLOCK && err != EINTR) {
      ::close(fd_);
      throw Failure("cannot lock directory", dir, errno_text(err));
    }
    // Tested after an attempt, so a timeout of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::close(fd_);
      throw Failure("cannot lock directory", dir, "another run holds it");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

bool directory_locked(const std::string& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A shared request fails only against an exclusive holder, so several lookers do not report each
  // other.
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

DirLock::~DirLock() {
  // Closing the descriptor releases the lock, as the end of the process does.
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelvaron
