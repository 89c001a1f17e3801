/*
 * Reads one file of a message base through a read-only descriptor and asks the file system whether
 * files changed. Both constructors end in open_at, which records the size and modification time
 * that later range and change checks compare with. Reads check their range against the recorded
 * size, then copy from the bytes read ahead when these cover it, else go to the file with pread.
 * Const methods replace that buffer without a lock, so threads sharing one object would need their
 * own.
 */
#include "bases/base_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <thread>
#include <utility>

#include "bases/base_folder.h"
#include "platform/content_hash.h"
#include "platform/failure.h"

namespace kelvaron {

namespace {

// Zero stands for unknown: a file whose newer time is less than about 2 seconds old, or in the
// future, gets no stamp. Changed at 1000 and asked at 1002 gives 0; asked at 1003 it is hashed.
std::uint64_t stamp_of(const struct stat& st) {
  const std::int64_t newest = std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec);
  if (newest + 2 >= static_cast<std::int64_t>(std::time(nullptr))) return 0;
  // The fields little-endian, 8 bytes each, on the stack: this runs for
  // every base of a hub on every import.
  char fields[7 * 8];
  std::size_t at = 0;
  // The count of values must match the 7 * 8 bytes of the buffer, and another order or choice of
  // fields would make stamps kept from earlier runs differ.
  for (const std::uint64_t v : {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                                static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_mtim.tv_sec),
                                static_cast<std::uint64_t>(st.st_mtim.tv_nsec),
                                static_cast<std::uint64_t>(st.st_ctim.tv_sec),
                                static_cast<std::uint64_t>(st.st_ctim.tv_nsec)}) {
    for (int i = 0; i < 8; ++i) fields[at++] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
  const std::uint64_t hash = ContentIdentity::of(std::string_view(fields, sizeof fields)).hash;
  // A hash that happens to be 0 becomes 1, since 0 is taken for unknown.
  return hash == 0 ? 1 : hash;
}

std::int64_t changed_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// Looks `path` up as stat (links followed) or lstat, in `folder` when given.
bool stat_in(const std::string& path, BaseFolder* folder, struct stat& st, int flags) {
  // The system call would stop at the NUL and look up another name. This return leaves errno
  // unset, so callers that read errno must handle such a path first.
  if (path.find('\0') != std::string::npos) return false;
  const auto [dir, name] = folder != nullptr ? folder->place(path) : std::pair<int, const char*>{AT_FDCWD, path.c_str()};
  return ::fstatat(dir, name, &st, flags) == 0;
}

struct stat stat_of(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Failure("cannot read message base", path, errno_text(errno));
  return st;
}

}  // namespace

BaseFile::BaseFile(std::string path, std::string kind, BaseFolder* folder)
    : path_(std::move(path)), kind_(std::move(kind)) {
  if (path_.find('\0') != std::string::npos) {
    throw Failure("cannot open " + kind_ + " base", path_, "file name holds a NUL byte");
  }
  const auto [dir, name] = folder != nullptr ? folder->place(path_) : std::pair<int, const char*>{AT_FDCWD, path_.c_str()};
  open_at(dir, name);
}

BaseFile::BaseFile(int directory, const char* name, std::string path, std::string kind)
    : path_(std::move(path)), kind_(std::move(kind)) {
  if (path_.find('\0') != std::string::npos) {
    throw Failure("cannot open " + kind_ + " base", path_, "file name holds a NUL byte");
  }
  open_at(directory, name);
}

void BaseFile::open_at(int dir, const char* name) {
  // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the check for a regular
  // file can only come after it.
  fd_ = ::openat(dir, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd_ < 0) {
    // Saved first, because building the message may change errno.
    const int err = errno;
    throw Failure("cannot open " + kind_ + " base", path_, errno_text(err), err);
  }
  struct stat st {};
  // No destructor runs when a constructor throws, so the descriptor must be closed here before the
  // Failure leaves.
  if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int err = errno;
    const bool regular = S_ISREG(st.st_mode);
    ::close(fd_);
    throw Failure("cannot open " + kind_ + " base", path_, regular ? errno_text(err) : "not a regular file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
  opened_changed_ = changed_ns(st);
}

BaseFile::~BaseFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::uint64_t BaseFile::size_now() const { return static_cast<std::uint64_t>(stat_of(fd_, path_).st_size); }

std::int64_t BaseFile::changed_now() const { return changed_ns(stat_of(fd_, path_)); }

// One fstat gives both size and stamp, so they describe the same moment. The modification time
// recorded at opening stays, and so do bytes read ahead.
std::uint64_t BaseFile::refresh() {
  const struct stat st = stat_of(fd_, path_);
  size_ = static_cast<std::uint64_t>(st.st_size);
  return stamp_of(st);
}

bool BaseFile::changed_since_opened() const {
  const struct stat st = stat_of(fd_, path_);
  return static_cast<std::uint64_t>(st.st_size) != size_ || changed_ns(st) != opened_changed_;
}

std::uint64_t BaseFile::change_stamp() const { return stamp_of(stat_of(fd_, path_)); }

std::string BaseFile::read(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
  return read_named(offset, length, [&what] { return what; });
}

std::string BaseFile::read(std::uint64_t offset, std::uint64_t length, std::string_view what,
                           std::uint64_t number) const {
  const auto named = [&] { return std::string(what) + " " + std::to_string(number); };
  // std::cref spares std::function a copy of the lambda, which could cost an allocation; the
  // lambda outlives the call.
  return read_named(offset, length, std::cref(named));
}

std::string_view BaseFile::read_view(std::uint64_t offset, std::uint64_t length, std::string_view what,
                                     std::uint64_t number, std::string& spare) const {
  // Subtracting after each comparison avoids a sum that could wrap. With 150 bytes held from
  // offset 200, a read at 300 starts 100 in, so a length of 50 fits and 51 does not.
  if (offset <= size_ && length <= size_ - offset && offset >= ahead_at_ && offset - ahead_at_ <= ahead_.size() &&
      length <= ahead_.size() - (offset - ahead_at_)) {
    // The substr is taken on a view, as one on the string would return a temporary and leave the
    // result dangling.
    return std::string_view(ahead_).substr(static_cast<std::size_t>(offset - ahead_at_), static_cast<std::size_t>(length));
  }
  spare = read(offset, length, what, number);
  return spare;
}

std::string BaseFile::read_named(std::uint64_t offset, std::uint64_t length,
                                 const std::function<std::string()>& what) const {
  // In a file of 100 bytes, offset 90 leaves 10, so length 11 is damage; offset 100 with length 0
  // passes.
  if (offset > size_ || length > size_ - offset) damaged(what() + " runs past the end of the file");
  if (offset >= ahead_at_ && offset - ahead_at_ <= ahead_.size() && length <= ahead_.size() - (offset - ahead_at_)) {
    return ahead_.substr(static_cast<std::size_t>(offset - ahead_at_), static_cast<std::size_t>(length));
  }
  std::optional<std::string> bytes = read_from_file(offset, length);
  // The file was cut short after it was opened.
  if (!bytes) damaged(what() + " runs past the end of the file");
  return std::move(*bytes);
}

std::string BaseFile::read_again(std::uint64_t offset, std::uint64_t length, const std::string& what) const {
  if (offset > size_ || length > size_ - offset) damaged(what + " runs past the end of the file");
  std::optional<std::string> bytes = read_from_file(offset, length);
  if (!bytes) damaged(what + " runs past the end of the file");
  return std::move(*bytes);
}

// A false return leaves whatever was read ahead before in place.
bool BaseFile::read_whole_ahead(std::uint64_t most) const {
  if (size_ > most) return false;
  std::optional<std::string> bytes = read_from_file(0, size_);
  if (!bytes) return false;
  ahead_ = std::move(*bytes);
  ahead_at_ = 0;
  return true;
}

std::optional<std::string> BaseFile::read_from_file(std::uint64_t offset, std::uint64_t length) const {
  // Callers have bounded the length by the recorded size, which also bounds this allocation.
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    // pread may return fewer bytes than asked, so the loop goes on from what is done; it leaves
    // the descriptor's file position alone.
    const ssize_t n = ::pread(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw Failure("cannot read " + kind_ + " base", path_, errno_text(errno));
    }
    if (n == 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return bytes;
}

void BaseFile::read_ahead(std::uint64_t offset) const {
  constexpr std::uint64_t kPiece = 256 << 10;
  if (offset >= size_ || (offset >= ahead_at_ && offset - ahead_at_ < ahead_.size())) return;
  // Read into a local first: if it throws, the old buffer and its offset still belong together. At
  // 100 KiB in a file of 300 KiB the piece is 200 KiB.
  std::string piece = read(offset, std::min(kPiece, size_ - offset), "a piece");
  ahead_ = std::move(piece);
  ahead_at_ = offset;
}

// The lock belongs to the process, so closing any other descriptor of the same file in this
// process drops it too.
void BaseFile::lock_shared(std::chrono::milliseconds wait) const {
  const auto deadline = std::chrono::steady_clock::now() + wait;
  for (;;) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    if (::fcntl(fd_, F_SETLK, &lock) == 0) return;
    const int err = errno;
    if (err == ENOLCK || err == EINVAL || err == EOPNOTSUPP) {
      return;  // a file system without locks: what is read is checked for changes instead
    }
    if (err != EACCES && err != EAGAIN && err != EINTR) {
      throw Failure("cannot lock " + kind_ + " base", path_, errno_text(err));
    }
    // Tested after an attempt, so a wait of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      throw Failure(kind_ + " base is locked", path_,
                    "another program held its lock for " + std::to_string(wait.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void BaseFile::damaged(const std::string& reason) const { throw Failure("damaged " + kind_ + " base", path_, reason); }

std::uint64_t change_stamp_of(const std::string& path, BaseFolder* folder) {
  struct stat st {};
  if (!stat_in(path, folder, st, 0)) return 0;
  return stamp_of(st);
}

// Keeps apart two cases that change_stamp_of merges: nothing for a failed lookup, 0 for a file
// changed too recently.
std::optional<std::uint64_t> change_stamp_if_there(const std::string& path, BaseFolder* folder) {
  struct stat st {};
  if (!stat_in(path, folder, st, 0)) return std::nullopt;
  return stamp_of(st);
}

std::optional<FileShape> shape_in(int directory, const char* name) {
  struct stat st {};
  if (::fstatat(directory, name, &st, 0) != 0) return std::nullopt;
  return FileShape{static_cast<std::uint64_t>(st.st_size), changed_ns(st)};
}

// Links are not followed, so a dangling link counts as present; errors other than ENOENT, such as
// a denied directory, do not mean missing.
bool base_file_missing_in(int directory, const char* name) {
  struct stat st {};
  return ::fstatat(directory, name, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
}

bool base_file_missing(const std::string& path, BaseFolder* folder) {
  struct stat st {};
  // stat_in would refuse this path without setting errno, and the test would then read a stale
  // value; lstat sets it, for the part before the NUL.
  if (path.find('\0') != std::string::npos) return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
  return !stat_in(path, folder, st, AT_SYMLINK_NOFOLLOW) && errno == ENOENT;
}

}  // namespace kelvaron
