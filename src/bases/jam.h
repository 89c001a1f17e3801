// JAM message bases: the .jhr header file (a 1024-byte base header, then
// each message's fixed header and its subfields), the .jdt text, and the
// .jdx index (an 8-byte entry per message number from BaseMsgNum on). The
// .jlr (the readers' last-read pointers) plays no part in reading.
#pragma once

#include <optional>
#include <string>

#include "bases/base_reader.h"

namespace kelvaron {

// `path` is the base without its extension ("/var/spool/fido/jam/fidotest");
// the files are ".jhr", ".jdt", ".jdx" (or the same in upper case).
BaseBatch read_jam_base(const std::string& path, const std::optional<BasePosition>& after, const ReadOptions& options);

}  // namespace kelvaron
