/*
 * Turns a path into an open directory and a last name for the *at calls, owning up to two
 * descriptors that callers must not close and that a later miss in place may close.
 */
#include "bases/base_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

namespace kelvaron {

BaseFolder::~BaseFolder() {
  for (const Open& o : kept_) {
    if (o.fd >= 0) ::close(o.fd);
  }
}

std::pair<int, const char*> BaseFolder::place(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return {AT_FDCWD, path.c_str()};
  const std::string_view dir = std::string_view(path).substr(0, slash + 1);
  for (std::size_t i = 0; i < kKept; ++i) {
    if (kept_[i].fd >= 0 && kept_[i].dir == dir) {
      last_used_ = i;
      return {kept_[i].fd, path.c_str() + slash + 1};
    }
  }
  // The one used longest ago makes room.
  last_used_ = (last_used_ + 1) % kKept;
  Open& o = kept_[last_used_];
  if (o.fd >= 0) ::close(o.fd);
  o.dir = dir;
  o.fd = ::open(o.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The slot keeps a negative fd, so it never matches and a later call tries again.
  if (o.fd < 0) return {AT_FDCWD, path.c_str()};
  return {o.fd, path.c_str() + slash + 1};
}

}  // namespace kelvaron
