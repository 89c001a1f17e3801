// A preload library that records, in order, every call by which a process
// changes a file or a directory or asks for something to be made durable,
// with what it changed: the crash-state generator replays the record.
//
// LD_PRELOAD=libkelvaron_fs_recorder.so KELVARON_FS_LOG=FILE program ...
//
// Each record is one header line, then the raw bytes its header announces
// (paths, data). Files are named by inode number (what a descriptor refers
// to), directory entries by absolute path. Only calls that succeed are
// recorded. Headers:
//   O ino created truncated len\n PATH    open with O_CREAT or O_TRUNC
//   W ino offset len\n DATA               write, pwrite, writev, pwritev
//   T ino size\n                          ftruncate, truncate
//   A ino offset len\n                    fallocate that may grow the file
//   R len len\n FROM TO                   rename, renameat, renameat2
//   U len\n PATH                          unlink, unlinkat
//   M len\n PATH / D len\n PATH           mkdir / rmdir
//   L len len\n FROM TO                   link (a second name)
//   S len len\n TARGET PATH               symlink
//   F ino dir len\n PATH                  fsync or fdatasync (of a directory when dir is 1)
//   H ino\n                               sync_file_range: no durability promised
//   Y\n                                   sync, syncfs
//   X len\n WHAT                          a call the replay cannot model (a shared writable mapping)
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <string>

namespace {

// Stands in for libc's file calls: a wrapper looks up the next definition of its name with dlsym,
// makes the real call, passes a successful change to emit and hands the real result back to the
// program. What the call itself alters, such as the write position or whether a name existed, is
// read before it; the inode and the number of bytes written are taken after it. Inode numbers tie
// writes, size changes and file syncs together, while paths tie the directory operations. The
// order of the log is the order in which threads get emit's lock.
template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

using open_fn = int (*)(const char*, int, ...);
using openat_fn = int (*)(int, const char*, int, ...);
using write_fn = ssize_t (*)(int, const void*, size_t);

// Held from opening the log to the last byte of a record, so the log is opened once and records of
// different threads do not mix.
pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
// Atomic because is_log reads it without taking the lock.
std::atomic<int> log_fd{-2};  // -2: not opened yet; -1: no log wanted

// Appends one record; the log's own writes bypass the recorder.
void emit(const std::string& header, const std::string& a = {}, const std::string& b = {},
          const void* data = nullptr, size_t size = 0) {
  pthread_mutex_lock(&log_lock);
  if (log_fd == -2) {
    const char* path = getenv("KELVARON_FS_LOG");
    static const open_fn open_real = real<open_fn>("open");
    // The real open is used because the wrapper would record the creation of the log and call emit
    // again, which would wait forever on the lock held here. O_APPEND lets a forked child add to
    // the same log without overwriting, and keeps whatever the file already holds. An unset
    // variable or a failed open gives -1, and nothing is recorded.
    int fd = path == nullptr ? -1 : open_real(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    // Out of the way of the descriptors the program expects to get.
    if (fd >= 0) {
      // Gives the lowest free descriptor from 900 up. Where the descriptor limit is too low for
      // that, the call fails and the first descriptor stays in use.
      const int high = fcntl(fd, F_DUPFD_CLOEXEC, 900);
      if (high >= 0) {
        close(fd);
        fd = high;
      }
    }
    log_fd = fd;
  }
  if (log_fd >= 0) {
    static const write_fn write_real = real<write_fn>("write");
    // Header and payload are joined first, so that a record normally goes out in one write; the
    // loop covers a short one.
    std::string record = header + "\n" + a + b;
    if (data != nullptr) record.append(static_cast<const char*>(data), size);
    size_t done = 0;
    while (done < record.size()) {
      const ssize_t n = write_real(log_fd, record.data() + done, record.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  pthread_mutex_unlock(&log_lock);
}

std::string num(long long v) { return std::to_string(v); }

// Before the first record log_fd is -2, which no open descriptor can equal.
bool is_log(int fd) { return fd == log_fd; }

// The absolute path of `path` taken relative to `dirfd`, with its directory
// part resolved (the name itself may not exist yet, or be a link).
std::string absolute(int dirfd, const char* path) {
  std::string full;
  if (path[0] == '/') {
    full = path;
  } else {
    char base[PATH_MAX];
    if (dirfd == AT_FDCWD) {
      if (getcwd(base, sizeof base) == nullptr) return path;
    } else {
      const std::string link = "/proc/self/fd/" + num(dirfd);
      // readlink does not end its result with a zero byte, so one byte is kept free for it.
      const ssize_t n = readlink(link.c_str(), base, sizeof base - 1);
      if (n < 0) return path;
      base[n] = '\0';
    }
    full = std::string(base) + "/" + path;
  }
  const size_t slash = full.rfind('/');
  // For "/a.txt" the slash is at 0 and the directory part would be empty, so the root is named
  // outright.
  const std::string dir = slash == 0 ? "/" : full.substr(0, slash);
  char resolved[PATH_MAX];
  // Only the directory is resolved: with /data a link to /srv/d, "/data/x" becomes "/srv/d/x". A
  // link as the last name is kept, because rename and unlink act on the link itself and not on its
  // target.
  if (realpath(dir.c_str(), resolved) == nullptr) return full;
  const std::string name = full.substr(slash + 1);
  // The root already ends in a slash; joining it as usual would give "//name", a second spelling
  // of the same entry.
  return std::string(resolved) == "/" ? "/" + name : std::string(resolved) + "/" + name;
}

// Reads the name the kernel holds for the descriptor through /proc; empty when the link cannot be
// read.
std::string fd_path(int fd) {
  char buf[PATH_MAX];
  const std::string link = "/proc/self/fd/" + num(fd);
  const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n < 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// The inode of a descriptor when it is a regular file; 0 otherwise.
unsigned long long regular_inode(int fd) {
  struct stat st {};
  // Callers take 0 as "do not record", so traffic on pipes, sockets and terminals, and on the log
  // itself, leaves no record.
  if (is_log(fd) || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<unsigned long long>(st.st_ino);
}

// Where a write() on `fd` lands: its offset, or the end with O_APPEND.
long long write_offset(int fd) {
  const int flags = fcntl(fd, F_GETFL);
  // Has to run before the write, which moves both the position and the end. With O_APPEND the
  // position does not count: in a file of 100 bytes with position 0, the data lands at 100.
  if (flags >= 0 && (flags & O_APPEND) != 0) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : 0;
  }
  return static_cast<long long>(lseek(fd, 0, SEEK_CUR));
}

// Carries what was true before an open over to after_open; once the call has returned, a new file
// can no longer be told from an old one.
struct OpenIntent {
  bool record = false;
  bool existed = false;
  std::string path;
};

OpenIntent before_open(int dirfd, const char* path, int flags) {
  OpenIntent intent;
  // Without either flag an open changes nothing on disk, so the path need not be resolved.
  if ((flags & (O_CREAT | O_TRUNC)) == 0 || path == nullptr) return intent;
  intent.record = true;
  intent.path = absolute(dirfd, path);
  struct stat st {};
  intent.existed = lstat(intent.path.c_str(), &st) == 0;
  return intent;
}

void after_open(const OpenIntent& intent, int fd, int flags) {
  if (!intent.record || fd < 0) return;
  const unsigned long long ino = regular_inode(fd);
  if (ino == 0) return;
  const bool created = !intent.existed;
  const bool truncated = (flags & O_TRUNC) != 0 && (flags & O_ACCMODE) != O_RDONLY;
  // O_CREAT on a file that already exists changes nothing and is left out. The same open with
  // O_TRUNC and write access gives created 0 and truncated 1.
  if (!created && !truncated) return;
  emit("O " + num(static_cast<long long>(ino)) + " " + (created ? "1" : "0") + " " + (truncated ? "1" : "0") +
           " " + num(static_cast<long long>(intent.path.size())),
       intent.path);
}

void record_write(int fd, long long offset, const void* data, ssize_t n) {
  // `n` is what the call returned and not what was asked for, so a short write records just the
  // bytes that landed, and an error or an empty write records nothing.
  if (n <= 0) return;
  const unsigned long long ino = regular_inode(fd);
  if (ino == 0) return;
  emit("W " + num(static_cast<long long>(ino)) + " " + num(offset) + " " + num(n), {}, {}, data,
       static_cast<size_t>(n));
}

void record_gathered(int fd, long long offset, const struct iovec* iov, int count, ssize_t n) {
  if (n <= 0) return;
  std::string data;
  // Joins the buffers until they cover `n`, then cuts the excess: with buffers of 4, 6 and 8 bytes
  // and n = 7, the first two give 10 bytes and resize leaves 7.
  for (int i = 0; i < count && data.size() < static_cast<size_t>(n); ++i) {
    data.append(static_cast<const char*>(iov[i].iov_base), iov[i].iov_len);
  }
  data.resize(static_cast<size_t>(n));
  record_write(fd, offset, data.data(), n);
}

void record_sync(int fd) {
  if (is_log(fd)) return;
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  // A directory is named by its path, as its entries are in the other records, and a file by its
  // inode, as its writes are.
  if (S_ISDIR(st.st_mode)) {
    const std::string path = fd_path(fd);
    emit("F 0 1 " + num(static_cast<long long>(path.size())), path);
  } else if (S_ISREG(st.st_mode)) {
    emit("F " + num(static_cast<long long>(st.st_ino)) + " 0 0");
  }
}

// The lengths in the header let a reader split paths that hold spaces or newlines: 'R' with "/d/a"
// and "/d/bc" gives "R 4 5", then "/d/a/d/bc".
void record_two(char op, const std::string& a, const std::string& b) {
  emit(std::string(1, op) + " " + num(static_cast<long long>(a.size())) + " " + num(static_cast<long long>(b.size())),
       a, b);
}

void record_one(char op, const std::string& a) {
  emit(std::string(1, op) + " " + num(static_cast<long long>(a.size())), a);
}

mode_t mode_of(int flags, va_list ap) {
  return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  // Looked up once, at the first call, and kept for later ones.
  static const open_fn f = real<open_fn>("open");
  // Has to come before the real open, which may create the name that this looks for.
  const OpenIntent intent = before_open(AT_FDCWD, path, flags);
  const int fd = f(path, flags, mode);
  after_open(intent, fd, flags);
  return fd;
}

// Programs built for large files call the names ending in 64, which are separate symbols; without
// these wrappers their calls would go unseen.
int open64(const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static const open_fn f = real<open_fn>("open64");
  const OpenIntent intent = before_open(AT_FDCWD, path, flags);
  const int fd = f(path, flags, mode);
  after_open(intent, fd, flags);
  return fd;
}

int openat(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static const openat_fn f = real<openat_fn>("openat");
  const OpenIntent intent = before_open(dirfd, path, flags);
  const int fd = f(dirfd, path, flags, mode);
  after_open(intent, fd, flags);
  return fd;
}

int openat64(int dirfd, const char* path, int flags, ...) {
  va_list ap;
  va_start(ap, flags);
  const mode_t mode = mode_of(flags, ap);
  va_end(ap);
  static const openat_fn f = real<openat_fn>("openat64");
  const OpenIntent intent = before_open(dirfd, path, flags);
  const int fd = f(dirfd, path, flags, mode);
  after_open(intent, fd, flags);
  return fd;
}

// Goes through the open wrapper, which writes the O record, so none is written here.
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return open64(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }

ssize_t write(int fd, const void* buf, size_t count) {
  static const write_fn f = real<write_fn>("write");
  if (is_log(fd)) return f(fd, buf, count);
  // Taken before the write moves the position. For anything but a regular file the offset goes
  // unused, and a pipe has none to ask for.
  const long long offset = regular_inode(fd) != 0 ? write_offset(fd) : 0;
  const ssize_t n = f(fd, buf, count);
  record_write(fd, offset, buf, n);
  return n;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
  static const auto f = real<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
  const ssize_t n = f(fd, buf, count, offset);
  record_write(fd, static_cast<long long>(offset), buf, n);
  return n;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static const auto f = real<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const ssize_t n = f(fd, buf, count, offset);
  record_write(fd, static_cast<long long>(offset), buf, n);
  return n;
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
  static const auto f = real<ssize_t (*)(int, const struct iovec*, int)>("writev");
  // As in write, the start has to be read before the call; record_gathered then rebuilds the bytes
  // as one piece.
  const long long offset = regular_inode(fd) != 0 ? write_offset(fd) : 0;
  const ssize_t n = f(fd, iov, count);
  record_gathered(fd, offset, iov, count, n);
  return n;
}

ssize_t pwritev(int fd, const struct iovec* iov, int count, off_t offset) {
  static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off_t)>("pwritev");
  const ssize_t n = f(fd, iov, count, offset);
  record_gathered(fd, static_cast<long long>(offset), iov, count, n);
  return n;
}

ssize_t pwritev64(int fd, const struct iovec* iov, int count, off64_t offset) {
  static const auto f = real<ssize_t (*)(int, const struct iovec*, int, off64_t)>("pwritev64");
  const ssize_t n = f(fd, iov, count, offset);
  record_gathered(fd, static_cast<long long>(offset), iov, count, n);
  return n;
}

int ftruncate(int fd, off_t size) {
  static const auto f = real<int (*)(int, off_t)>("ftruncate");
  const int rc = f(fd, size);
  const unsigned long long ino = rc == 0 ? regular_inode(fd) : 0;
  // One kind of record serves both directions: the size is the new length, whether the file shrank
  // or grew.
  if (ino != 0) emit("T " + num(static_cast<long long>(ino)) + " " + num(static_cast<long long>(size)));
  return rc;
}

int ftruncate64(int fd, off64_t size) {
  static const auto f = real<int (*)(int, off64_t)>("ftruncate64");
  const int rc = f(fd, size);
  const unsigned long long ino = rc == 0 ? regular_inode(fd) : 0;
  if (ino != 0) emit("T " + num(static_cast<long long>(ino)) + " " + num(static_cast<long long>(size)));
  return rc;
}

int truncate(const char* path, off_t size) {
  static const auto f = real<int (*)(const char*, off_t)>("truncate");
  const int rc = f(path, size);
  struct stat st {};
  // stat follows links as truncate does, so this is the inode of the file that changed, the number
  // its writes are recorded under.
  if (rc == 0 && stat(path, &st) == 0 && S_ISREG(st.st_mode)) {
    emit("T " + num(static_cast<long long>(st.st_ino)) + " " + num(static_cast<long long>(size)));
  }
  return rc;
}

int fallocate(int fd, int mode, off_t offset, off_t len) {
  static const auto f = real<int (*)(int, int, off_t, off_t)>("fallocate");
  const int rc = f(fd, mode, offset, len);
  // With FALLOC_FL_KEEP_SIZE the file's length stays as it was, so no A record is made. Otherwise
  // the record gives the range and not a new size: offset 4096 with length 4096 ends at 8192,
  // which grows a file of 1000 bytes but not one of 10000.
  const unsigned long long ino = rc == 0 && (mode & FALLOC_FL_KEEP_SIZE) == 0 ? regular_inode(fd) : 0;
  if (ino != 0) {
    emit("A " + num(static_cast<long long>(ino)) + " " + num(static_cast<long long>(offset)) + " " +
         num(static_cast<long long>(len)));
  }
  return rc;
}

int fallocate64(int fd, int mode, off64_t offset, off64_t len) {
  // Calls the wrapper above, which makes the single record.
  return fallocate(fd, mode, static_cast<off_t>(offset), static_cast<off_t>(len));
}

int posix_fallocate(int fd, off_t offset, off_t len) {
  static const auto f = real<int (*)(int, off_t, off_t)>("posix_fallocate");
  const int rc = f(fd, offset, len);
  // posix_fallocate returns an error number instead of -1 with errno, but 0 still means success.
  const unsigned long long ino = rc == 0 ? regular_inode(fd) : 0;
  if (ino != 0) {
    emit("A " + num(static_cast<long long>(ino)) + " " + num(static_cast<long long>(offset)) + " " +
         num(static_cast<long long>(len)));
  }
  return rc;
}

int posix_fallocate64(int fd, off64_t offset, off64_t len) {
  return posix_fallocate(fd, static_cast<off_t>(offset), static_cast<off_t>(len));
}

int rename(const char* from, const char* to) {
  static const auto f = real<int (*)(const char*, const char*)>("rename");
  // Both names are resolved before the call, while the tree is still the one the caller's paths
  // refer to.
  const std::string a = absolute(AT_FDCWD, from);
  const std::string b = absolute(AT_FDCWD, to);
  const int rc = f(from, to);
  if (rc == 0) record_two('R', a, b);
  return rc;
}

int renameat(int fromfd, const char* from, int tofd, const char* to) {
  static const auto f = real<int (*)(int, const char*, int, const char*)>("renameat");
  const std::string a = absolute(fromfd, from);
  const std::string b = absolute(tofd, to);
  const int rc = f(fromfd, from, tofd, to);
  if (rc == 0) record_two('R', a, b);
  return rc;
}

int renameat2(int fromfd, const char* from, int tofd, const char* to, unsigned int flags) {
  static const auto f = real<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2");
  const std::string a = absolute(fromfd, from);
  const std::string b = absolute(tofd, to);
  const int rc = f(fromfd, from, tofd, to, flags);
  if (rc == 0) {
    // A swap keeps both names in place, which a plain rename record cannot express, so the X
    // record goes ahead of it.
    if ((flags & RENAME_EXCHANGE) != 0) record_one('X', "renameat2 with RENAME_EXCHANGE");
    record_two('R', a, b);
  }
  return rc;
}

int unlink(const char* path) {
  static const auto f = real<int (*)(const char*)>("unlink");
  const std::string a = absolute(AT_FDCWD, path);
  const int rc = f(path);
  if (rc == 0) record_one('U', a);
  return rc;
}

int unlinkat(int dirfd, const char* path, int flags) {
  static const auto f = real<int (*)(int, const char*, int)>("unlinkat");
  const std::string a = absolute(dirfd, path);
  const int rc = f(dirfd, path, flags);
  // With AT_REMOVEDIR the call acts as rmdir, and is recorded as one.
  if (rc == 0) record_one((flags & AT_REMOVEDIR) != 0 ? 'D' : 'U', a);
  return rc;
}

// Split into the wrappers here because libc's own remove need not pass through them. lstat does
// not follow links, so a link to a directory is unlinked like a file.
int remove(const char* path) {
  struct stat st {};
  if (lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return rmdir(path);
  return unlink(path);
}

int mkdir(const char* path, mode_t mode) {
  static const auto f = real<int (*)(const char*, mode_t)>("mkdir");
  const std::string a = absolute(AT_FDCWD, path);
  const int rc = f(path, mode);
  if (rc == 0) record_one('M', a);
  return rc;
}

int mkdirat(int dirfd, const char* path, mode_t mode) {
  static const auto f = real<int (*)(int, const char*, mode_t)>("mkdirat");
  const std::string a = absolute(dirfd, path);
  const int rc = f(dirfd, path, mode);
  if (rc == 0) record_one('M', a);
  return rc;
}

int rmdir(const char* path) {
  static const auto f = real<int (*)(const char*)>("rmdir");
  const std::string a = absolute(AT_FDCWD, path);
  const int rc = f(path);
  if (rc == 0) record_one('D', a);
  return rc;
}

int link(const char* from, const char* to) {
  static const auto f = real<int (*)(const char*, const char*)>("link");
  const std::string a = absolute(AT_FDCWD, from);
  const std::string b = absolute(AT_FDCWD, to);
  const int rc = f(from, to);
  if (rc == 0) record_two('L', a, b);
  return rc;
}

int linkat(int fromfd, const char* from, int tofd, const char* to, int flags) {
  static const auto f = real<int (*)(int, const char*, int, const char*, int)>("linkat");
  const std::string a = absolute(fromfd, from);
  const std::string b = absolute(tofd, to);
  const int rc = f(fromfd, from, tofd, to, flags);
  if (rc == 0) record_two('L', a, b);
  return rc;
}

int symlink(const char* target, const char* path) {
  static const auto f = real<int (*)(const char*, const char*)>("symlink");
  const std::string b = absolute(AT_FDCWD, path);
  const int rc = f(target, path);
  // The target is recorded as given, not made absolute: a link stores that text, and a relative
  // one is read from the link's own directory.
  if (rc == 0) record_two('S', target, b);
  return rc;
}

int symlinkat(const char* target, int dirfd, const char* path) {
  static const auto f = real<int (*)(const char*, int, const char*)>("symlinkat");
  const std::string b = absolute(dirfd, path);
  const int rc = f(target, dirfd, path);
  if (rc == 0) record_two('S', target, b);
  return rc;
}

int fsync(int fd) {
  static const auto f = real<int (*)(int)>("fsync");
  const int rc = f(fd);
  // Recorded after the call and only on success, since a failed fsync promises nothing about the
  // data.
  if (rc == 0) record_sync(fd);
  return rc;
}

int fdatasync(int fd) {
  static const auto f = real<int (*)(int)>("fdatasync");
  const int rc = f(fd);
  // Gives the same record as fsync, so a replay cannot tell the two apart.
  if (rc == 0) record_sync(fd);
  return rc;
}

int sync_file_range(int fd, off64_t offset, off64_t nbytes, unsigned int flags) {
  static const auto f = real<int (*)(int, off64_t, off64_t, unsigned int)>("sync_file_range");
  const int rc = f(fd, offset, nbytes, flags);
  const unsigned long long ino = rc == 0 ? regular_inode(fd) : 0;
  // Has a letter of its own, so that a replay does not mistake it for a sync of the file.
  if (ino != 0) emit("H " + num(static_cast<long long>(ino)));
  return rc;
}

int syncfs(int fd) {
  static const auto f = real<int (*)(int)>("syncfs");
  const int rc = f(fd);
  // The record does not say which file system was synced, so it reads the same as one from sync.
  if (rc == 0) emit("Y");
  return rc;
}

void sync(void) {
  static const auto f = real<void (*)(void)>("sync");
  f();
  // sync returns nothing that could report a failure, so the record is unconditional.
  emit("Y");
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  static const auto f = real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap");
  void* p = f(addr, length, prot, flags, fd, offset);
  // Stores into a shared writable mapping reach the file without any call to intercept, so the
  // mapping itself is reported. Private mappings do not change the file, and memory without a file
  // behind it is of no interest.
  if (p != MAP_FAILED && fd >= 0 && (prot & PROT_WRITE) != 0 && (flags & MAP_SHARED) != 0 &&
      regular_inode(fd) != 0) {
    record_one('X', "shared writable mapping of " + fd_path(fd));
  }
  return p;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
  return mmap(addr, length, prot, flags, fd, static_cast<off_t>(offset));
}

}  // extern "C"
