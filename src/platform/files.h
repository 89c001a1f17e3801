// File primitives over POSIX: whole-file reads, removal, and the single
// atomic-replace path through which every file holding data is written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/parallel.h"

namespace kelvaron {

enum class ReadStatus { ok, missing, unreadable };

struct ReadResult {
  ReadStatus status = ReadStatus::missing;
  std::string bytes;   // the content when ok
  std::string reason;  // why, when unreadable
  int error = 0;       // the errno behind it; 0 for a file that is not a regular one
};

// Reads a regular file whole, as bytes. A missing file is `missing`; a file
// that exists but cannot be opened or read (or is not a regular file) is
// `unreadable`.
ReadResult read_file(const std::string& path);

// Opens a regular file for reading and returns its descriptor, which the
// caller closes; -1 with `result` telling why (`missing` or `unreadable`).
int open_for_reading(const std::string& path, ReadResult& result);

// Reads a regular file in pieces of `chunk` bytes (only the last one may be
// shorter) and hands each to `sink`, so a large file needs no buffer of its
// size. Statuses as read_file; `bytes` stays empty.
ReadResult read_file_chunked(const std::string& path, std::size_t chunk,
                             const std::function<void(std::string_view)>& sink);

// The same, each piece read straight into memory of the caller's: `place(n)`
// gives room for the next piece's n bytes, and `used(k)` then says how many
// of them the file filled (k < n only for the last piece).
ReadResult read_file_into(const std::string& path, std::size_t chunk, const std::function<char*(std::size_t)>& place,
                          const std::function<void(std::size_t)>& used);

// The last references to files a commit replaces or deletes. The system
// frees a file's cached pages and blocks when its last reference goes, which
// for a hub's statistics file or log takes milliseconds; a file held here
// before its rename or deletion has them freed when it is let go, on another
// thread, beside the commit's next steps. Nothing on disk changes by it.
// The destructor waits until every file is let go (those still held are let
// go there, on the calling thread).
class LastReferences {
 public:
  LastReferences() = default;
  LastReferences(const LastReferences&) = delete;
  LastReferences& operator=(const LastReferences&) = delete;
  ~LastReferences();
  // Opens `path` for reading when it is a regular file; nothing otherwise.
  void hold(const std::string& path);
  // Closes the file held last, on another thread (or, with one thread
  // allowed, when the holder ends).
  void let_go();

 private:
  std::vector<int> held_;
  std::vector<std::unique_ptr<Background>> closing_;
};

// Reads `length` bytes of the open file `fd` from `offset` on (fewer when
// the file ends first) in pieces of `chunk` bytes, handing each to `sink`.
// By positioned reads: several threads may read one descriptor at once.
// False, with the errno in `error`, when a read fails.
bool read_range_chunked(int fd, std::uint64_t offset, std::uint64_t length, std::size_t chunk,
                        const std::function<void(std::string_view)>& sink, int& error);

// Looks at `path` without opening it (a descriptor closed would drop the
// locks another part of the process holds on the file): true when it names,
// through its links, a regular file this process may read; otherwise false
// with `result` telling why, as open_for_reading would.
bool readable_regular_file(const std::string& path, ReadResult& result);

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

// Receives the pieces of a content, in order.
using PieceSink = std::function<void(std::string_view)>;

// As write_temporary, for a content that `produce` hands to its sink in
// pieces (so a large content needs no buffer of its size).
std::string write_temporary_pieces(const std::string& target,
                                   const std::function<void(const PieceSink&)>& produce);

// True when the regular file `path` holds exactly the bytes that `produce`
// hands to its sink; false when it holds others or cannot be read.
bool file_holds(const std::string& path, const std::function<void(const PieceSink&)>& produce);

// A content for write_temporaries: `produce` hands it to its sink in pieces.
struct TemporaryContent {
  std::string target;
  std::function<void(const PieceSink&)> produce;
  // Give the new file the owner, group and mode of the file it replaces;
  // false for a file that counts as new.
  bool keep_attributes = true;
};

// As write_temporary_pieces for several contents at once: every target is
// checked first (check_regular_or_absent, "cannot write"), then all are
// written, each on a thread of its own, then all are fsynced in order, so the
// disk writes them out together. Returns the temporaries' paths in order. On
// a failure none of them is left, and the failure told is the first in the
// contents' order (with one thread allowed, they are written in turn).
// `while_on_the_way` runs after the writes, while the disk takes them and
// before the fsyncs wait for it: work that overlaps with the disk's.
std::vector<std::string> write_temporaries(const std::vector<TemporaryContent>& contents,
                                           const std::function<void()>& while_on_the_way = nullptr);

// The name of the temporary file that write_temporary uses for `target`.
std::string temporary_name(const std::string& target);
// The name that earlier versions gave it, where it differs (a name near the
// file-name limit): a journal they left may point to it.
std::optional<std::string> earlier_temporary_name(const std::string& target);

// Renames a file over another (atomic on POSIX file systems).
void rename_file(const std::string& from, const std::string& to);

// Fsyncs the directory that holds `path`, so renames and removals in it are
// durable.
void sync_directory_of(const std::string& path);

// The file that `path` names once its symbolic links are followed: the file
// that replacing `path` replaces (a link stays a link). A path that is no
// link, or names nothing, is returned as it is.
std::string resolve_links(const std::string& path);

// Fails, with `what`, `path` and the reason, unless the file `path` names
// once its links are followed is a regular file or absent. Every file that
// a program creates or replaces passes this check before anything of it is
// written (write_temporaries makes it for every target), so that no device,
// FIFO or directory is ever replaced.
void check_regular_or_absent(const std::string& path, const std::string& what);

// Fails, with `what` and the reason, unless the file `path` names (through
// its links) is a regular file or absent, in a directory this process may
// change: the checks that make a replacement or a deletion of it succeed.
void check_replaceable(const std::string& path, const std::string& what);

// Replaces `target` by `bytes` atomically: temporary file in the same
// directory, fsync, rename, fsync of the directory. A reader sees the old or
// the new content, never a part. A target that is a symbolic link stays one:
// the file it points to is replaced.
void atomic_replace(const std::string& target, std::string_view bytes);
// The same for a content that `produce` hands to its sink in pieces.
void atomic_replace_pieces(const std::string& target, const std::function<void(const PieceSink&)>& produce);

}  // namespace kelvaron
