#include "platform/files.h"

#include "platform/huge_pages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/parallel.h"

namespace kelvaron {

namespace {

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// A name with a NUL byte (possible in a configured path) names no file: the
// system would silently take the part before the NUL.
constexpr const char* kNulInName = "file name holds a NUL byte";
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

namespace {

// Opens a regular file for reading; on failure fills `result` and returns -1.
int open_regular(const std::string& path, ReadResult& result, struct stat& st) {
  if (has_nul(path)) {
    result.status = ReadStatus::unreadable;
    result.reason = kNulInName;
    return -1;
  }
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    result.status = err == ENOENT ? ReadStatus::missing : ReadStatus::unreadable;
    result.reason = errno_text(err);
    result.error = err;
    return -1;
  }
  if (::fstat(fd.get(), &st) != 0) {
    result.status = ReadStatus::unreadable;
    result.error = errno;
    result.reason = errno_text(result.error);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    result.status = ReadStatus::unreadable;
    result.reason = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return -1;
  }
  return fd.release();
}

}  // namespace

int open_for_reading(const std::string& path, ReadResult& result) {
  struct stat st {};
  return open_regular(path, result, st);
}

ReadResult read_file_chunked(const std::string& path, std::size_t chunk,
                             const std::function<void(std::string_view)>& sink) {
  std::string buf;
  return read_file_into(
      path, chunk,
      [&buf](std::size_t n) {
        if (buf.size() < n) buf.resize(n);
        return buf.data();
      },
      [&buf, &sink](std::size_t have) {
        if (have > 0) sink(std::string_view(buf.data(), have));
      });
}

ReadResult read_file_into(const std::string& path, std::size_t chunk, const std::function<char*(std::size_t)>& place,
                          const std::function<void(std::size_t)>& used) {
  ReadResult result;
  struct stat st {};
  Fd fd(open_regular(path, result, st));
  if (fd.get() < 0) return result;
  for (bool eof = false; !eof;) {
    char* const buf = place(chunk);
    std::size_t have = 0;
    while (have < chunk) {
      const ssize_t n = ::read(fd.get(), buf + have, chunk - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        result.status = ReadStatus::unreadable;
        result.error = errno;
        result.reason = errno_text(result.error);
        return result;
      }
      if (n == 0) {
        eof = true;
        break;
      }
      have += static_cast<std::size_t>(n);
    }
    used(have);
  }
  result.status = ReadStatus::ok;
  return result;
}

LastReferences::~LastReferences() {
  for (const int fd : held_) ::close(fd);
  for (const std::unique_ptr<Background>& closing : closing_) {
    try {
      closing->wait();  // with one thread allowed, the close is made here
    } catch (...) {
      // A close reports nothing that matters for a file only read.
    }
  }
}

void LastReferences::hold(const std::string& path) {
  if (has_nul(path)) return;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return;
  }
  held_.push_back(fd);
}

void LastReferences::let_go() {
  if (held_.empty()) return;
  const int fd = held_.back();
  held_.pop_back();
  try {
    // Room first: once the task exists it owns the descriptor, and a failed
    // push_back would have it closed twice (the second time perhaps another
    // file's, opened meanwhile under its number).
    closing_.reserve(closing_.size() + 1);
    auto closing = std::make_unique<Background>([fd] { ::close(fd); });
    closing_.push_back(std::move(closing));
  } catch (...) {
    ::close(fd);  // no room or thread to be had: let go here
  }
}

bool read_range_chunked(int fd, std::uint64_t offset, std::uint64_t length, std::size_t chunk,
                        const std::function<void(std::string_view)>& sink, int& error) {
  std::string buf(std::min<std::uint64_t>(chunk, length), '\0');
  while (length > 0) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk, length));
    std::size_t have = 0;
    while (have < want) {
      const ssize_t n = ::pread(fd, buf.data() + have, want - have, static_cast<off_t>(offset + have));
      if (n < 0) {
        if (errno == EINTR) continue;
        error = errno;
        return false;
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    if (have > 0) sink(std::string_view(buf.data(), have));
    if (have < want) break;  // the file ends here
    offset += have;
    length -= have;
  }
  return true;
}

ReadResult read_file(const std::string& path) {
  ReadResult result;
  struct stat st {};
  Fd fd(open_regular(path, result, st));
  if (fd.get() < 0) return result;
  // One byte more than the size, so the end is seen without growing the
  // buffer (a copy of the whole file) when the file did not grow meanwhile.
  std::string bytes;
  // A large file's buffer is touched first in huge pages (one page fault
  // per 2 MiB), where the system has them.
  bytes.reserve(static_cast<std::size_t>(st.st_size) + 1);
  advise_huge_pages(bytes.data(), bytes.capacity());
  bytes.resize(static_cast<std::size_t>(st.st_size) + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == bytes.size()) bytes.resize(bytes.size() + 65536);
    const ssize_t n = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      result.status = ReadStatus::unreadable;
      result.error = errno;
      result.reason = errno_text(result.error);
      return result;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  bytes.resize(have);
  result.status = ReadStatus::ok;
  result.bytes = std::move(bytes);
  return result;
}

bool readable_regular_file(const std::string& path, ReadResult& result) {
  if (has_nul(path)) {
    result.status = ReadStatus::unreadable;
    result.reason = kNulInName;
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const int err = errno;
    result.status = err == ENOENT ? ReadStatus::missing : ReadStatus::unreadable;
    result.reason = errno_text(err);
    result.error = err;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    result.status = ReadStatus::unreadable;
    result.reason = S_ISDIR(st.st_mode) ? "is a directory" : "not a regular file";
    return false;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), R_OK, AT_EACCESS) != 0) {
    const int err = errno;
    result.status = ReadStatus::unreadable;
    result.reason = errno_text(err);
    result.error = err;
    return false;
  }
  result.status = ReadStatus::ok;
  return true;
}

std::string read_file_or_fail(const std::string& path, const std::string& what) {
  ReadResult r = read_file(path);
  if (r.status == ReadStatus::ok) return std::move(r.bytes);
  if (r.status == ReadStatus::missing) throw Failure(what, path, errno_text(ENOENT), ENOENT);
  throw Failure(what, path, r.reason, r.error);
}

bool path_exists(const std::string& path) {
  if (has_nul(path)) return false;
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool writable(const std::string& path, std::string& reason) {
  if (has_nul(path)) {
    reason = kNulInName;
    return false;
  }
  if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return true;
  reason = errno_text(errno);
  return false;
}

void remove_file(const std::string& path) {
  if (has_nul(path)) throw Failure("cannot delete", path, kNulInName);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    const int err = errno;
    throw Failure("cannot delete", path, errno_text(err), err);
  }
}

namespace {

constexpr std::string_view kTemporarySuffix = ".kelvaron-tmp";

// Where the file name of `target` begins, and whether it leaves room for
// the temporaries' suffix within the file-name limit.
std::size_t name_start(const std::string& target) {
  const std::size_t slash = target.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}
bool fits_with_suffix(const std::string& target) {
  static constexpr std::size_t kMaxFileName = 255;
  return target.size() - name_start(target) + kTemporarySuffix.size() <= kMaxFileName;
}

std::string short_temporary_name(const std::string& target, std::uint64_t hash) {
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return target.substr(0, name_start(target)) + hex + std::string(kTemporarySuffix);
}

}  // namespace

std::string temporary_name(const std::string& target) {
  if (fits_with_suffix(target)) return target + std::string(kTemporarySuffix);
  // A name near the file-name limit: a short name derived from it, in the same directory.
  return short_temporary_name(target,
                              ContentIdentity::of(std::string_view(target).substr(name_start(target))).hash);
}

std::optional<std::string> earlier_temporary_name(const std::string& target) {
  if (fits_with_suffix(target)) return std::nullopt;
  std::uint64_t h = 0xcbf29ce484222325ULL;  // 64-bit FNV-1a of the file name
  for (std::size_t i = name_start(target); i < target.size(); ++i) {
    h ^= static_cast<unsigned char>(target[i]);
    h *= 0x100000001b3ULL;
  }
  return short_temporary_name(target, h);
}

namespace {

// A temporary being written: its descriptor stays open until it is synced,
// so that a write-back error reaches the fsync.
struct OpenTemporary {
  std::string target;
  std::string tmp;  // empty until the run made it
  int fd = -1;
};

// Removes the temporaries made and closes their descriptors; nothing is left.
void discard(std::vector<OpenTemporary>& open) {
  for (OpenTemporary& t : open) {
    if (t.fd >= 0) ::close(t.fd);
    if (!t.tmp.empty()) ::unlink(t.tmp.c_str());
  }
  open.clear();
}

void write_all(const OpenTemporary& t, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(t.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw Failure("cannot write", t.target, errno_text(err), err);
    }
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool file_holds(const std::string& path, const std::function<void(const PieceSink&)>& produce) {
  ReadResult result;
  const int raw = open_for_reading(path, result);
  if (raw < 0) return false;
  Fd fd(raw);
  bool same = true;
  std::string buf;
  produce([&](std::string_view piece) {
    if (!same) return;
    buf.resize(piece.size());
    std::size_t got = 0;
    while (got < piece.size()) {
      const ssize_t n = ::read(fd.get(), buf.data() + got, piece.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    same = got == piece.size() && std::memcmp(buf.data(), piece.data(), got) == 0;
  });
  // Nothing may follow the compared bytes.
  char extra = 0;
  if (same) {
    ssize_t n = 0;
    do n = ::read(fd.get(), &extra, 1);
    while (n < 0 && errno == EINTR);
    same = n == 0;
  }
  return same;
}

namespace {

// The size of a temporary's writes, and the bytes after which the disk is
// asked to start on them.
constexpr std::size_t kWriteSize = std::size_t{1} << 20;
constexpr std::uint64_t kWriteOutStep = std::uint64_t{1} << 21;

// Creates the temporary of `c` in `t` and writes its content; `t.tmp` is
// set once the temporary is a regular file of this run's own, which is then
// to be removed on a failure.
void write_one_temporary(const TemporaryContent& c, OpenTemporary& t) {
  t.target = c.target;
  const std::string tmp = temporary_name(c.target);
  // The temporary is a regular file of its own: no link is followed to
  // another file, and no FIFO left in its place can hold the run.
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
  if (fd < 0) {
    const int err = errno;
    throw Failure("cannot create", c.target, errno_text(err), err);
  }
  struct stat made {};
  if (::fstat(fd, &made) != 0 || !S_ISREG(made.st_mode)) {
    ::close(fd);
    throw Failure("cannot create", tmp, "not a regular file", EPERM);
  }
  t.tmp = tmp;
  t.fd = fd;
  // A replaced file keeps its owner and group (where this process may
  // give them) and its mode; a new one gets what a new file gets.
  struct stat old {};
  if (c.keep_attributes && ::stat(c.target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    (void)::fchown(t.fd, old.st_uid, old.st_gid);
    (void)::fchmod(t.fd, old.st_mode & 07777);
  }
  // The pieces are gathered into writes of kWriteSize bytes, each at a
  // multiple of it: the system takes fewer and whole runs of pages.
  std::string gathered;
  std::uint64_t written = 0;
  std::uint64_t hinted = 0;
  const auto write_out = [&](std::string_view bytes) {
    write_all(t, bytes);
    written += bytes.size();
    // Only hints, which promise nothing: the disk starts on each part of a
    // large file once it is written, while the rest of it and the other
    // files are still being made, and the fsync then waits for less.
#ifdef SYNC_FILE_RANGE_WRITE
    if (written - hinted >= kWriteOutStep) {
      (void)::sync_file_range(t.fd, static_cast<off_t>(hinted), static_cast<off_t>(written - hinted),
                              SYNC_FILE_RANGE_WRITE);
      hinted = written;
    }
#endif
  };
  c.produce([&](std::string_view bytes) {
    while (!bytes.empty()) {
      if (gathered.empty() && bytes.size() >= kWriteSize) {
        const std::size_t whole = bytes.size() - bytes.size() % kWriteSize;
        write_out(bytes.substr(0, whole));
        bytes.remove_prefix(whole);
        continue;
      }
      if (gathered.capacity() < kWriteSize) gathered.reserve(kWriteSize);
      const std::size_t take = std::min(bytes.size(), kWriteSize - gathered.size());
      gathered.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (gathered.size() == kWriteSize) {
        write_out(gathered);
        gathered.clear();
      }
    }
  });
  if (!gathered.empty()) write_out(gathered);
#ifdef SYNC_FILE_RANGE_WRITE
  (void)::sync_file_range(t.fd, static_cast<off_t>(hinted), 0, SYNC_FILE_RANGE_WRITE);
#endif
}

}  // namespace

std::vector<std::string> write_temporaries(const std::vector<TemporaryContent>& contents,
                                           const std::function<void()>& while_on_the_way) {
  // No target is written unless every one of them may be.
  for (const TemporaryContent& c : contents) {
    if (has_nul(c.target)) throw Failure("cannot create", c.target, kNulInName);
    check_regular_or_absent(c.target, "cannot write");
  }
  // Each content is made and written on a thread of its own (the first on
  // the calling thread; with one thread allowed, all there in turn). A
  // failure is the first in the contents' order, once every thread ended.
  std::vector<OpenTemporary> open(contents.size());
  try {
    run_together(contents.size(), [&](std::size_t i) { write_one_temporary(contents[i], open[i]); });
    if (while_on_the_way) while_on_the_way();
    for (OpenTemporary& t : open) {
      if (::fsync(t.fd) != 0) {
        const int err = errno;
        throw Failure("cannot write", t.target, errno_text(err), err);
      }
      const int fd = std::exchange(t.fd, -1);
      if (::close(fd) != 0) {
        const int err = errno;
        throw Failure("cannot write", t.target, errno_text(err), err);
      }
    }
  } catch (...) {
    discard(open);
    throw;
  }
  std::vector<std::string> names;
  names.reserve(open.size());
  for (const OpenTemporary& t : open) names.push_back(t.tmp);
  return names;
}

std::string write_temporary_pieces(const std::string& target,
                                   const std::function<void(const PieceSink&)>& produce) {
  return write_temporaries({TemporaryContent{target, produce}}).front();
}

std::string write_temporary(const std::string& target, std::string_view bytes) {
  return write_temporary_pieces(target, [bytes](const PieceSink& sink) { sink(bytes); });
}

void rename_file(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int err = errno;
    throw Failure("cannot rename", from + " to " + to, errno_text(err), err);
  }
}

void sync_directory_of(const std::string& path) {
  const std::string dir = directory_of(path);
  Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    throw Failure("cannot open directory", dir, errno_text(err), err);
  }
  if (::fsync(fd.get()) != 0) {
    const int err = errno;
    throw Failure("cannot sync directory", dir, errno_text(err), err);
  }
}

void atomic_replace(const std::string& target, std::string_view bytes) {
  atomic_replace_pieces(target, [bytes](const PieceSink& sink) { sink(bytes); });
}

void atomic_replace_pieces(const std::string& path, const std::function<void(const PieceSink&)>& produce) {
  const std::string target = resolve_links(path);
  const std::string tmp = write_temporary_pieces(target, produce);
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    throw Failure("cannot write", target, errno_text(err), err);
  }
  sync_directory_of(target);
}

std::string resolve_links(const std::string& path) {
  std::string at = path;
  // As many links as the system itself follows in one name.
  for (int hops = 0; hops < 40; ++hops) {
    if (has_nul(at)) return at;
    struct stat st {};
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string link(static_cast<std::size_t>(st.st_size) + 256, '\0');
    const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
    if (n < 0) {
      const int err = errno;
      throw Failure("cannot read link", at, errno_text(err), err);
    }
    link.resize(static_cast<std::size_t>(n));
    if (link.empty()) return at;
    // A relative link is relative to the directory that holds it.
    const std::size_t slash = at.rfind('/');
    at = link.front() == '/' || slash == std::string::npos ? link : at.substr(0, slash + 1) + link;
  }
  throw Failure("cannot follow link", path, errno_text(ELOOP), ELOOP);
}

void check_regular_or_absent(const std::string& path, const std::string& what) {
  // A name with a NUL byte names no file; creating it fails on its own.
  if (has_nul(path)) return;
  const std::string target = resolve_links(path);
  struct stat st {};
  if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    if (S_ISDIR(st.st_mode)) throw Failure(what, path, errno_text(EISDIR), EISDIR);
    throw Failure(what, path, "not a regular file", EPERM);
  }
}

void check_replaceable(const std::string& path, const std::string& what) {
  if (has_nul(path)) throw Failure(what, path, kNulInName);
  check_regular_or_absent(path, what);
  const std::string target = resolve_links(path);
  // Replacing or deleting a file changes its directory.
  const std::string dir = directory_of(target);
  if (::faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    const int err = errno;
    throw Failure(what, path, errno_text(err), err);
  }
}

}  // namespace kelvaron
