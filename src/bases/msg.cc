#include "bases/msg.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "bases/base_fields.h"
#include "bases/base_file.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {

namespace {

constexpr std::uint64_t kHeader = 190;

// Offsets in the header.
constexpr std::size_t kFrom = 0;
constexpr std::size_t kTo = 36;
constexpr std::size_t kSubject = 72;
constexpr std::size_t kDateText = 144;
constexpr std::size_t kDestinationNode = 166;
constexpr std::size_t kOriginNode = 168;
constexpr std::size_t kOriginNet = 172;
constexpr std::size_t kDestinationNet = 174;
constexpr std::size_t kDateWritten = 176;
constexpr std::size_t kDateArrived = 180;

// N of a file named "N.msg" (any case of the extension; N without leading
// zeros, 1 or more); nothing for any other name.
std::optional<std::uint32_t> message_number(std::string_view name) {
  if (name.size() < 5 || name.size() > 14) return std::nullopt;
  const std::string_view ext = name.substr(name.size() - 4);
  if (ext[0] != '.' || (ext[1] | 0x20) != 'm' || (ext[2] | 0x20) != 's' || (ext[3] | 0x20) != 'g') return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - 4);
  if (digits[0] == '0') return std::nullopt;
  std::uint64_t n = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (n > 0xffffffffu) return std::nullopt;
  return static_cast<std::uint32_t>(n);
}

struct MessageFile {
  std::uint32_t number;
  std::string name;
  bool operator==(const MessageFile&) const = default;
};

// A folder open for listing: listed once to read, and once more from its
// start to see what changed meanwhile; its message files are opened in it.
class OpenFolder {
 public:
  explicit OpenFolder(const std::string& dir) : dir_(dir), d_(::opendir(dir.c_str())) {
    if (d_ == nullptr) {
      const int err = errno;
      throw Failure("cannot read *.MSG base", dir, err == ENOTDIR ? "not a folder" : errno_text(err));
    }
  }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() { ::closedir(d_); }

  // The message files, by number; each listing after the first begins at
  // the folder's start again and sees it as it is now.
  std::vector<MessageFile> list() {
    if (listed_) ::rewinddir(d_);
    listed_ = true;
    std::vector<MessageFile> files;
    errno = 0;
    while (const dirent* e = ::readdir(d_)) {
      if (const auto n = message_number(e->d_name)) files.push_back({*n, e->d_name});
      errno = 0;
    }
    if (errno != 0) throw Failure("cannot read *.MSG base", dir_, errno_text(errno));
    std::sort(files.begin(), files.end(), [](const MessageFile& a, const MessageFile& b) {
      return a.number != b.number ? a.number < b.number : a.name < b.name;
    });
    for (std::size_t i = 1; i < files.size(); ++i) {
      if (files[i].number == files[i - 1].number) {
        throw Failure("damaged *.MSG base", dir_,
                      "message " + std::to_string(files[i].number) + " has two files, " + files[i - 1].name + " and " +
                          files[i].name);
      }
    }
    return files;
  }

  int fd() const { return ::dirfd(d_); }
  const std::string& path() const { return dir_; }

 private:
  const std::string& dir_;
  DIR* d_;
  bool listed_ = false;
};

// A DOS stamp of the Opus layout; the year 1980 is no date but the zones and
// points that the FTS-0001 layout keeps in the same bytes.
std::optional<BaseTime> opus_stamp(std::string_view h, std::size_t at) {
  std::optional<BaseTime> t = dos_time(le16_at(h, at), le16_at(h, at + 2));
  if (t && t->year == 1980) return std::nullopt;
  return t;
}

std::string net_node(std::uint16_t net, std::uint16_t node) {
  if (net == 0 && node == 0) return {};
  return std::to_string(net) + "/" + std::to_string(node);
}

std::uint64_t digest_of(std::string_view h, DigestHash hash = DigestHash::xxh3) {
  // Names, subject, date text and stamps: not the attributes and reply
  // links, which a tosser or reader may still change.
  return Digest(hash)
      .add(up_to_nul(h.substr(kFrom, 36)))
      .add(up_to_nul(h.substr(kTo, 36)))
      .add(up_to_nul(h.substr(kSubject, 72)))
      .add(up_to_nul(h.substr(kDateText, 20)))
      .add(h.substr(kDateWritten, 8))
      .value();
}

// A tosser that takes no lock may still be writing a message file that
// looked whole while it was read: a file changed less than this long ago is
// asked again once it is this old, and the base read again if it changed.
constexpr std::chrono::milliseconds kSettle{100};
constexpr std::int64_t kSettleNs = std::chrono::nanoseconds(kSettle).count();

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A message file as read: its bytes and its shape when opened.
struct ReadFile {
  std::string bytes;
  FileShape shape;
};

// The file of a message in `folder`, read whole while it does not change;
// nothing when it changed or went away meanwhile.
std::optional<ReadFile> read_message_file(const OpenFolder& folder, const std::string& name, std::uint64_t most) {
  std::optional<BaseFile> file;
  try {
    file.emplace(folder.fd(), name.c_str(), folder.path() + "/" + name, "*.MSG");
  } catch (const Failure& f) {
    // Gone since the listing, though another may have taken its name since
    // (a renumbering moves the next one down): the folder changed meanwhile.
    if (f.error() == ENOENT || base_file_missing_in(folder.fd(), name.c_str())) return std::nullopt;
    throw;
  }
  if (file->size() < kHeader) {
    // A file the tosser has only just made may not hold its header yet.
    if (file->shape_as_opened().changed > now_ns() - kSettleNs) return std::nullopt;
    file->damaged("it is shorter than its 190-byte header");
  }
  if (file->size() - kHeader > kMostMessageBytes) file->damaged("its text is too long to be a message's");
  std::string bytes = file->read(0, std::min(file->size(), most), "the message");
  if (file->changed_since_opened()) return std::nullopt;
  return ReadFile{std::move(bytes), file->shape_as_opened()};
}

struct FreshFile {
  const std::string* name;
  FileShape shape;
};

// Whether the files of `folder` changed lately are as they were read, once
// the newest of them has settled.
bool settled(const OpenFolder& folder, const std::vector<FreshFile>& fresh, std::int64_t newest) {
  if (fresh.empty()) return true;
  const std::int64_t now = now_ns();
  // A time ahead of the clock waits the whole while, never longer.
  const std::int64_t wait = std::clamp<std::int64_t>(newest + kSettleNs - now, 0, kSettleNs);
  std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
  for (const FreshFile& f : fresh) {
    if (shape_in(folder.fd(), f.name->c_str()) != f.shape) return false;
  }
  return true;
}

// `file_stamp` is the folder's, taken before it is listed.
std::optional<BaseBatch> read_once(const std::string& dir, const std::optional<BasePosition>& after,
                                   const ReadOptions& options, std::uint64_t file_stamp) {
  OpenFolder folder(dir);
  const std::vector<MessageFile> files = folder.list();
  BaseBatch batch;
  batch.position.kind = BaseKind::msg;
  std::size_t start = 0;
  if (after && after->next_number != 0) {
    const std::uint64_t last = after->next_number - 1;
    const auto it = std::lower_bound(files.begin(), files.end(), last,
                                     [](const MessageFile& f, std::uint64_t n) { return f.number < n; });
    bool fits = false;
    std::uint64_t digest = 0;
    if (it != files.end() && it->number == last) {
      const std::optional<ReadFile> h = read_message_file(folder, it->name, kHeader);
      if (!h) return std::nullopt;
      fits = digest_of(h->bytes, after->digests) == after->last_digest;
      digest = after->digests == DigestHash::xxh3 ? after->last_digest : digest_of(h->bytes);
    }
    if (fits) {
      // A position of the earlier hash takes the digest of the current one.
      batch.position = *after;
      batch.position.last_digest = digest;
      batch.position.digests = DigestHash::xxh3;
      start = static_cast<std::size_t>(it - files.begin()) + 1;
    } else {
      batch.restarted = true;
    }
  }
  const std::int64_t recent = now_ns() - kSettleNs;
  std::vector<FreshFile> fresh;
  std::int64_t newest = 0;
  std::size_t i = start;
  for (; i < files.size(); ++i) {
    if (options.batch_limit != 0 && batch.messages.size() == options.batch_limit) {
      batch.more = true;
      break;
    }
    const std::optional<ReadFile> read = read_message_file(folder, files[i].name, UINT64_MAX);
    if (!read) return std::nullopt;
    if (read->shape.changed >= recent) {
      newest = std::max(newest, read->shape.changed);
      fresh.push_back({&files[i].name, read->shape});
    }
    const std::string& file = read->bytes;
    const std::string_view h = std::string_view(file).substr(0, kHeader);
    BaseMessage m;
    m.number = files[i].number;
    m.from = up_to_nul(h.substr(kFrom, 36));
    m.to = up_to_nul(h.substr(kTo, 36));
    m.subject = up_to_nul(h.substr(kSubject, 72));
    m.origin_address = net_node(le16_at(h, kOriginNet), le16_at(h, kOriginNode));
    m.destination_address = net_node(le16_at(h, kDestinationNet), le16_at(h, kDestinationNode));
    // The date text keeps the seconds that the DOS stamp rounds.
    m.written = fts_date(h.substr(kDateText, 20));
    if (!m.written) m.written = opus_stamp(h, kDateWritten);
    m.arrived = opus_stamp(h, kDateArrived);
    split_body(up_to_nul(std::string_view(file).substr(kHeader)), m.kludges, m.text);
    batch.messages.push_back(std::move(m));
    batch.position.next_number = std::uint64_t{files[i].number} + 1;
    batch.position.last_digest = digest_of(h);
  }
  // The folder as it was up to the last file read: none gone, none come in
  // between (files numbered above it are for the next read).
  batch.position.file_stamp = batch.more ? 0 : file_stamp;
  if (!settled(folder, fresh, newest)) return std::nullopt;
  const std::vector<MessageFile> now = folder.list();
  const auto covered = files.begin() + static_cast<std::ptrdiff_t>(i);
  if (now.size() < i || !std::equal(files.begin(), covered, now.begin())) return std::nullopt;
  return batch;
}

}  // namespace

BaseBatch read_msg_base(const std::string& path, const std::optional<BasePosition>& after, const ReadOptions& options) {
  const std::optional<std::uint64_t> stamp = change_stamp_if_there(path, options.folder);
  if (after && after->file_stamp != 0 && stamp == after->file_stamp) {
    BaseBatch unchanged;
    unchanged.position = *after;
    return unchanged;
  }
  if (!stamp && base_file_missing(path, options.folder)) {
    BaseBatch none;
    none.missing = true;
    none.position.kind = BaseKind::msg;
    none.restarted = after && after->next_number != 0;
    return none;
  }
  // The first try's folder stamp is the one just taken; a try after a
  // change takes its own.
  bool first = true;
  return read_unchanged(path, BaseKind::msg, [&] {
    const std::uint64_t file_stamp = first ? stamp.value_or(0) : change_stamp_of(path, options.folder);
    first = false;
    return read_once(path, after, options, file_stamp);
  });
}

}  // namespace kelvaron
