#include "reports/groups.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/failure.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/parallel.h"
#include "reports/group_table.h"

namespace kelvaron {

namespace {

std::string_view without_trailing_spaces(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

char letter_of_mask(std::uint32_t mask) {
  if (mask == 0) return '?';
  return static_cast<char>(65 + (std::bit_width(mask) - 1));
}

namespace {

// The entry of area record n, whose first kAreaMaskOffset + 4 bytes are at `rec`.
void add_area_record(GroupTable& groups, const char* rec) {
  std::string_view name(rec, kAreaNameBytes);
  if (const std::size_t nul = name.find('\0'); nul != std::string_view::npos) name = name.substr(0, nul);
  name = without_trailing_spaces(name);
  const char letter = letter_of_mask(le32_at(std::string_view(rec, kAreaMaskOffset + 4), kAreaMaskOffset));
  groups.add(name, letter);
}

// Record n counts when its name and its mask lie within the file.
constexpr std::size_t kNeeded = kAreaMaskOffset + 4;

// A missing or unreadable area file ends the run.
void fail_unless_read(const ReadResult& r, const std::string& path) {
  if (r.status != ReadStatus::ok) {
    if (r.status == ReadStatus::missing) throw Failure("cannot read area file", path, errno_text(ENOENT), ENOENT);
    throw Failure("cannot read area file", path, r.reason, r.error);
  }
}

}  // namespace

void load_group_table(GroupTable& groups, std::string_view bytes) {
  groups.clear();
  if (bytes.size() < kAreaFileHeader + kNeeded) return;
  const std::size_t count = (bytes.size() - kAreaFileHeader - kNeeded) / kAreaRecordSize + 1;
  groups.reserve(count);
  for (std::size_t n = 0; n < count; ++n) {
    add_area_record(groups, bytes.data() + kAreaFileHeader + kAreaRecordSize * n);
  }
}

namespace {

// From this many records on, the area file is read in parts on several
// threads (a hub's file takes a hundred megabytes), each part of whole
// records into a table of its own, the tables then joined in file order.
constexpr std::size_t kPartsFrom = 16384;
constexpr std::size_t kMaxParts = 4;
constexpr std::size_t kRecordsPerPiece = 256;

// The area file, open for reading, with its size; a Failure naming it when
// it cannot be opened or looked at.
class OpenFile {
 public:
  explicit OpenFile(const std::string& path) {
    ReadResult r;
    fd_ = open_for_reading(path, r);
    if (fd_ < 0) fail_unless_read(r, path);
    struct stat st {};
    if (::fstat(fd_, &st) != 0) {
      const int err = errno;
      ::close(fd_);
      throw Failure("cannot read area file", path, errno_text(err), err);
    }
    size_ = static_cast<std::uint64_t>(st.st_size);
  }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  ~OpenFile() { ::close(fd_); }
  int get() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

// The table of an area file of `count` records, read from `fd` in `parts`.
void load_in_parts(GroupTable& groups, int fd, const std::string& path, std::uint64_t size, std::size_t count,
                   std::size_t parts) {
  std::vector<GroupTable> tables(parts);
  // Whether each part read all its records: a file cut while it is read
  // gives only what comes before the first part that came up short, as one
  // reading from the start would, never a table with a gap.
  std::vector<char> whole(parts, 0);
  run_together(parts, [&](std::size_t p) {
    const std::size_t first = count * p / parts;
    const std::size_t end = count * (p + 1) / parts;
    GroupTable& table = tables[p];
    table.reserve(end - first);
    const std::uint64_t from = kAreaFileHeader + std::uint64_t{kAreaRecordSize} * first;
    const std::uint64_t to = std::min<std::uint64_t>(size, kAreaFileHeader + std::uint64_t{kAreaRecordSize} * end);
    std::size_t n = first;
    int error = 0;
    // Pieces of whole records (the file's last one may be cut after the
    // bytes wanted); a piece cut short by a file that shrank meanwhile ends
    // the part.
    const bool read = read_range_chunked(fd, from, to - from, kRecordsPerPiece * kAreaRecordSize,
                                         [&](std::string_view piece) {
                                           for (std::size_t at = 0; at + kNeeded <= piece.size() && n < end;
                                                at += kAreaRecordSize, ++n) {
                                             add_area_record(table, piece.data() + at);
                                           }
                                         },
                                         error);
    if (!read) throw Failure("cannot read area file", path, errno_text(error), error);
    whole[p] = n == end;
  });
  std::size_t kept = 0;
  while (kept < parts && whole[kept]) ++kept;
  if (kept < parts) ++kept;  // the short part's records, which precede the cut
  std::size_t bytes = 0;
  for (std::size_t p = 0; p < kept; ++p) bytes += tables[p].bytes();
  groups.reserve_bytes(bytes);
  for (std::size_t p = 0; p < kept; ++p) {
    groups.append(tables[p]);
    tables[p] = GroupTable();  // its memory goes as soon as it is copied
  }
}

}  // namespace

void load_area_groups(GroupTable& groups, const std::string& path) {
  groups.clear();
  const std::size_t parts = std::min(kMaxParts, thread_count());
  if (parts > 1) {
    const OpenFile file(path);
    const std::uint64_t size = file.size();
    const std::size_t count = size < kAreaFileHeader + kNeeded
                                  ? 0
                                  : static_cast<std::size_t>((size - kAreaFileHeader - kNeeded) / kAreaRecordSize + 1);
    if (count >= kPartsFrom) {
      load_in_parts(groups, file.get(), path, size, count, parts);
      return;
    }
  }
  // The area file of a hub is large and only 235 bytes of each 1024-byte
  // record are wanted: read it in pieces and keep only the bytes from the
  // next record's start on.
  std::error_code size_error;
  const std::uintmax_t size = std::filesystem::file_size(path, size_error);
  if (!size_error && size >= kAreaFileHeader + kNeeded) {
    groups.reserve(static_cast<std::size_t>((size - kAreaFileHeader - kNeeded) / kAreaRecordSize + 1));
  }
  std::string carry;                      // the start of a record cut by a piece's end
  std::uint64_t piece_at = 0;             // file offset of the current piece
  std::uint64_t next = kAreaFileHeader;   // offset of the next record
  const ReadResult r = read_file_chunked(path, 256 * kAreaRecordSize, [&](std::string_view piece) {
    const std::uint64_t end = piece_at + piece.size();
    if (!carry.empty()) {
      const std::size_t take = std::min(kNeeded - carry.size(), piece.size());
      carry.append(piece.substr(0, take));
      if (carry.size() == kNeeded) {
        add_area_record(groups, carry.data());
        carry.clear();
        next += kAreaRecordSize;
      }
    }
    if (carry.empty()) {
      for (; next + kNeeded <= end; next += kAreaRecordSize) {
        if (next >= piece_at) add_area_record(groups, piece.data() + (next - piece_at));
      }
      if (next >= piece_at && next < end) carry.assign(piece.substr(static_cast<std::size_t>(next - piece_at)));
    }
    piece_at = end;
  });
  fail_unless_read(r, path);
}

void check_area_file(const std::string& path) {
  // Read through, every byte: a file that fails part of the way ends the
  // run as one that cannot be opened does. A hub's file in parts at once.
  const std::size_t parts = std::min(kMaxParts, thread_count());
  if (parts > 1) {
    const OpenFile file(path);
    const std::uint64_t size = file.size();
    if (size >= std::uint64_t{kPartsFrom} * kAreaRecordSize) {
      run_together(parts, [&](std::size_t p) {
        const std::uint64_t from = size * p / parts;
        int error = 0;
        if (!read_range_chunked(file.get(), from, size * (p + 1) / parts - from, kRecordsPerPiece * kAreaRecordSize,
                                [](std::string_view) {}, error)) {
          throw Failure("cannot read area file", path, errno_text(error), error);
        }
      });
      return;
    }
  }
  fail_unless_read(read_file_chunked(path, 256 * kAreaRecordSize, [](std::string_view) {}), path);
}

std::vector<char> area_group_letters(const GroupTable& groups, const AreaStatsFile& areas) {
  return groups.find_all(areas.size(),
                         [&areas](std::size_t i) { return without_trailing_spaces(areas.key(i)); });
}

char group_letter(const GroupTable& groups, std::string_view name) {
  return groups.find(without_trailing_spaces(name)).value_or('?');
}

bool Exclusions::node_left_out(std::string_view address) const {
  const std::size_t colon = address.find(':');
  if (colon == std::string_view::npos) return false;
  return text_.find(address.substr(0, colon + 1)) != std::string::npos;
}

}  // namespace kelvaron
