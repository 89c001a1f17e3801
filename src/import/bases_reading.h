// How the import reads a base, whatever its kind: the messages added after
// where the last import stopped, and where this one stops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bases/base_folder.h"
#include "bases/message_base.h"
#include "import/bases_setup.h"

namespace kelvaron {

// Where a read of a base stopped, as its reader tells it.
struct BaseMark {
  std::uint64_t position = 0;  // the reader's position after the last message read
  std::string identity;        // what shows that the base is still the one read (no blanks)
  bool operator==(const BaseMark&) const = default;
};

struct BasePass {
  BaseMark mark;            // where the next read begins
  bool from_start = false;  // the base is not the one `since` was taken from (packed, renumbered, purged, new)
};

using MessageSink = std::function<void(const BaseMessage&)>;

// Reads `base` after `since` (from its start without one), handing each
// message to `sink` in the base's order. A base that is not there yet holds
// no messages. A damaged or locked base is a Failure naming its file.
// The import calls it for several bases at once, from several threads, each
// with its own `folder` (the directories it read from last, kept open).
using BaseReader = std::function<BasePass(const BaseArea& base, const std::optional<BaseMark>& since,
                                          const MessageSink& sink, BaseFolder& folder)>;

// The readers of the three kinds, at most `batch` messages of a base held
// at a time.
BaseReader system_base_reader(std::size_t batch = 4096);

}  // namespace kelvaron
