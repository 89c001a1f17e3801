// kelvaron-import bases: the day's traffic counted from the tosser's
// message bases (JAM, Squish, *.MSG), written as the summary log that
// kelvaron counts, with the state of every base and the area file; with a
// history, the content of the day's messages recorded in it.
#pragma once

#include <string>
#include <vector>

#include "import/bases_reading.h"
#include "platform/clock.h"

namespace kelvaron {

// The import over its arguments (the first one "bases"), in the current
// directory (the node directory), reading the bases through `reader`; its
// exit code (a failure is one line on standard error).
int bases_import_main(const std::vector<std::string>& args, const Clock& clock,
                      const BaseReader& reader = system_base_reader());

}  // namespace kelvaron
