/*
 * Reads a Squish base by following the chain of message frames in its data file, and turns each
 * frame into a BaseMessage. read_squish_base first compares file stamps; only when they do not
 * settle the matter does it hand read_once to read_unchanged. read_once takes a shared lock,
 * checks the base header and walks the chain, where frame_at checks a frame's bounds before
 * message_of reads its bytes. The position it returns holds the last message's offset, number and
 * digest, by which a later call goes on after that message or starts over.
 */
#include "bases/squish.h"

#include <cstdint>
#include <string_view>

#include "bases/base_fields.h"
#include "bases/base_file.h"
#include "platform/failure.h"
#include "platform/little_endian.h"

namespace kelvaron {

namespace {

constexpr std::uint64_t kBaseHeader = 256;
constexpr std::uint64_t kFrameHeader = 28;
constexpr std::uint64_t kXmsg = 238;
constexpr std::uint32_t kFrameId = 0xafae4453u;
constexpr std::uint16_t kMessageFrame = 0;
constexpr std::uint32_t kHasUmsgid = 0x00020000u;  // the XMSG's umsgid is the message's own

// Offsets in the base header.
constexpr std::size_t kNumMsg = 4;
constexpr std::size_t kBeginFrame = 104;
constexpr std::size_t kLastFrame = 108;
constexpr std::size_t kEndFrame = 120;
constexpr std::size_t kFrameHeaderSize = 130;

// Offsets in the XMSG header.
constexpr std::size_t kFrom = 4;
constexpr std::size_t kTo = 40;
constexpr std::size_t kSubject = 76;
constexpr std::size_t kOrigin = 148;
constexpr std::size_t kDestination = 156;
constexpr std::size_t kDateWritten = 164;
constexpr std::size_t kDateArrived = 168;
constexpr std::size_t kUmsgid = 214;
constexpr std::size_t kFtscDate = 218;

// `at`, `next` and `prev` are file offsets of frame headers, and a link of 0 ends the chain.
// msg_length covers the XMSG header, the control information and the text together: with 500 and a
// control_length of 62, the text has 500 - 238 - 62 = 200 bytes.
struct Frame {
  std::uint64_t at = 0;
  std::uint32_t next = 0;
  std::uint32_t prev = 0;
  std::uint32_t msg_length = 0;
  std::uint32_t control_length = 0;
};

// The upper-case name is taken only when it alone exists. With neither file there the lower-case
// name comes back, so the caller still has a name to test for a missing base.
std::string data_file_of(const std::string& path, BaseFolder* folder) {
  const std::string lower = path + ".sqd";
  const std::string upper = path + ".SQD";
  return base_file_missing(lower, folder) && !base_file_missing(upper, folder) ? upper : lower;
}

std::string address_at(std::string_view x, std::size_t at) {
  return node_address(le16_at(x, at), le16_at(x, at + 2), le16_at(x, at + 4), le16_at(x, at + 6));
}

// The frame header at `at`, checked to be a message frame inside the
// frames (which end at `end`); nothing when `lenient` and it is not.
std::optional<Frame> frame_at(const BaseFile& data, std::uint64_t at, std::uint64_t end, bool lenient) {
  const std::string where = "the frame at offset " + std::to_string(at);
  // With `lenient` a bad frame is an answer, not a failure. Otherwise damaged() must throw, as
  // nothing is returned after it.
  const auto bad = [&](const std::string& why) -> std::optional<Frame> {
    if (lenient) return std::nullopt;
    data.damaged(why);
  };
  if (at < kBaseHeader) return bad("a frame link points to offset " + std::to_string(at) + ", inside the base header");
  // The sum is made in 64 bits, so a 32-bit link near its top value does not wrap round to a small
  // offset.
  if (at + kFrameHeader > end) return bad(where + " lies past the end of the frames");
  const std::string h = data.read(at, kFrameHeader, where);
  if (le32_at(h, 0) != kFrameId) return bad("no frame begins at offset " + std::to_string(at));
  Frame f;
  f.at = at;
  f.next = le32_at(h, 4);
  f.prev = le32_at(h, 8);
  const std::uint32_t frame_length = le32_at(h, 12);
  f.msg_length = le32_at(h, 16);
  f.control_length = le32_at(h, 20);
  const std::uint16_t type = le16_at(h, 24);
  if (type != kMessageFrame) return bad(where + " is in the message chain but holds no message");
  // The order of these tests matters, as the subtractions are unsigned: the test of `at` against
  // `end` above keeps this one from wrapping, and the test for at least 238 bytes does the same
  // for the control length.
  if (frame_length > end - at - kFrameHeader) return bad(where + " runs past the end of the frames");
  if (f.msg_length > frame_length) return bad(where + " holds a message longer than itself");
  if (f.msg_length < kXmsg) return bad(where + " holds a message shorter than its 238-byte header");
  if (f.control_length > f.msg_length - kXmsg) return bad(where + " has control information longer than its message");
  if (f.msg_length > kMostMessageBytes) return bad(where + " holds a message too long to be one");
  return f;
}

// The first piece runs from offset 4 through 171 and the second from 214 through 237; the bytes
// before, between them stay out. Changing the fields or their order would make stored positions
// fail to match, and their bases be read again from the start.
std::uint64_t digest_of(std::string_view xmsg, const Frame& f, DigestHash hash = DigestHash::xxh3) {
  // Names, subject, addresses and dates, the message's id and sizes: not the
  // attributes and reply links, which a tosser or reader may still change.
  return Digest(hash)
      .add(xmsg.substr(kFrom, kDateArrived + 4 - kFrom))
      .add(xmsg.substr(kUmsgid, kXmsg - kUmsgid))
      .add(f.msg_length)
      .add(f.control_length)
      .value();
}

// `f` must come from frame_at, whose checks make the cuts at kXmsg and control_length fall inside
// the bytes read.
BaseMessage message_of(const BaseFile& data, const Frame& f, std::uint64_t counted, std::uint64_t& digest) {
  const std::string m = data.read(f.at + kFrameHeader, f.msg_length, "the message at offset " + std::to_string(f.at));
  const std::string_view x = std::string_view(m).substr(0, kXmsg);
  BaseMessage out;
  // A frame without the flag takes the number after its predecessor's: following a message with
  // umsgid 57, it becomes 58.
  out.number = (le32_at(x, 0) & kHasUmsgid) != 0 ? le32_at(x, kUmsgid) : counted;
  out.from = up_to_nul(x.substr(kFrom, 36));
  out.to = up_to_nul(x.substr(kTo, 36));
  out.subject = up_to_nul(x.substr(kSubject, 72));
  out.origin_address = address_at(x, kOrigin);
  out.destination_address = address_at(x, kDestination);
  // The FTS-0001 date text keeps the seconds that the DOS stamp rounds.
  out.written = fts_date(x.substr(kFtscDate, 20));
  if (!out.written) out.written = dos_time(le16_at(x, kDateWritten), le16_at(x, kDateWritten + 2));
  out.arrived = dos_time(le16_at(x, kDateArrived), le16_at(x, kDateArrived + 2));
  // Control information: kludges one after the other, each after its ^A.
  std::string_view control = up_to_nul(std::string_view(m).substr(kXmsg, f.control_length));
  // Each pass skips a run of ^A and takes what follows up to the next one, so "^APID: X^A^ATZUTC:
  // 0200" gives two kludges. After the skip `one` holds at least one byte, so the loop always
  // moves on.
  while (!control.empty()) {
    const std::size_t start = control.find_first_not_of('\x01');
    if (start == std::string_view::npos) break;
    control.remove_prefix(start);
    std::string_view one = control.substr(0, control.find('\x01'));
    control.remove_prefix(one.size());
    while (!one.empty() && (one.back() == '\r' || one.back() == '\n')) one.remove_suffix(1);
    if (!one.empty()) out.kludges.emplace_back(one);
  }
  // The text begins after the full control_length, even where a NUL ended the control kludges
  // early. Kludges found in the body join the same list.
  split_body(up_to_nul(std::string_view(m).substr(kXmsg + f.control_length)), out.kludges, out.text);
  digest = digest_of(x, f);
  return out;
}

// Nothing is returned when the check for changes finds a difference; a Failure leaves here only
// when that check finds none, or the base header was not yet read.
std::optional<BaseBatch> read_once(const std::string& path, const std::optional<BasePosition>& after,
                                   const ReadOptions& options) {
  BaseFile data(path, "Squish", options.folder);
  data.lock_shared(options.lock_wait);
  // Taken after the lock, so the stamp stored in the position does not date from before the wait.
  const std::uint64_t file_stamp = data.refresh();
  std::string base;
  const auto changed = [&] {
    return data.size_now() != data.size() || data.read(0, kBaseHeader, "the base header") != base;
  };
  BaseBatch batch;
  batch.position.kind = BaseKind::squish;
  try {
    if (data.size() < kBaseHeader) data.damaged("it is shorter than its 256-byte base header");
    base = data.read(0, kBaseHeader, "the base header");
    if (le16_at(base, 0) != kBaseHeader) {
      data.damaged("its header gives its length as " + std::to_string(le16_at(base, 0)) + ", not 256");
    }
    if (le16_at(base, kFrameHeaderSize) != kFrameHeader) {
      data.damaged("its header gives frame headers of " + std::to_string(le16_at(base, kFrameHeaderSize)) +
                   " bytes, not 28");
    }
    const std::uint64_t end = le32_at(base, kEndFrame);
    if (end > data.size()) {
      data.damaged("its end of frames (" + std::to_string(end) + ") lies past the end of the file");
    }
    const std::uint32_t count = le32_at(base, kNumMsg);
    // Each message needs at least 28 + 238 = 266 bytes, so frames ending at 2916 can hold (2916 -
    // 256) / 266 = 10. `end` is tested first, because the subtraction would wrap for a smaller
    // one.
    if (end < kBaseHeader || count > (end - kBaseHeader) / (kFrameHeader + kXmsg)) {
      data.damaged("it counts " + std::to_string(count) + " messages, more than its frames can hold");
    }
    const std::uint64_t stamp = Digest().add(base).value();
    const std::uint64_t size = data.size();

    std::uint64_t frame = le32_at(base, kBeginFrame);
    std::uint64_t previous = 0;
    std::uint64_t counted = 1;  // a message's place, for a frame that keeps no umsgid
    bool from_start = true;
    // A position of the earlier hash is checked by its last message, which
    // gives it the digests of the current one.
    if (after && after->digests == DigestHash::xxh3 && after->base_size != 0 && after->base_stamp == stamp &&
        after->base_size == size) {
      batch.position = *after;  // nothing added, nothing changed
      // The new stamp lets the next call stop at its look-up, without opening the file.
      batch.position.file_stamp = file_stamp;
      return changed() ? std::nullopt : std::optional<BaseBatch>(batch);
    }
    if (after && after->next_number != 0) {
      std::optional<Frame> last;
      // Lenient, because a frame that is no longer there means the base was rewritten since: that
      // calls for a fresh start, not a report of damage.
      if (after->last_offset <= end) last = frame_at(data, after->last_offset, end, true);
      std::string x;
      if (last) {
        x = data.read(last->at + kFrameHeader, kXmsg, "the message at offset " + std::to_string(last->at));
      }
      if (last && digest_of(x, *last, after->digests) == after->last_digest) {
        // The whole position is copied, so a base with no newer message still returns its place.
        batch.position = *after;
        if (after->digests != DigestHash::xxh3) batch.position.last_digest = digest_of(x, *last);
        batch.position.digests = DigestHash::xxh3;
        frame = last->next;
        previous = last->at;
        counted = after->next_number;
        from_start = false;
      } else {
        batch.restarted = true;
      }
    }
    std::uint64_t steps = 0;
    while (frame != 0) {
      // Tested only while a frame is left: with a limit of 3, a chain of exactly 3 messages ends
      // with `more` false, and one of 4 sets it.
      if (options.batch_limit != 0 && batch.messages.size() == options.batch_limit) {
        batch.more = true;
        break;
      }
      // Bounds the walk, so a chain that loops back on itself ends in a failure instead of running
      // on.
      if (++steps > count) {
        data.damaged("its frame chain holds more frames than its " + std::to_string(count) + " messages");
      }
      data.read_ahead(frame);
      // In strict mode frame_at returns a frame or throws, so the result can be dereferenced.
      const Frame f = *frame_at(data, frame, end, false);
      // The first frame must link back to 0, and the first one after a resumed position to that
      // position's last message.
      if (f.prev != previous) {
        data.damaged("the frame at offset " + std::to_string(frame) + " links back to " + std::to_string(f.prev) +
                     ", not to " + std::to_string(previous));
      }
      std::uint64_t digest = 0;
      batch.messages.push_back(message_of(data, f, counted, digest));
      counted = batch.messages.back().number + 1;
      batch.position.next_number = counted;
      batch.position.last_offset = f.at;
      batch.position.last_digest = digest;
      previous = f.at;
      frame = f.next;
    }
    // A walk cut short by the limit has not reached the last frame, and a resumed one has counted
    // only the newer messages, so each check runs only where it can hold. An empty base passes
    // with 0 on both sides.
    if (!batch.more) {
      if (previous != le32_at(base, kLastFrame)) {
        data.damaged("its frame chain ends at offset " + std::to_string(previous) + ", its header at " +
                     std::to_string(le32_at(base, kLastFrame)));
      }
      if (from_start && steps != count) {
        data.damaged("its frame chain holds " + std::to_string(steps) + " messages, its header " +
                     std::to_string(count));
      }
    }
    // Zeros keep an unfinished batch from matching either short cut; the next call then goes on
    // from last_offset.
    batch.position.base_stamp = batch.more ? 0 : stamp;
    batch.position.base_size = batch.more ? 0 : size;
    batch.position.file_stamp = batch.more ? 0 : file_stamp;
  } catch (const Failure&) {
    // An empty `base` would differ from any header read, so without this test a failure before the
    // header was read would pass for a change.
    if (!base.empty() && changed()) return std::nullopt;
    throw;
  }
  if (changed()) return std::nullopt;
  return batch;
}

}  // namespace

BaseBatch read_squish_base(const std::string& path, const std::optional<BasePosition>& after,
                           const ReadOptions& options) {
  // An unchanged base costs one look-up: a lower-case data file that is
  // there is the one data_file_of would take.
  const std::optional<std::uint64_t> lower_stamp = change_stamp_if_there(path + ".sqd", options.folder);
  // A stamp of 0 marks a position with none to compare, and a missing lower-case file has no
  // stamp, so neither counts as a match.
  if (after && after->file_stamp != 0 && lower_stamp == after->file_stamp) {
    BaseBatch unchanged;
    unchanged.position = *after;
    return unchanged;
  }
  const std::string data = lower_stamp ? path + ".sqd" : data_file_of(path, options.folder);
  if (after && after->file_stamp != 0 && data != path + ".sqd" &&
      change_stamp_of(data, options.folder) == after->file_stamp) {
    BaseBatch unchanged;
    unchanged.position = *after;
    return unchanged;
  }
  if (!lower_stamp && base_file_missing(data, options.folder)) {
    BaseBatch none;
    none.missing = true;
    none.position.kind = BaseKind::squish;
    // Only a position that had read some message has anything to start over from.
    none.restarted = after && after->next_number != 0;
    return none;
  }
  return read_unchanged(data, BaseKind::squish, [&] { return read_once(data, after, options); });
}

}  // namespace kelvaron
