#include "bases/jam.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "bases/base_fields.h"
#include "bases/base_file.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {

namespace {

constexpr std::uint64_t kBaseHeader = 1024;
constexpr std::uint64_t kMessageHeader = 76;
constexpr std::uint64_t kIndexEntry = 8;
constexpr std::uint64_t kWholeHeaderFile = 64 << 10;  // read in one piece up to this size
constexpr std::string_view kSignature{"JAM\0", 4};
constexpr std::uint32_t kNoHeader = 0xffffffffu;  // an index entry of a message no longer there
constexpr std::uint32_t kDeleted = 0x80000000u;

// Offsets in the base header and in a message header.
constexpr std::size_t kActiveMsgs = 12;
constexpr std::size_t kBaseMsgNum = 20;
constexpr std::size_t kSubfieldLen = 8;
constexpr std::size_t kDateWritten = 36;
constexpr std::size_t kDateProcessed = 44;
constexpr std::size_t kMessageNumber = 48;
constexpr std::size_t kAttribute = 52;
constexpr std::size_t kTextOffset = 60;
constexpr std::size_t kTextLength = 64;

// Subfield ids.
enum : std::uint16_t {
  kOriginAddress = 0,
  kDestinationAddress = 1,
  kSenderName = 2,
  kReceiverName = 3,
  kMsgId = 4,
  kReplyId = 5,
  kSubject = 6,
  kPid = 7,
  kFtsKludge = 2000,
  kSeenBy = 2001,
  kPath = 2002,
  kFlags = 2003,
  kTzUtc = 2004,
};

struct Files {
  std::string header, text, index;
};

Files files_of(const std::string& path, BaseFolder* folder) {
  Files lower{path + ".jhr", path + ".jdt", path + ".jdx"};
  Files upper{path + ".JHR", path + ".JDT", path + ".JDX"};
  if (base_file_missing(lower.header, folder) && !base_file_missing(upper.header, folder)) return upper;
  return lower;
}

// A subfield's bytes: as stored, without NULs a writer may have ended it with.
std::string_view subfield_text(std::string_view data) {
  while (!data.empty() && data.back() == '\0') data.remove_suffix(1);
  return data;
}

// A kludge of a subfield: its name, then its text, made in one piece.
void add_kludge(BaseMessage& m, std::string_view name, std::string_view data) {
  std::string& k = m.kludges.emplace_back();
  k.reserve(name.size() + data.size());
  k.append(name).append(data);
}

// The message whose header is at `at`, which must be message `number`;
// without `with_text` only its header is read. `digest` gets what identifies
// it, by `hash`.
BaseMessage read_message(const BaseFile& headers, const BaseFile& texts, std::uint64_t at, std::uint64_t number,
                         bool with_text, std::uint64_t& digest, DigestHash hash = DigestHash::xxh3) {
  // Said only in a failure.
  const auto name = [number] { return "message " + std::to_string(number); };
  // The piece read from here holds the messages added after it as well.
  headers.read_ahead(at);
  std::string header_bytes;
  std::string subfield_bytes;
  const std::string_view h = headers.read_view(at, kMessageHeader, "the header of message", number, header_bytes);
  if (h.substr(0, 4) != kSignature) {
    headers.damaged("the index points to offset " + std::to_string(at) + " for " + name() +
                    ", where no message header begins");
  }
  if (le32_at(h, kMessageNumber) != number) {
    headers.damaged("the index points to the header of message " + std::to_string(le32_at(h, kMessageNumber)) +
                    " for " + name());
  }
  const std::uint32_t subfield_length = le32_at(h, kSubfieldLen);
  if (subfield_length > kMostMessageBytes) headers.damaged("the subfields of " + name() + " are too long");
  const std::string_view sf =
      headers.read_view(at + kMessageHeader, subfield_length, "the subfields of message", number, subfield_bytes);
  BaseMessage m;
  m.number = number;
  m.kludges.reserve(8);
  for (std::size_t p = 0; p < sf.size();) {
    if (sf.size() - p < 8) headers.damaged("a subfield of " + name() + " is cut short");
    const std::uint16_t id = le16_at(sf, p);
    const std::uint16_t high = le16_at(sf, p + 2);
    const std::uint32_t length = le32_at(sf, p + 4);
    p += 8;
    if (length > sf.size() - p) headers.damaged("a subfield of " + name() + " runs past its subfields");
    const std::string_view data = subfield_text(sf.substr(p, length));
    p += length;
    if (high != 0) continue;
    switch (id) {
      case kOriginAddress: m.origin_address = data; break;
      case kDestinationAddress: m.destination_address = data; break;
      case kSenderName: m.from = data; break;
      case kReceiverName: m.to = data; break;
      case kSubject: m.subject = data; break;
      case kMsgId: add_kludge(m, "MSGID: ", data); break;
      case kReplyId: add_kludge(m, "REPLY: ", data); break;
      case kPid: add_kludge(m, "PID: ", data); break;
      case kFtsKludge: m.kludges.emplace_back(data); break;
      case kSeenBy: add_kludge(m, "SEEN-BY: ", data); break;
      case kPath: add_kludge(m, "PATH: ", data); break;
      case kFlags: add_kludge(m, "FLAGS ", data); break;
      case kTzUtc: add_kludge(m, "TZUTC: ", data); break;
      default: break;  // attachments, trace and the like: no kludge of an echo message
    }
  }
  const std::uint32_t written = le32_at(h, kDateWritten);
  const std::uint32_t processed = le32_at(h, kDateProcessed);
  const std::uint32_t text_length = le32_at(h, kTextLength);
  m.written = unix_time(written);
  m.arrived = unix_time(processed);
  m.deleted = (le32_at(h, kAttribute) & kDeleted) != 0;
  digest = Digest(hash).add(le32_at(h, kMessageNumber)).add(written).add(processed).add(text_length).add(m.from).value();
  if (with_text) {
    if (text_length > kMostMessageBytes) texts.damaged("the text of " + name() + " is too long");
    texts.read_ahead(le32_at(h, kTextOffset));
    const std::string body = texts.read(le32_at(h, kTextOffset), text_length, "the text of message", number);
    split_body(up_to_nul(body), m.kludges, m.text);
  }
  return m;
}

std::optional<BaseBatch> read_once(const Files& paths, const std::optional<BasePosition>& after,
                                   const ReadOptions& options) {
  // The lock first; then the files in the order opposite to a writer's
  // (text, header, index), so that what the index holds is inside the rest.
  BaseFile headers(paths.header, "JAM", options.folder);
  headers.lock_shared(options.lock_wait);
  const BaseFile index(paths.index, "JAM", options.folder);
  const std::uint64_t file_stamp = headers.refresh();
  const BaseFile texts(paths.text, "JAM", options.folder);
  std::string base;
  const auto changed = [&] {
    return headers.size_now() != headers.size() || index.size_now() != index.size() ||
           texts.size_now() != texts.size() || headers.read_again(0, kBaseHeader, "the base header") != base;
  };
  BaseBatch batch;
  try {
    if (headers.size() < kBaseHeader) headers.damaged("it is shorter than its 1024-byte base header");
    // A small header file (most of a hub's) is read in one piece: the base
    // header with the headers after it.
    headers.read_whole_ahead(kWholeHeaderFile);
    base = headers.read(0, kBaseHeader, "the base header");
    if (std::string_view(base).substr(0, 4) != kSignature) headers.damaged("it does not begin with the JAM signature");
    if (index.size() % kIndexEntry != 0) index.damaged("its size is not a whole number of 8-byte entries");
    const std::uint64_t count = index.size() / kIndexEntry;
    if (le32_at(base, kActiveMsgs) > count) {
      headers.damaged("it counts " + std::to_string(le32_at(base, kActiveMsgs)) + " active messages, its index " +
                      std::to_string(count));
    }
    // ModCounter, BaseMsgNum and the rest: any change to the header shows.
    const std::uint64_t stamp = Digest().add(base).value();
    const std::uint64_t first = le32_at(base, kBaseMsgNum);
    const std::uint64_t size = headers.size() + texts.size() + index.size();

    // The index is read in pieces of entries, not one read per message.
    constexpr std::uint64_t kPiece = 4096;
    std::string piece;
    std::uint64_t piece_start = 0;
    const auto entry_offset = [&](std::uint64_t i) {
      if (piece.empty() || i < piece_start || i >= piece_start + piece.size() / kIndexEntry) {
        piece_start = i;
        const std::uint64_t n = std::min(kPiece, count - i);
        piece = index.read(i * kIndexEntry, n * kIndexEntry, "entry " + std::to_string(i));
      }
      return le32_at(piece, static_cast<std::size_t>((i - piece_start) * kIndexEntry + 4));
    };
    std::uint64_t start = 0;
    batch.position.kind = BaseKind::jam;
    // A position of the earlier hash is checked by its last message, which
    // gives it the digests of the current one.
    if (after && after->digests == DigestHash::xxh3 && after->base_size != 0 && after->base_stamp == stamp &&
        after->base_size == size) {
      batch.position = *after;  // nothing added, nothing changed
      batch.position.file_stamp = file_stamp;
      start = count;
    } else if (after && after->next_number != 0) {
      const std::uint64_t last = after->next_number - 1;
      bool fits = false;
      std::uint64_t digest = 0;
      if (last >= first && last - first < count) {
        const std::uint32_t at = entry_offset(last - first);
        if (at != kNoHeader) {
          read_message(headers, texts, at, last, false, digest, after->digests);
          fits = digest == after->last_digest;
          if (fits && after->digests != DigestHash::xxh3) read_message(headers, texts, at, last, false, digest);
        }
      }
      if (fits) {
        batch.position.next_number = after->next_number;
        batch.position.last_digest = digest;
        start = last - first + 1;
      } else {
        batch.restarted = true;
      }
    }
    for (std::uint64_t i = start; i < count; ++i) {
      if (options.batch_limit != 0 && batch.messages.size() == options.batch_limit) {
        batch.more = true;
        break;
      }
      const std::uint32_t at = entry_offset(i);
      if (at == kNoHeader) continue;
      std::uint64_t digest = 0;
      batch.messages.push_back(read_message(headers, texts, at, first + i, true, digest));
      batch.position.next_number = first + i + 1;
      batch.position.last_digest = digest;
    }
    batch.position.base_stamp = batch.more ? 0 : stamp;
    batch.position.base_size = batch.more ? 0 : size;
    batch.position.file_stamp = batch.more ? 0 : file_stamp;
  } catch (const Failure&) {
    if (!base.empty() && changed()) return std::nullopt;
    throw;
  }
  if (changed()) return std::nullopt;
  return batch;
}

}  // namespace

BaseBatch read_jam_base(const std::string& path, const std::optional<BasePosition>& after, const ReadOptions& options) {
  // An unchanged base (most of a hub's, any day) costs one look-up: a
  // lower-case header that is there is the one files_of would take.
  const std::optional<std::uint64_t> lower_stamp = change_stamp_if_there(path + ".jhr", options.folder);
  if (after && after->file_stamp != 0 && lower_stamp == after->file_stamp) {
    BaseBatch unchanged;
    unchanged.position = *after;
    return unchanged;
  }
  // A lower-case header that is there is the one to read; else the files
  // are looked for in both cases.
  const Files paths = lower_stamp ? Files{path + ".jhr", path + ".jdt", path + ".jdx"} : files_of(path, options.folder);
  if (after && after->file_stamp != 0 && paths.header != path + ".jhr" &&
      change_stamp_of(paths.header, options.folder) == after->file_stamp) {
    BaseBatch unchanged;
    unchanged.position = *after;
    return unchanged;
  }
  if (!lower_stamp && base_file_missing(paths.header, options.folder)) {
    BaseBatch none;
    none.missing = true;
    none.position.kind = BaseKind::jam;
    none.restarted = after && after->next_number != 0;
    return none;
  }
  return read_unchanged(paths.header, BaseKind::jam, [&] { return read_once(paths, after, options); });
}

}  // namespace kelvaron
