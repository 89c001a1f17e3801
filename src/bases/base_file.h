// One file of a message base, open for reading only: its size as opened,
// reads at offsets that must find their bytes inside that size, and the
// tossers' lock on the base (an fcntl lock on the file's first byte).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvaron {

class BaseFile {
 public:
  // Opens a regular file; anything else, or a file that cannot be opened, is
  // a Failure naming it. `kind` names the base's kind in messages ("JAM").
  BaseFile(std::string path, std::string kind);
  BaseFile(const BaseFile&) = delete;
  BaseFile& operator=(const BaseFile&) = delete;
  ~BaseFile();

  const std::string& path() const { return path_; }
  // The size when opened.
  std::uint64_t size() const { return size_; }
  // Takes the size now as the size (once the base's lock is held).
  void refresh_size() { size_ = size_now(); }
  // The size now, and the time of the last change, for knowing whether the
  // file changed meanwhile.
  std::uint64_t size_now() const;
  std::int64_t changed_now() const;

  // `length` bytes at `offset`; a Failure ("damaged <kind> base", naming the
  // file, with `what` in the reason) when they are not all inside the size.
  std::string read(std::uint64_t offset, std::uint64_t length, const std::string& what) const;

  // Takes a shared lock on the first byte, the byte the tossers lock while
  // they change the base; waits up to `wait` while another program holds
  // it, then fails naming the file. Closing the file releases the lock.
  void lock_shared(std::chrono::milliseconds wait) const;

  // A Failure "damaged <kind> base: <file>: <reason>".
  [[noreturn]] void damaged(const std::string& reason) const;

 private:
  std::string path_;
  std::string kind_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// True when `path` names nothing (a missing base).
bool base_file_missing(const std::string& path);

}  // namespace kelvaron
