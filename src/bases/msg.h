// *.MSG message bases (FTS-0001 stored messages in the Opus layout): a
// folder of N.msg files, each a 190-byte header (names, subject, the date
// text, net/node addresses, the date written and the date arrived as DOS
// stamps) and the text with its kludge lines, up to a NUL or the file's end.
#pragma once

#include <optional>
#include <string>

#include "bases/base_reader.h"

namespace kelvaron {

// `path` is the base's folder. Numbers need not follow one another; the
// next read takes the files numbered above the last one read.
BaseBatch read_msg_base(const std::string& path, const std::optional<BasePosition>& after, const ReadOptions& options);

}  // namespace kelvaron
