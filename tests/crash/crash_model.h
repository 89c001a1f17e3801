// Crash states of a recorded run: the node directory as a power loss at any
// point of the run may leave it on a file system that promises no more than
// POSIX (and ext4 or xfs) does.
//
// The model, for a crash after the first k recorded operations:
//  - an operation is durable once a sync after it (and before the crash)
//    covers it: fsync or fdatasync of a file covers that file's data
//    (writes, truncations, growth); fsync of a directory covers the entry
//    changes in it (create, rename, unlink, mkdir, rmdir, link, symlink; a
//    rename between directories needs both); sync and syncfs cover all.
//    sync_file_range promises nothing and covers nothing;
//  - every other operation before the crash may be kept or lost, each on
//    its own, whatever the order it was made in;
//  - the last write to a file that is not durable may reach the disk cut
//    short at any 512-byte boundary of the file.
// A state keeps the durable operations and a chosen subset of the others,
// applied in their recorded order to the directory as it stood before the
// run. The states generated for each crash point are the bounded set
// `CrashStates` describes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelvaron::crash {

enum class OpKind {
  create,     // a new file's entry (the file is empty)
  write,      // bytes at an offset
  truncate,   // the file's size set
  extend,     // the file grown to at least offset + size (fallocate)
  rename,
  unlink,
  mkdir,
  rmdir,
  link,       // a second entry for a file
  symlink,
  sync_file,  // fsync or fdatasync of a file
  sync_dir,   // fsync of a directory
  sync_all,   // sync, syncfs
  hint,       // sync_file_range: nothing promised
};

struct Op {
  OpKind kind = OpKind::write;
  std::uint64_t node = 0;  // the file a data operation or file sync is about
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // write: length; truncate: the size; extend: the length
  std::string path;        // relative to the node directory; a rename's or link's source
  std::string to;          // a rename's or link's new name; a symlink's target text
  std::string data;        // a write's bytes
  bool is_sync() const {
    return kind == OpKind::sync_file || kind == OpKind::sync_dir || kind == OpKind::sync_all ||
           kind == OpKind::hint;
  }
  bool changes_entries() const {
    return kind == OpKind::create || kind == OpKind::rename || kind == OpKind::unlink || kind == OpKind::mkdir ||
           kind == OpKind::rmdir || kind == OpKind::link || kind == OpKind::symlink;
  }
  std::string describe() const;
};

// A directory tree in memory: entries by relative path, files' contents by node.
struct Image {
  enum class Kind { file, directory, symlink };
  struct Entry {
    Kind kind = Kind::file;
    std::uint64_t node = 0;  // of a file
    std::string target;      // of a symlink
  };
  std::map<std::string, Entry> entries;
  std::map<std::uint64_t, std::string> contents;
  // A digest of what the tree shows (names, kinds, contents), to tell states apart.
  std::uint64_t digest() const;
};

// The directory `root` as it stands; files' nodes are their inode numbers.
Image snapshot(const std::string& root);
// Empties `root` and makes it hold exactly `image`.
void materialize(const Image& image, const std::string& root);

// The operations of a recorder's log (see recorder.cc) under `root`, whose
// files stood as `before` shows when the log began. A log that cannot be
// read, or that holds a call the model cannot replay, is a runtime_error.
std::vector<Op> read_log(const std::string& log, const std::string& root, const Image& before);

// One crash state: the crash point, the operations kept, and a write cut short.
struct CrashState {
  std::size_t point = 0;      // operations [0, point) were made
  std::vector<bool> kept;     // per operation before `point`
  std::size_t torn = SIZE_MAX;  // a kept write cut to `torn_length` bytes
  std::size_t torn_length = 0;
  std::string label;          // how it was chosen
};

// Applies the kept operations of `state` to `before`.
Image replay(const Image& before, const std::vector<Op>& ops, const CrashState& state);

struct Bounds {
  std::size_t window = 4;       // all subsets of windows of this many non-durable operations
  std::size_t random = 8;       // random subsets per crash point beyond the windows
  std::uint64_t seed = 1;
  // Recorded syncs the replay treats as not made (a test of the test): true
  // for the sync at `index` of `ops` to be left out.
  std::function<bool(const std::vector<Op>& ops, std::size_t index)> ignore_sync = nullptr;
};

// The states of every crash point, told apart by what the directory shows
// (a state the same as one before it is left out): for each point, every
// operation made; only the durable ones; all subsets of each window of
// `window` consecutive non-durable operations (those before the window kept,
// those after it lost); `random` random subsets; and the last non-durable
// write to each file cut at each 512-byte boundary.
std::vector<CrashState> crash_states(const Image& before, const std::vector<Op>& ops, const Bounds& bounds);

// Which operations before `point` are durable at a crash there.
std::vector<bool> durable_at(const std::vector<Op>& ops, std::size_t point, const Bounds& bounds);

}  // namespace kelvaron::crash
