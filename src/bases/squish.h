// Squish message bases: the .sqd data file (a 256-byte base header, then
// frames, each a 28-byte frame header and, for a message, its XMSG header,
// its control information (the kludges) and its text), linked in message
// order from begin_frame to last_frame. The .sqi index is not needed to read
// the messages in order.
#pragma once

#include <optional>
#include <string>

#include "bases/base_reader.h"

namespace kelvaron {

// `path` is the base without its extension ("/var/spool/fido/sq/fidotest");
// the data file is ".sqd" (or ".SQD").
BaseBatch read_squish_base(const std::string& path, const std::optional<BasePosition>& after,
                           const ReadOptions& options);

}  // namespace kelvaron
