/*
 * Builds node addresses as the summary log carries them, from numbers or from text, and passes
 * stored counter rows to a sink in one batch of views.
 */
#include "import/reading.h"

namespace kelvaron {

namespace {

// Digits come out lowest first and are appended in reverse; 0 still gives one digit.
void append_decimal(std::string& out, unsigned v) {
  char digits[10];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) out += digits[--n];
}

}  // namespace

std::string log_address(unsigned zone, unsigned net, unsigned node, unsigned point) {
  std::string out;
  append_decimal(out, zone);
  out += ':';
  append_decimal(out, net);
  out += '/';
  append_decimal(out, node);
  if (point != 0) {
    out += '.';
    append_decimal(out, point);
  }
  return out;
}

void hand_over(const std::vector<CounterRow>& rows, const RowSink& sink) {
  std::vector<RowView> views;
  views.reserve(rows.size());
  for (const CounterRow& row : rows) views.push_back(view_of(row));
  if (!views.empty()) sink(views);
}

std::string log_address(std::string address) {
  if (const std::size_t at = address.find('@'); at != std::string::npos) address.resize(at);
  // The slash is required so that only an address loses the ending: "2:250/17.0@net" becomes
  // "2:250/17", while "v1.0" stays whole.
  if (address.size() >= 2 && address.ends_with(".0") && address.find('/') != std::string::npos) {
    address.resize(address.size() - 2);
  }
  return address;
}

}  // namespace kelvaron
