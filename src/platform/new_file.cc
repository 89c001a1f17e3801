/*
 * Writes the bytes to an exclusively created temporary, syncs and closes it in the constructor,
 * and only then lets publish() move it to a final name, so whoever opens that name finds the
 * complete contents. Temporary and target share one directory, since neither a rename nor a hard
 * link can cross file systems. Until published_ is set, the destructor removes the temporary; a
 * constructor that throws gets no destructor call, so it unlinks for itself.
 */
#include "platform/new_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/failure.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

// Renames `from` to `to` unless `to` exists: false when it does.
bool rename_without_replacing(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EEXIST) return false;
  // File systems without the flag: a hard link fails on an existing name
  // just as well.
  if (errno != EINVAL && errno != ENOSYS) {
    const int err = errno;
    throw Failure("cannot rename", from + " to " + to, errno_text(err), err);
  }
#endif
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return false;
    const int err = errno;
    throw Failure("cannot rename", from + " to " + to, errno_text(err), err);
  }
  ::unlink(from.c_str());
  return true;
}

}  // namespace

NewFile::NewFile(const std::string& directory, std::string_view bytes) : directory_(directory) {
  if (directory.find('\0') != std::string::npos) throw Failure("cannot write in", directory, "name holds a NUL byte");
  struct stat st {};
  if (::stat(directory.c_str(), &st) != 0) {
    const int err = errno;
    throw Failure("cannot write in", directory, errno_text(err), err);
  }
  if (!S_ISDIR(st.st_mode)) throw Failure("cannot write in", directory, errno_text(ENOTDIR), ENOTDIR);
  int fd = -1;
  // A name already taken gives EEXIST and moves on to the next n: process 4321 tries
  // /.kelvaron-4321-0.tmp, then /.kelvaron-4321-1.tmp. Any other error, or EEXIST at n = 1000,
  // ends the search with a Failure.
  for (unsigned n = 0; fd < 0; ++n) {
    char name[64];
    std::snprintf(name, sizeof name, "/.kelvaron-%ld-%u.tmp", static_cast<long>(::getpid()), n);
    temporary_ = directory + name;
    fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 && (errno != EEXIST || n >= 1000)) {
      const int err = errno;
      throw Failure("cannot write in", directory, errno_text(err), err);
    }
  }
  // Takes errno by value, so that close and unlink cannot overwrite it before it is reported.
  const auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temporary_.c_str());
    throw Failure("cannot write in", directory, errno_text(err), err);
  };
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0) fail(errno);
  // A failure here does not go through fail(), which would close the descriptor a second time.
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(temporary_.c_str());
    throw Failure("cannot write in", directory, errno_text(err), err);
  }
}

NewFile::~NewFile() {
  if (!published_) ::unlink(temporary_.c_str());
}

std::string NewFile::publish(const std::function<std::string(unsigned attempt)>& candidate, unsigned tries) {
  for (unsigned attempt = 0; attempt < tries; ++attempt) {
    const std::string path = directory_ + "/" + candidate(attempt);
    if (!rename_without_replacing(temporary_, path)) continue;
    // Set before the sync: if that throws, the file keeps its final name.
    published_ = true;
    sync_directory_of(path);
    return path;
  }
  throw Failure("cannot write in", directory_, "no free file name among " + std::to_string(tries) + " tried");
}

}  // namespace kelvaron
