// A new file that appears whole under a name no other file has: written to a
// temporary of its own in the target directory and synced, then given its
// name without replacing anything (for files that other programs pick up as
// soon as they see them, such as the tossers' inbound packets).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace kelvaron {

class NewFile {
 public:
  // Writes `bytes` to a temporary in `directory` (a name no tosser takes,
  // made exclusively) and syncs it. A Failure naming the directory when it
  // cannot; nothing is left then.
  NewFile(const std::string& directory, std::string_view bytes);
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  // Removes the temporary unless it was published.
  ~NewFile();

  // Gives the file the first name `candidate(0)`, `candidate(1)`... that no
  // file of the directory has (never replacing one), syncs the directory and
  // returns the path. A Failure when none of `tries` names is free or the
  // rename or sync fails.
  std::string publish(const std::function<std::string(unsigned attempt)>& candidate, unsigned tries);

 private:
  std::string directory_;
  std::string temporary_;
  bool published_ = false;
};

}  // namespace kelvaron
