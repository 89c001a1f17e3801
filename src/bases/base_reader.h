// Reading a message base of any kind from where the last read stopped: the
// position a caller keeps between reads (and stores: it has a byte codec),
// and the one call that reads the messages after it.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bases/message_base.h"
#include "platform/content_hash.h"

namespace kelvaron {

// Where a read of a base stopped, and what the base looked like then: enough
// to read only what was added since, and to tell that the base was packed,
// renumbered, purged or replaced meanwhile.
struct BasePosition {
  BaseKind kind = BaseKind::jam;
  // One more than the number of the last message read (JAM MessageNumber,
  // Squish UMSGID or else its place, N of N.msg); 0 before any was read.
  std::uint64_t next_number = 0;
  // Where the last message read is: Squish its frame's offset in the .sqd;
  // 0 for the other kinds.
  std::uint64_t last_offset = 0;
  // A digest of that message's fields that never change once it is in the
  // base (sender, dates, and as the kind keeps them recipient, subject,
  // size): the same number with another digest is another message.
  std::uint64_t last_digest = 0;
  // A digest of the base's header (JAM's with its ModCounter, Squish's) as
  // the read ended at the end of the base, and the bytes of its files;
  // when both are unchanged nothing was added. base_size is 0 when the read
  // stopped before the end (a batch limit) or for *.MSG.
  std::uint64_t base_stamp = 0;
  std::uint64_t base_size = 0;
  // What the file system said of the base's main file (JAM's .jhr, Squish's
  // .sqd, the *.MSG folder) when the read reached the end: while it says
  // the same, nothing needs opening. 0 when not known.
  std::uint64_t file_stamp = 0;
  // What made last_digest and base_stamp: a position of an earlier version
  // keeps those of the earlier hash (and no file stamp), which a read
  // compares and then replaces. The file stamp is always XXH3's.
  DigestHash digests = DigestHash::xxh3;

  bool operator==(const BasePosition&) const = default;
};

// The position as bytes (fixed size, little-endian), for the caller's state.
std::string encode_position(const BasePosition& position);
// Its inverse; bytes that are not a position are a Failure naming `name`.
BasePosition decode_position(std::string_view bytes, const std::string& name);

class BaseFolder;

struct ReadOptions {
  // How long a base that the tosser holds locked is waited for.
  std::chrono::milliseconds lock_wait{2000};
  // At most this many messages per read (0: all); the position then says
  // where the next read goes on, so memory stays bounded in a large base.
  std::size_t batch_limit = 0;
  // The directories read from last, kept open (one per thread); none: each
  // file is looked up by its whole path.
  BaseFolder* folder = nullptr;
};

struct BaseBatch {
  std::vector<BaseMessage> messages;  // in the base's order
  BasePosition position;              // where the next read starts
  // The position given did not fit the base (packed, renumbered, purged,
  // replaced, or removed): the messages are read from its start.
  bool restarted = false;
  // The batch limit stopped the read: more messages follow `position`.
  bool more = false;
  // There is no base at the path (not created yet): no messages.
  bool missing = false;
};

// Reads the messages after `after` (all of them without one) from the base
// at `path`: for JAM and Squish the base's path without its extension, for
// *.MSG its directory. The base still fits `after` when the last message
// read is still there, under its number (JAM, *.MSG) or in its frame
// (Squish), with the same sender and dates (and, as each kind keeps them,
// recipient, subject, size); else it is read from its start and the batch
// says `restarted`. A damaged base, one locked
// longer than the wait, and one that kept changing while it was read are
// Failures naming the file.
BaseBatch read_base(BaseKind kind, const std::string& path, const std::optional<BasePosition>& after,
                    const ReadOptions& options = {});

// The name of a kind in messages: "JAM", "Squish", "*.MSG".
std::string kind_name(BaseKind kind);

// What the readers of each kind share: runs `attempt` until it reads the
// base unchanged from start to end, at most three times, then fails naming
// `name`. `attempt` returns nothing when the base changed while it read.
BaseBatch read_unchanged(const std::string& name, BaseKind kind,
                         const std::function<std::optional<BaseBatch>()>& attempt);

}  // namespace kelvaron
