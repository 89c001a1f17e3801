#include "import/reading.h"

namespace kelvaron {

std::string log_address(unsigned zone, unsigned net, unsigned node, unsigned point) {
  std::string out = std::to_string(zone) + ":" + std::to_string(net) + "/" + std::to_string(node);
  if (point != 0) out += "." + std::to_string(point);
  return out;
}

std::string log_address(std::string address) {
  if (const std::size_t at = address.find('@'); at != std::string::npos) address.resize(at);
  if (address.size() >= 2 && address.ends_with(".0") && address.find('/') != std::string::npos) {
    address.resize(address.size() - 2);
  }
  return address;
}

}  // namespace kelvaron
