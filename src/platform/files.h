// File primitives over POSIX: whole-file reads, removal, and the single
// atomic-replace path through which every file holding data is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvaron {

enum class ReadStatus { ok, missing, unreadable };

struct ReadResult {
  ReadStatus status = ReadStatus::missing;
  std::string bytes;   // the content when ok
  std::string reason;  // why, when unreadable
};

// Reads a regular file whole, as bytes. A missing file is `missing`; a file
// that exists but cannot be opened or read (or is not a regular file) is
// `unreadable`.
ReadResult read_file(const std::string& path);

// Reads a file whole; a missing or unreadable file is a Failure naming `what`.
std::string read_file_or_fail(const std::string& path, const std::string& what);

bool path_exists(const std::string& path);

// True when this process may write the existing file `path`; otherwise
// false with the reason.
bool writable(const std::string& path, std::string& reason);

// Removes a file; a missing file is not an error. Other errors are Failures.
void remove_file(const std::string& path);

// Writes `bytes` to a new temporary file beside `target`, flushes and fsyncs
// it, and returns the temporary's path. Nothing visible changes yet.
std::string write_temporary(const std::string& target, std::string_view bytes);

// The name of the temporary file that write_temporary uses for `target`.
std::string temporary_name(const std::string& target);

// Renames a file over another (atomic on POSIX file systems).
void rename_file(const std::string& from, const std::string& to);

// Fsyncs the directory that holds `path`, so renames and removals in it are
// durable.
void sync_directory_of(const std::string& path);

// Replaces `target` by `bytes` atomically: temporary file in the same
// directory, fsync, rename, fsync of the directory. A reader sees the old or
// the new content, never a part.
void atomic_replace(const std::string& target, std::string_view bytes);

}  // namespace kelvaron
