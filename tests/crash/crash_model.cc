/*
 * Works out which states a crash could leave a directory in, from a recorded run of file
 * operations. The directory is first taken as an Image, whose inode numbers let the recorder's log
 * be parsed into a list of Ops. From both come the distinct crash states, each saying which
 * operations survived; replaying one gives an Image that can be written out to disk. Names map to
 * nodes and nodes to bytes, so hard links share contents. An operation is durable once a sync that
 * covers it lies before the crash; the others may be lost. The same Image and Ops must be used
 * throughout.
 */
#include "crash/crash_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace kelvaron::crash {

namespace fs = std::filesystem;

namespace {

// Opened as binary, for both file contents and the log. An empty file gives an empty string,
// although the insertion then sets the stream's fail bit.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// "a/b" gives "a" and a plain "a" gives "", the same name that read_log gives the root directory.
// That is how a sync of the root is matched to the entries directly in it.
std::string parent_of(const std::string& rel) {
  const std::size_t slash = rel.rfind('/');
  return slash == std::string::npos ? "" : rel.substr(0, slash);
}

// The FNV-1a step on each byte, with h carried on from call to call. With the lengths mixed in,
// "ab" then "c" hashes differently from "a" then "bc".
void fnv(std::uint64_t& h, std::string_view bytes) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  // The length too, so that fields cannot run into each other.
  for (std::size_t n = bytes.size(), i = 0; i < 8; ++i, n >>= 8) {
    h ^= n & 0xffU;
    h *= 0x100000001b3ULL;
  }
}

// Reads the records of a recorder's log one by one.
class LogReader {
 public:
  explicit LogReader(std::string bytes) : bytes_(std::move(bytes)) {}
  bool done() const { return at_ >= bytes_.size(); }
  // The next header's fields; the op letter first.
  std::vector<std::string> header() {
    // A header is one line of fields separated by blanks; its payloads follow the newline
    // directly. The caller must take every payload in order before it asks for the next header, or
    // payload bytes would be read as one.
    const std::size_t end = bytes_.find('\n', at_);
    if (end == std::string::npos) throw std::runtime_error("recorder log: a record without its end");
    std::istringstream in(bytes_.substr(at_, end - at_));
    at_ = end + 1;
    std::vector<std::string> fields;
    for (std::string f; in >> f;) fields.push_back(f);
    if (fields.empty()) throw std::runtime_error("recorder log: an empty record");
    return fields;
  }
  std::string take(const std::string& length) {
    const std::size_t n = std::stoull(length);
    // Compared by subtraction because at_ + n could overflow on a damaged length. at_ is never
    // beyond the size, so the difference cannot wrap.
    if (bytes_.size() - at_ < n) throw std::runtime_error("recorder log: a record cut short");
    std::string out = bytes_.substr(at_, n);
    at_ += n;
    return out;
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// For each operation, the first sync after it that makes it durable; the
// number of operations when none does.
std::vector<std::size_t> covering_syncs(const std::vector<Op>& ops, const Bounds& bounds) {
  const std::size_t n = ops.size();
  std::vector<std::size_t> cover(n, n);
  // A sync that bounds.ignore_sync picks out is treated as if it made nothing durable.
  const auto counts = [&](std::size_t j) { return !bounds.ignore_sync || !bounds.ignore_sync(ops, j); };
  const auto first = [&](std::size_t i, const std::function<bool(const Op&)>& covers) {
    for (std::size_t j = i + 1; j < n; ++j) {
      // A sync of everything covers whatever came before it, so it ends each search, whatever the
      // predicate looks for.
      if (ops[j].kind == OpKind::sync_all && counts(j)) return j;
      if (covers(ops[j]) && counts(j)) return j;
    }
    return n;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const Op& op = ops[i];
    // Syncs keep the value n here, so callers have to test is_sync() before they look at cover.
    if (op.is_sync()) continue;
    if (!op.changes_entries()) {
      // Changed contents need an fsync of the same node. Only sync_file matches, so a hint makes
      // nothing durable.
      cover[i] = first(i, [&op](const Op& s) { return s.kind == OpKind::sync_file && s.node == op.node; });
      continue;
    }
    // A changed name needs an fsync of the directory that holds it, and a link changes the
    // directory of its new name. A rename between two directories needs both, hence the maximum:
    // with a synced at 1 and b at 4, the rename is durable from 4 on.
    std::set<std::string> dirs = {parent_of(op.kind == OpKind::link ? op.to : op.path)};
    if (op.kind == OpKind::rename) dirs.insert(parent_of(op.to));
    std::size_t latest = 0;
    for (const std::string& d : dirs) {
      latest = std::max(latest, first(i, [&d](const Op& s) { return s.kind == OpKind::sync_dir && s.path == d; }));
    }
    const std::size_t all = first(i, [](const Op&) { return false; });
    cover[i] = std::min(latest, all);
  }
  return cover;
}

// Applies one operation to the image. Operations before it may have been lost, so a name it needs
// can be absent. length is used by writes only and may be shorter than the data, for a torn write.
void apply(Image& img, const Op& op, std::size_t length) {
  switch (op.kind) {
    case OpKind::create:
      img.entries[op.path] = Image::Entry{Image::Kind::file, op.node, {}};
      img.contents[op.node].clear();
      break;
    case OpKind::write: {
      std::string& c = img.contents[op.node];
      const std::size_t end = static_cast<std::size_t>(op.offset) + length;
      // A write beyond the end leaves a gap of zeros: 4 bytes at offset 16 of a 10-byte file make
      // it 20 bytes long, with bytes 10 to 15 zero.
      if (c.size() < end) c.resize(end, '\0');
      c.replace(static_cast<std::size_t>(op.offset), length, op.data, 0, length);
      break;
    }
    case OpKind::truncate:
      img.contents[op.node].resize(static_cast<std::size_t>(op.size), '\0');
      break;
    case OpKind::extend: {
      std::string& c = img.contents[op.node];
      // Only ever grows the file; a range inside it changes nothing.
      c.resize(std::max(c.size(), static_cast<std::size_t>(op.offset + op.size)), '\0');
      break;
    }
    case OpKind::rename: {
      if (!img.entries.count(op.path) || op.path == op.to) break;
      // A directory moves with everything below it.
      std::vector<std::pair<std::string, Image::Entry>> moved;
      // The entries are taken out first and put back after the loop, since inserting while
      // iterating could meet a moved entry again. The "/" in the test keeps a rename of "a" from
      // also moving "ab".
      for (auto it = img.entries.begin(); it != img.entries.end();) {
        if (it->first == op.path || it->first.rfind(op.path + "/", 0) == 0) {
          moved.emplace_back(op.to + it->first.substr(op.path.size()), it->second);
          it = img.entries.erase(it);
        } else {
          ++it;
        }
      }
      for (auto& [name, entry] : moved) img.entries[name] = entry;
      break;
    }
    case OpKind::unlink:
      // Only the name goes. The contents stay, because another link may share the node or a write
      // through an open descriptor may follow.
      img.entries.erase(op.path);
      break;
    case OpKind::rmdir:
      // Takes out what lies below as well: the rmdir may have survived while an unlink before it
      // was lost. Entries left there would make materialize create the directory again.
      for (auto it = img.entries.begin(); it != img.entries.end();) {
        it = it->first == op.path || it->first.rfind(op.path + "/", 0) == 0 ? img.entries.erase(it) : std::next(it);
      }
      break;
    case OpKind::mkdir:
      img.entries[op.path] = Image::Entry{Image::Kind::directory, 0, {}};
      break;
    case OpKind::link:
      // The new name gets the same node, so later writes show under both names.
      if (img.entries.count(op.path)) img.entries[op.to] = img.entries[op.path];
      break;
    case OpKind::symlink:
      img.entries[op.path] = Image::Entry{Image::Kind::symlink, 0, op.to};
      break;
    default:
      break;
  }
}

}  // namespace

std::string Op::describe() const {
  switch (kind) {
    case OpKind::create: return "create " + path;
    case OpKind::write:
      return "write node " + std::to_string(node) + " [" + std::to_string(offset) + ", +" + std::to_string(size) + ")";
    case OpKind::truncate: return "truncate node " + std::to_string(node) + " to " + std::to_string(size);
    case OpKind::extend: return "extend node " + std::to_string(node);
    case OpKind::rename: return "rename " + path + " -> " + to;
    case OpKind::unlink: return "unlink " + path;
    case OpKind::mkdir: return "mkdir " + path;
    case OpKind::rmdir: return "rmdir " + path;
    case OpKind::link: return "link " + path + " -> " + to;
    case OpKind::symlink: return "symlink " + path;
    case OpKind::sync_file: return "fsync node " + std::to_string(node);
    case OpKind::sync_dir: return "fsync directory '" + path + "'";
    case OpKind::sync_all: return "sync";
    case OpKind::hint: return "sync_file_range node " + std::to_string(node);
  }
  return "?";
}

// Covers names, kinds, contents and link targets but not node numbers, so images that differ only
// in their numbering count as equal. A file whose node has no contents counts as empty.
std::uint64_t Image::digest() const {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const auto& [name, e] : entries) {
    fnv(h, name);
    fnv(h, std::string(1, static_cast<char>('0' + static_cast<int>(e.kind))));
    if (e.kind == Kind::file) {
      const auto it = contents.find(e.node);
      fnv(h, it == contents.end() ? std::string_view() : std::string_view(it->second));
    } else {
      fnv(h, e.target);
    }
  }
  return h;
}

Image snapshot(const std::string& root) {
  Image img;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // Lexically: a link is an entry of its own, not the file it names.
    const std::string rel = entry.path().lexically_relative(root).string();
    struct stat st {};
    // lstat, so that a symbolic link is recorded as a link and not as what it points to. Entries
    // that are not directories, links or regular files are left out.
    if (::lstat(entry.path().c_str(), &st) != 0) throw std::runtime_error("cannot stat " + entry.path().string());
    if (S_ISDIR(st.st_mode)) {
      img.entries[rel] = Image::Entry{Image::Kind::directory, 0, {}};
    } else if (S_ISLNK(st.st_mode)) {
      img.entries[rel] = Image::Entry{Image::Kind::symlink, 0, fs::read_symlink(entry.path()).string()};
    } else if (S_ISREG(st.st_mode)) {
      // The inode number serves as the node: names linked to one file share it, and read_log finds
      // the file by it in the log.
      const auto node = static_cast<std::uint64_t>(st.st_ino);
      img.entries[rel] = Image::Entry{Image::Kind::file, node, {}};
      img.contents[node] = read_whole(entry.path().string());
    }
  }
  return img;
}

void materialize(const Image& image, const std::string& root) {
  // Empties root first, so it must exist and hold nothing worth keeping.
  for (const auto& entry : fs::directory_iterator(root)) fs::remove_all(entry.path());
  for (const auto& [rel, e] : image.entries) {
    const fs::path p = fs::path(root) / rel;
    // The image may hold a file whose directory's mkdir was lost, so parents are created whether
    // or not they have an entry.
    fs::create_directories(p.parent_path());
    if (e.kind == Image::Kind::directory) {
      fs::create_directories(p);
    } else if (e.kind == Image::Kind::symlink) {
      fs::create_symlink(e.target, p);
    } else {
      const auto it = image.contents.find(e.node);
      const std::string& bytes = it == image.contents.end() ? std::string() : it->second;
      std::ofstream out(p, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out) throw std::runtime_error("cannot write " + p.string());
    }
  }
}

std::vector<Op> read_log(const std::string& log, const std::string& root_path, const Image& before) {
  // Resolved once, because the paths of the log are compared with it as plain text.
  const std::string root = fs::weakly_canonical(root_path).string();
  // Paths under the node directory, relative to it ("" is the directory itself).
  const auto relative = [&root](const std::string& abs) -> std::optional<std::string> {
    if (abs == root) return std::string();
    if (abs.rfind(root + "/", 0) == 0) return abs.substr(root.size() + 1);
    return std::nullopt;
  };
  // What each inode number names at each point of the run: a file of the
  // directory before it, or one it created (an inode number may be reused).
  std::map<std::uint64_t, std::uint64_t> live;
  for (const auto& [name, e] : before.entries) {
    if (e.kind == Image::Kind::file) live[e.node] = e.node;
  }
  // Created files get numbers from 2^48 up, to keep them apart from the snapshot's inode numbers.
  // If inode 77 is created, removed and created again, its two files become two nodes and their
  // contents do not mix.
  std::uint64_t next_node = std::uint64_t{1} << 48;
  const auto node_of = [&live](const std::string& ino) -> std::optional<std::uint64_t> {
    const auto it = live.find(std::stoull(ino));
    // An inode not known here belongs to no file of the directory, and the callers pass over its
    // record.
    if (it == live.end()) return std::nullopt;
    return it->second;
  };

  std::vector<Op> ops;
  LogReader in(read_whole(log));
  while (!in.done()) {
    const std::vector<std::string> f = in.header();
    const char kind = f[0][0];
    const auto need = [&f](std::size_t n) {
      if (f.size() != n) throw std::runtime_error("recorder log: a damaged " + f[0] + " record");
    };
    Op op;
    bool keep = true;
    if (kind == 'O') {
      need(5);
      // Payloads are taken before any decision to pass over a record, since the next header begins
      // right after them.
      const std::string path = in.take(f[4]);
      const auto rel = relative(path);
      if (f[2] == "1") {
        if (!rel) continue;
        live[std::stoull(f[1])] = next_node;
        op.kind = OpKind::create;
        op.node = next_node++;
        op.path = *rel;
      } else {
        // An open that did not create the file is replayed as a truncation to zero length.
        const auto node = node_of(f[1]);
        if (!node) continue;
        op.kind = OpKind::truncate;
        op.node = *node;
        op.size = 0;
      }
    } else if (kind == 'W' || kind == 'T' || kind == 'A') {
      need(kind == 'T' ? 3 : 4);
      const std::string data = kind == 'W' ? in.take(f[3]) : std::string();
      const auto node = node_of(f[1]);
      if (!node) continue;
      op.node = *node;
      if (kind == 'W') {
        op.kind = OpKind::write;
        op.offset = std::stoull(f[2]);
        op.size = data.size();
        op.data = data;
      } else if (kind == 'T') {
        op.kind = OpKind::truncate;
        op.size = std::stoull(f[2]);
      } else {
        op.kind = OpKind::extend;
        op.offset = std::stoull(f[2]);
        op.size = std::stoull(f[3]);
      }
    } else if (kind == 'R' || kind == 'L' || kind == 'S') {
      need(3);
      const std::string a = in.take(f[1]);
      const std::string b = in.take(f[2]);
      if (kind == 'S') {
        // For a symlink the first string is the target, kept as written, and the second is the
        // link's own path.
        const auto rel = relative(b);
        if (!rel) continue;
        op.kind = OpKind::symlink;
        op.path = *rel;
        op.to = a;
      } else {
        const auto ra = relative(a);
        const auto rb = relative(b);
        if (!ra && !rb) continue;
        // A move across the border of the directory would need contents or names that the image
        // does not hold, so it ends the parse.
        if (!ra || !rb) throw std::runtime_error("recorder log: a file moved into or out of " + root + ": " + a);
        op.kind = kind == 'R' ? OpKind::rename : OpKind::link;
        op.path = *ra;
        op.to = *rb;
      }
    } else if (kind == 'U' || kind == 'M' || kind == 'D') {
      need(2);
      const auto rel = relative(in.take(f[1]));
      if (!rel) continue;
      op.kind = kind == 'U' ? OpKind::unlink : kind == 'M' ? OpKind::mkdir : OpKind::rmdir;
      op.path = *rel;
    } else if (kind == 'F') {
      need(4);
      const std::string path = in.take(f[3]);
      if (f[2] == "1") {
        const auto rel = relative(path);
        if (!rel) continue;
        op.kind = OpKind::sync_dir;
        op.path = *rel;
      } else {
        const auto node = node_of(f[1]);
        if (!node) continue;
        op.kind = OpKind::sync_file;
        op.node = *node;
      }
    } else if (kind == 'H') {
      need(2);
      const auto node = node_of(f[1]);
      if (!node) continue;
      op.kind = OpKind::hint;
      op.node = *node;
    } else if (kind == 'Y') {
      op.kind = OpKind::sync_all;
    } else if (kind == 'X') {
      need(2);
      const std::string what = in.take(f[1]);
      // Only what happens to the node directory matters.
      if (what.find(root + "/") != std::string::npos || what.find(" of ") == std::string::npos) {
        throw std::runtime_error("recorder log: a call the replay cannot model: " + what);
      }
      keep = false;
    } else {
      throw std::runtime_error("recorder log: an unknown record " + f[0]);
    }
    if (keep) ops.push_back(std::move(op));
  }
  return ops;
}

Image replay(const Image& before, const std::vector<Op>& ops, const CrashState& state) {
  Image img = before;
  for (std::size_t i = 0; i < state.point; ++i) {
    // kept must have an element for each operation before point. Lost operations are passed over
    // and the later ones still applied, in the order of the log.
    if (!state.kept[i] || ops[i].is_sync()) continue;
    // torn is SIZE_MAX when no write is cut, which no index equals.
    apply(img, ops[i], i == state.torn ? state.torn_length : static_cast<std::size_t>(ops[i].size));
  }
  return img;
}

std::vector<bool> durable_at(const std::vector<Op>& ops, std::size_t point, const Bounds& bounds) {
  const std::vector<std::size_t> cover = covering_syncs(ops, bounds);
  std::vector<bool> durable(point);
  // A crash at point comes after operations 0 to point - 1. With a write at 0 and its fsync at 1,
  // the write may be lost at point 1 and is durable at point 2.
  for (std::size_t i = 0; i < point; ++i) durable[i] = ops[i].is_sync() || cover[i] < point;
  return durable;
}

std::vector<CrashState> crash_states(const Image& before, const std::vector<Op>& ops, const Bounds& bounds) {
  const std::vector<std::size_t> cover = covering_syncs(ops, bounds);
  std::vector<CrashState> states;
  std::unordered_set<std::uint64_t> seen;
  const auto add = [&](CrashState s) {
    // Keeps a state only if its image is new, so the first label that leads to an image is the one
    // reported.
    if (seen.insert(replay(before, ops, s).digest()).second) states.push_back(std::move(s));
  };
  for (std::size_t point = 0; point <= ops.size(); ++point) {
    // A crash right after a sync can leave no state that one right before
    // it could not: the sync only makes more of it durable.
    if (point > 0 && ops[point - 1].is_sync()) continue;
    std::vector<bool> base(point);
    std::vector<std::size_t> open;  // the operations that may be lost
    for (std::size_t i = 0; i < point; ++i) {
      base[i] = ops[i].is_sync() || cover[i] < point;
      if (!base[i]) open.push_back(i);
    }
    const std::string at = "crash after " + std::to_string(point) + " of " + std::to_string(ops.size());
    CrashState all{point, std::vector<bool>(point, true), SIZE_MAX, 0, at + ", all kept"};
    add(all);
    add(CrashState{point, base, SIZE_MAX, 0, at + ", only the durable kept"});
    // Tries all subsets of one window at a time, with the open operations before it kept and those
    // after it lost. With 5 open and a window of 2, the windows hold 2, 2 and 1 operations and
    // give 4 + 4 + 2 = 10 subsets. The window must be at least 1, or the loop would not advance,
    // and below 64 for the shift.
    for (std::size_t start = 0; start < open.size(); start += bounds.window) {
      const std::size_t width = std::min(bounds.window, open.size() - start);
      for (std::uint64_t mask = 0; mask < (std::uint64_t{1} << width); ++mask) {
        CrashState s{point, base, SIZE_MAX, 0, at + ", window at " + std::to_string(start) + " subset " +
                                                   std::to_string(mask)};
        for (std::size_t k = 0; k < start; ++k) s.kept[open[k]] = true;
        for (std::size_t k = 0; k < width; ++k) s.kept[open[start + k]] = ((mask >> k) & 1U) != 0;
        add(std::move(s));
      }
    }
    // Seeded from the bounds and the point, so a run can be repeated exactly. Random subsets are
    // drawn only when the open operations exceed one window; otherwise the loop above has tried
    // every subset.
    std::mt19937_64 rng(bounds.seed * 1000003 + point);
    for (std::size_t r = 0; r < bounds.random && open.size() > bounds.window; ++r) {
      CrashState s{point, base, SIZE_MAX, 0, at + ", random subset " + std::to_string(r)};
      for (const std::size_t i : open) s.kept[i] = (rng() & 1U) != 0;
      add(std::move(s));
    }
    // The last write to each file that may be lost, cut at each 512-byte boundary.
    std::map<std::uint64_t, std::size_t> last_write;
    for (const std::size_t i : open) {
      // open is in ascending order, so the last assignment for a node leaves its latest write.
      if (ops[i].kind == OpKind::write) last_write[ops[i].node] = i;
    }
    for (const auto& [node, i] : last_write) {
      const Op& w = ops[i];
      // Starts at the first boundary above the write's offset, so a cut never leaves zero bytes,
      // which would be the same as losing the write. For 1000 bytes at offset 700 the cuts are at
      // 1024 and 1536, leaving 324 and 836 bytes.
      for (std::uint64_t cut = (w.offset / 512 + 1) * 512; cut < w.offset + w.size; cut += 512) {
        CrashState s = all;
        s.torn = i;
        s.torn_length = static_cast<std::size_t>(cut - w.offset);
        s.label = at + ", all kept, write " + std::to_string(i) + " cut to " + std::to_string(s.torn_length);
        add(std::move(s));
      }
    }
  }
  return states;
}

}  // namespace kelvaron::crash
