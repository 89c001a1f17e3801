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
  for (const Open& o : kept_) {
    if (o.fd >= 0 && o.dir == dir) return {o.fd, path.c_str() + slash + 1};
  }
  Open& o = kept_[next_];
  next_ = (next_ + 1) % kKept;
  if (o.fd >= 0) ::close(o.fd);
  o.dir = dir;
  o.fd = ::open(o.dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (o.fd < 0) return {AT_FDCWD, path.c_str()};
  return {o.fd, path.c_str() + slash + 1};
}

}  // namespace kelvaron
