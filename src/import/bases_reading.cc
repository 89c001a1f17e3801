#include "import/bases_reading.h"

#include "platform/failure.h"

namespace kelvaron {

BaseReader system_base_reader() {
  return [](const BaseArea& base, const std::optional<BaseMark>&, const MessageSink&) -> BasePass {
    throw Failure("cannot read message base", base.path, std::string("no reader of ") + base_kind_name(base.kind) + " bases");
  };
}

}  // namespace kelvaron
