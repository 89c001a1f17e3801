// The directories a thread read bases from last, kept open: the next base's
// files there are looked up by their last name alone, not by the whole path
// again. Each thread that reads bases has its own.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

namespace kelvaron {

class BaseFolder {
 public:
  BaseFolder() = default;
  BaseFolder(const BaseFolder&) = delete;
  BaseFolder& operator=(const BaseFolder&) = delete;
  ~BaseFolder();

  // The directory to look `path` up in (AT_FDCWD when the path has no
  // directory part or its directory cannot be opened) and the name to look
  // up there (inside `path`, which must outlive it).
  std::pair<int, const char*> place(const std::string& path);

 private:
  struct Open {
    std::string dir;  // with its last '/'
    int fd = -1;
  };
  // A *.MSG base's own folder and the folder it is in come by turns.
  static constexpr std::size_t kKept = 2;
  Open kept_[kKept];
  std::size_t last_used_ = 0;
};

}  // namespace kelvaron
