// One file of a message base, open for reading only: its size as opened,
// reads at offsets that must find their bytes inside that size, and the
// tossers' lock on the base (an fcntl lock on the file's first byte).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

class BaseFolder;

// What shows a file changed: its size and modification time (ns since the
// epoch).
struct FileShape {
  std::uint64_t size = 0;
  std::int64_t changed = 0;
  bool operator==(const FileShape&) const = default;
};

class BaseFile {
 public:
  // Opens a regular file (looked up in `folder`'s open directory, when
  // given); anything else, or a file that cannot be opened, is a Failure
  // naming it. `kind` names the base's kind in messages ("JAM").
  BaseFile(std::string path, std::string kind, BaseFolder* folder = nullptr);
  // The same, `name` looked up in the open directory `directory` (`path`
  // names the file in messages).
  BaseFile(int directory, const char* name, std::string path, std::string kind);
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;
  ~BaseFile();

  const std::string& path() const { return path_; }
  // The size when opened.
  std::uint64_t size() const { return size_; }
  // Takes the size now as the size (once the base's lock is held).
  void refresh_size() { size_ = size_now(); }
  // The same, returning change_stamp as well: one question to the system.
  std::uint64_t refresh();
  // Whether its size or modification time differ from when it was opened.
  bool changed_since_opened() const;
  // The size now, and the time of the last change, for knowing whether the
  // file changed meanwhile.
  std::uint64_t size_now() const;
  std::int64_t changed_now() const;
  // change_stamp of the open file.
  std::uint64_t change_stamp() const;
  // The size and modification time when opened.
  FileShape shape_as_opened() const { return {size_, opened_changed_}; }

  // `length` bytes at `offset`; a Failure ("damaged <kind> base", naming the
  // file, with `what` in the reason) when they are not all inside the size.
  std::string read(std::uint64_t offset, std::uint64_t length, const std::string& what) const;
  // The same, `what` being "<what> <number>", made only when it is said (a
  // base's every message is read this way).
  std::string read(std::uint64_t offset, std::uint64_t length, std::string_view what, std::uint64_t number) const;
  // The same as a view: into what was read ahead where the bytes lie there,
  // else into `spare`, which they are read into. Valid until the next
  // read_ahead or the next use of `spare`.
  std::string_view read_view(std::uint64_t offset, std::uint64_t length, std::string_view what, std::uint64_t number,
                             std::string& spare) const;

  // The same, read from the file even where it was read ahead (to see
  // whether it changed since).
  std::string read_again(std::uint64_t offset, std::uint64_t length, const std::string& what) const;

  // Reads the whole file ahead when it is no longer than `most` bytes: its
  // reads then cost no system call. False, with nothing read ahead, when it
  // is longer or was cut short since it was opened; a read that fails is a
  // Failure.
  bool read_whole_ahead(std::uint64_t most) const;

  // Unless `offset` is inside what was read ahead already, reads up to
  // 256 KiB from there at once: the reads inside that piece then cost no
  // system call (a base's new messages lie one after the other).
  void read_ahead(std::uint64_t offset) const;

  // Takes a shared lock on the first byte, the byte the tossers lock while
  // they change the base; waits up to `wait` while another program holds
  // it, then fails naming the file. Closing the file releases the lock.
  void lock_shared(std::chrono::milliseconds wait) const;

  // A Failure "damaged <kind> base: <file>: <reason>".
  [[noreturn]] void damaged(const std::string& reason) const;

 private:
  void open_at(int directory, const char* name);
  std::string read_named(std::uint64_t offset, std::uint64_t length, const std::function<std::string()>& what) const;
  // `length` bytes at `offset` from the file; nothing when it ends before.
  std::optional<std::string> read_from_file(std::uint64_t offset, std::uint64_t length) const;

  std::string path_;
  std::string kind_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::int64_t opened_changed_ = 0;  // modification time when opened, in ns
  // What read_ahead read: a cache, so it may change in a const file.
  mutable std::string ahead_;
  mutable std::uint64_t ahead_at_ = 0;
};

// The shape of `name` in the open directory `directory` now (links
// followed); nothing when it cannot be asked.
std::optional<FileShape> shape_in(int directory, const char* name);

// True when `path` names nothing (a missing base); looked up in `folder`
// when given.
bool base_file_missing(const std::string& path, BaseFolder* folder = nullptr);
// The same for `name` in the open directory `directory`.
bool base_file_missing_in(int directory, const char* name);

// A digest of what the file system changes with every change of a file or
// folder: device, inode, size, modification and change times. 0 when it
// cannot be had, or when the file changed in the last 2 seconds: a change
// within the same tick of the file system's clock could leave it as it was.
std::uint64_t change_stamp_of(const std::string& path, BaseFolder* folder = nullptr);
// The same, and nothing when `path` names nothing that can be asked (no file,
// a link to none, a directory on the way that is not there).
std::optional<std::uint64_t> change_stamp_if_there(const std::string& path, BaseFolder* folder = nullptr);

}  // namespace kelvaron
