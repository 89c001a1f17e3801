#include "import/reading.h"

#include <charconv>

namespace kelvaron {

std::string log_address(unsigned zone, unsigned net, unsigned node, unsigned point) {
  char buf[32];
  char* p = buf;
  char* const end = buf + sizeof buf;
  p = std::to_chars(p, end, zone).ptr;
  *p++ = ':';
  p = std::to_chars(p, end, net).ptr;
  *p++ = '/';
  p = std::to_chars(p, end, node).ptr;
  if (point != 0) {
    *p++ = '.';
    p = std::to_chars(p, end, point).ptr;
  }
  return std::string(buf, p);
}

std::string log_address(std::string address) {
  if (const std::size_t at = address.find('@'); at != std::string::npos) address.resize(at);
  if (address.size() >= 2 && address.ends_with(".0") && address.find('/') != std::string::npos) {
    address.resize(address.size() - 2);
  }
  return address;
}

}  // namespace kelvaron
