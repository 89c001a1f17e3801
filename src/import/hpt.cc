#include "import/hpt.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <vector>

#include "import/fidoconfig.h"
#include "platform/content_hash.h"
#include "platform/failure.h"
#include "platform/little_endian.h"
#include "platform/text.h"
#include "platform/files.h"

namespace kelvaron {

namespace {

constexpr std::size_t kLinkSize = 8 + 6 * 4;  // four 16-bit address parts, six 32-bit counters
constexpr std::size_t kPiece = std::size_t{256} << 10;

// The size of the area record whose first four bytes are at `p`. An empty
// tag is a record too: its area is left out later, with a warning.
std::size_t record_size(const char* p) {
  const std::string_view head(p, 4);
  return 4 + std::size_t{le16_at(head, 2)} + std::size_t{le16_at(head, 0)} * kLinkSize;
}

// Splits the bytes of an hpt file, fed in pieces, into the area records
// after a header of a given size. Keeping, it hands each record whole to its
// caller (one that spans pieces is put together first, and said so), with
// the bytes of the piece that follow it; otherwise it only follows where
// they end.
class RecordSplitter {
 public:
  RecordSplitter(std::size_t header, bool keep) : header_left_(header), keep_(keep) {}

  template <class OnRecord>
  void feed(std::string_view p, OnRecord&& on_record) {
    while (!p.empty() && sound_) {
      if (header_left_ > 0 || skip_ > 0) {
        std::size_t& left = header_left_ > 0 ? header_left_ : skip_;
        const std::size_t n = std::min(left, p.size());
        left -= n;
        p.remove_prefix(n);
      } else if (!carry_.empty()) {
        // A record begun in an earlier piece: its first four bytes, then
        // the rest of it.
        if (carry_.size() < 4) {
          const std::size_t n = std::min(4 - carry_.size(), p.size());
          carry_.append(p.substr(0, n));
          p.remove_prefix(n);
          if (carry_.size() < 4) continue;
        }
        const std::size_t size = record_size(carry_.data());
        if (size == 0) {
          sound_ = false;
        } else if (!keep_) {
          skip_ = size - carry_.size();
          carry_.clear();
        } else {
          const std::size_t n = std::min(size - carry_.size(), p.size());
          carry_.append(p.substr(0, n));
          p.remove_prefix(n);
          if (carry_.size() == size) {
            on_record(std::string_view(carry_), p, false);
            carry_.clear();
          }
        }
      } else if (p.size() < 4) {
        carry_.assign(p);
        p = {};
      } else if (const std::size_t size = record_size(p.data()); size == 0) {
        sound_ = false;
      } else if (p.size() >= size) {
        on_record(p.substr(0, size), p.substr(size), true);
        p.remove_prefix(size);
      } else if (keep_) {
        carry_.assign(p);
        p = {};
      } else {
        skip_ = size - p.size();
        p = {};
      }
    }
  }

  // True when the bytes fed so far end with a whole record (or the header).
  bool whole() const { return sound_ && header_left_ == 0 && skip_ == 0 && carry_.empty(); }

 private:
  std::size_t header_left_;
  bool keep_;
  bool sound_ = true;
  std::size_t skip_ = 0;  // bytes of a record that is not kept, still to come
  std::string carry_;     // the part of a record that came in an earlier piece
};

// Hands an hpt file's bytes to its sink in pieces: called once per pass.
using HptBytes = std::function<void(const PieceSink&)>;

// The rows of the links of an area record; each link's address is looked up
// by its four parts and written only once.
class LinkRows {
 public:
  LinkRows() : slots_(kSlots), texts_(new char[kSlots / 2 * kLongest]) {}

  // Takes the area's links as its rows; they go to `sink` some records at
  // a time, and before the bytes they point into change: at once for a
  // record put together from pieces (`whole_in_piece` false), else at the
  // end of the piece (pass_on). `after` is what follows the record in the
  // piece (the next records, or a part).
  void emit(std::string_view record, std::string_view after, bool whole_in_piece, const RowSink& sink) {
    const std::uint16_t links = le16_at(record, 0);
    const std::string_view tag = record.substr(4, le16_at(record, 2));
    // The links' slots are far apart in the table: those of the next
    // record are asked for now, so that they are there when it comes.
    if (after.size() >= 4) {
      const std::size_t first = 4 + std::size_t{le16_at(after, 2)};
      for (std::size_t at = first; at + 8 <= after.size() && at < first + 8 * kLinkSize; at += kLinkSize) {
        __builtin_prefetch(&slots_[home(key_at(after, at))]);
      }
    }
    for (std::size_t l = 0, at = 4 + tag.size(); l < links; ++l, at += kLinkSize) {
      // in, out, duplicates (then bad and the byte counts, not used)
      std::uint32_t number = RowView::kNoNodeNumber;
      const std::string_view node = address(record, at, number);
      rows_.push_back(RowView{tag, node, le32_at(record, at + 8), le32_at(record, at + 16), le32_at(record, at + 12),
                              number, l == 0});
    }
    if (!whole_in_piece || rows_.size() >= kBatch) pass_on(sink);
  }

  void pass_on(const RowSink& sink) {
    if (!rows_.empty()) sink(rows_);
    rows_.clear();
    spare_.clear();
  }

 private:
  // A hub's links are few beside its rows: an open-addressing table by the
  // four parts, at most half full, whose slot also tells where the address's
  // text stands. Nodes are numbered in the order they first come.
  static constexpr std::size_t kSlots = std::size_t{1} << 16;
  static constexpr std::size_t kLongest = 24;  // "65535:65535/65535.65535"
  static constexpr std::size_t kBatch = 64;     // rows handed over at a time
  static_assert(kSlots / 2 <= RowView::kNodeNumbers);
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t number = RowView::kNoNodeNumber;  // none: a free slot
    std::uint32_t size = 0;
  };

  static std::uint64_t key_at(std::string_view b, std::size_t at) {
    return static_cast<std::uint64_t>(le32_at(b, at)) << 32 | le32_at(b, at + 4);
  }
  static std::size_t home(std::uint64_t key) { return (key * 0x9e3779b97f4a7c15ULL) >> 48; }

  std::string_view address(std::string_view b, std::size_t at, std::uint32_t& number) {
    const std::uint64_t key = key_at(b, at);
    for (std::size_t h = home(key);; h = (h + 1) & (kSlots - 1)) {
      Slot& slot = slots_[h];
      if (slot.number != RowView::kNoNodeNumber) {
        if (slot.key != key) continue;
        number = slot.number;
        return std::string_view(texts_.get() + std::size_t{number} * kLongest, slot.size);
      }
      std::string text = log_address(le16_at(b, at), le16_at(b, at + 2), le16_at(b, at + 4), le16_at(b, at + 6));
      if (2 * (numbered_ + 1) > kSlots) {  // a table full of links: no more kept
        return spare_.emplace_back(std::move(text));
      }
      slot.key = key;
      slot.number = number = numbered_++;
      slot.size = static_cast<std::uint32_t>(text.size());
      return std::string_view(std::copy(text.begin(), text.end(), texts_.get() + std::size_t{number} * kLongest) -
                                  text.size(),
                              text.size());
    }
  }

  std::vector<Slot> slots_;
  std::unique_ptr<char[]> texts_;  // by number, kLongest bytes each
  std::uint32_t numbered_ = 0;
  std::deque<std::string> spare_;  // the rows' addresses the table has no room for
  std::vector<RowView> rows_;
};

// Reads an hpt file through twice: to know it whole (and which of its
// layouts it is in), then to hand its rows to `sink`. With `with_areas`,
// the Reading holds its areas in the file's order.
Reading walk_hpt(const HptBytes& bytes, const std::string& name, bool with_areas, const RowSink& sink,
                 const StartSink& on_start) {
  // "vk", the revision, then the time counting started: a 64-bit time_t
  // aligned at byte 8, or a 32-bit one at byte 4.
  constexpr std::size_t kWideHeader = 24;
  std::string head;
  std::uint64_t size = 0;
  RecordSplitter wide(24, false), narrow(16, false);
  const auto nothing = [](std::string_view, std::string_view, bool) {};
  bytes([&](std::string_view piece) {
    if (head.size() < kWideHeader) head.append(piece.substr(0, kWideHeader - head.size()));
    size += piece.size();
    wide.feed(piece, nothing);
    narrow.feed(piece, nothing);
  });
  if (head.size() < 4 || head.substr(0, 2) != "vk") {
    throw Failure("not an hpt statistics file", name, "it does not begin with \"vk\"");
  }
  if (le16_at(head, 2) != 1) {
    throw Failure("unknown hpt statistics file", name, "revision " + std::to_string(le16_at(head, 2)));
  }
  // The 64-bit layout first: a file that parses in both is taken as it.
  if (!wide.whole() && !narrow.whole()) {
    throw Failure("damaged hpt statistics file", name, "its records do not fill it (truncated or damaged)");
  }
  RecordSplitter records(wide.whole() ? kWideHeader : 16, true);
  LinkRows links;
  Reading r;
  r.start.add(wide.whole() ? std::uint64_t{le32_at(head, 12)} << 32 | le32_at(head, 8) : le32_at(head, 4));
  if (on_start) on_start(r.start);
  std::string tags;
  std::vector<std::size_t> tag_ends;
  std::uint64_t again = 0;
  bytes([&](std::string_view piece) {
    again += piece.size();
    records.feed(piece, [&](std::string_view record, std::string_view after, bool whole_in_piece) {
      if (with_areas) {
        tags.append(record.substr(4, le16_at(record, 2)));
        tag_ends.push_back(tags.size());
      }
      links.emit(record, after, whole_in_piece, sink);
    });
    links.pass_on(sink);
  });
  if (again != size || !records.whole()) {
    throw Failure("damaged hpt statistics file", name, "it changed while it was read");
  }
  if (with_areas) {
    const auto text = std::make_shared<const std::string>(std::move(tags));
    r.sources.push_back(text);
    r.areas.reserve(tag_ends.size());
    for (std::size_t i = 0, from = 0; i < tag_ends.size(); from = tag_ends[i++]) {
      r.areas.push_back(TosserArea{std::string_view(*text).substr(from, tag_ends[i] - from), {}});
    }
  }
  return r;
}

}  // namespace

Reading read_hpt_file(const std::string& path, bool with_areas, const RowSink& sink, const StartSink& on_start) {
  const HptBytes bytes = [&path](const PieceSink& piece) {
    const ReadResult r = read_file_chunked(path, kPiece, piece);
    if (r.status == ReadStatus::missing) throw Failure("cannot read statistics file", path, errno_text(ENOENT), ENOENT);
    if (r.status != ReadStatus::ok) throw Failure("cannot read statistics file", path, r.reason, r.error);
  };
  return walk_hpt(bytes, path, with_areas, sink, on_start);
}

Reading read_hpt_statistics(std::string file, const std::string& name, std::size_t piece) {
  const std::string_view all(file);
  const auto pieces = [all, piece](const PieceSink& sink) {
    for (std::size_t at = 0; at < all.size(); at += std::max<std::size_t>(piece, 1)) sink(all.substr(at, piece));
  };
  // The rows' areas point into the pieces while they are handed over: each
  // is kept in a text of their own, which the Reading keeps.
  std::string names;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // per row: where its area stands in `names`
  std::vector<CounterRow> rows;
  Reading r = walk_hpt(pieces, name, true, [&](std::span<const RowView> some) {
    for (const RowView& v : some) {
      if (v.new_area) names += v.area;
      spans.emplace_back(names.size() - v.area.size(), v.area.size());
      rows.push_back(CounterRow{{}, std::string(v.node), v.msgs, v.dupes, v.sent});
    }
  }, nullptr);
  const auto text = std::make_shared<const std::string>(std::move(names));
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].area = std::string_view(*text).substr(spans[i].first, spans[i].second);
  r.rows = std::move(rows);
  r.sources.push_back(text);
  return r;
}

FidoConfig read_fidoconfig(const std::string& path) {
  FidoConfig out;
  // A hub's fidoconfig is megabytes, mostly EchoArea lines of some fifty
  // bytes: room for its areas first; only their names and groups are kept.
  const auto make_room = [&out](const std::string&, std::uintmax_t size) {
    out.areas.reserve(out.areas.size() + static_cast<std::size_t>(std::min<std::uintmax_t>(size / 32, 1U << 24)));
  };
  FidoConfigFiles read = read_fidoconfig_lines(path, [&out](const FidoConfigLine& line) {
    switch (line.keyword) {
      case FidoConfigKeyword::echo_area:
        out.areas.push_back(TosserArea{out.names->keep(line.name), out.names->keep(line.group)});
        break;
      case FidoConfigKeyword::local_area:
        out.local_areas.emplace_back(line.name);
        break;
      case FidoConfigKeyword::address:
        out.addresses.emplace_back(line.name);
        break;
      case FidoConfigKeyword::bad_area:
      case FidoConfigKeyword::dupe_area:
      case FidoConfigKeyword::netmail_area:
        out.pseudo.insert(ascii_upper(std::string(line.name)));
        break;
      case FidoConfigKeyword::area_defaults:
      case FidoConfigKeyword::aka:
      case FidoConfigKeyword::other:
        break;
    }
  }, make_room);
  out.files = std::move(read.files);
  out.contents = std::move(read.contents);
  return out;
}

namespace {

std::string config_digest(const GroupLetters& groups, const std::vector<std::string>& files,
                          const std::vector<ContentIdentity>& contents, DigestHash hash) {
  ChosenContentHasher h(hash);
  const auto put_text = [&h](std::string_view s) {
    std::string size;
    append_le32(size, static_cast<std::uint32_t>(s.size()));
    h.update(size);
    h.update(s);
  };
  for (const auto& [name, letter] : groups) {
    put_text(name);
    put_text(std::string_view(&letter, 1));
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    put_text(files[i]);
    put_text(std::to_string(contents[i].size) + "-" + std::to_string(contents[i].hash));
  }
  const ContentIdentity id = h.finish();
  char buf[48];
  std::snprintf(buf, sizeof buf, "%zu-%016llx", files.size(), static_cast<unsigned long long>(id.hash));
  return buf;
}

}  // namespace

std::string fidoconfig_digest(const FidoConfig& config, const GroupLetters& groups) {
  return config_digest(groups, config.files, config.contents, DigestHash::xxh3);
}

std::optional<std::string> fidoconfig_digest(const std::vector<std::string>& files, const GroupLetters& groups,
                                             DigestHash hash) {
  std::vector<ContentIdentity> contents;
  for (const std::string& file : files) {
    ChosenContentHasher h(hash);
    if (read_file_chunked(file, kPiece, [&h](std::string_view piece) { h.update(piece); }).status != ReadStatus::ok) {
      return std::nullopt;
    }
    contents.push_back(h.finish());
  }
  return config_digest(groups, files, contents, hash);
}

}  // namespace kelvaron
