// The area and node statistics records and their exact on-disk layout:
// little-endian int32 counters and length-prefixed strings, packed.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "store/fixed_string.h"

namespace kelvaron {

using Date6 = FixedString<6>;

// Area record of "confs.dat", 126 bytes.
struct CONF_REC {
  static constexpr std::size_t kSize = 126;
  FixedString<50> NAME;
  std::int32_t MSGJOUR = 0, DUPJOUR = 0;
  std::int32_t MSGSEM = 0, DUPSEM = 0;
  std::int32_t MSGMOIS = 0, DUPMOIS = 0;
  std::int32_t MSGAN = 0, DUPAN = 0;
  std::int32_t MSGTOT = 0, DUPTOT = 0;
  Date6 PREDS, PREDM, PREDA, DATEDEB, DATEFIN;

  std::string key() const { return NAME.get(); }
  std::string_view key_view() const { return NAME.view(); }
  bool operator==(const CONF_REC&) const = default;
};

// Node record of "nodes.dat", 120 bytes.
struct NODE_REC {
  static constexpr std::size_t kSize = 120;
  FixedString<24> NODE;
  std::int32_t MSGJOURR = 0, DUPJOURR = 0;
  std::int32_t MSGSEMR = 0, DUPSEMR = 0;
  std::int32_t MSGMOISR = 0, DUPMOISR = 0;
  std::int32_t MSGANR = 0, DUPANR = 0;
  std::int32_t MSGTOTR = 0, DUPTOTR = 0;
  std::int32_t MSGJOURS = 0, MSGSEMS = 0, MSGMOISS = 0, MSGANS = 0, MSGTOTS = 0;
  Date6 PREDS, PREDM, PREDA, DATEDEB, DATEFIN;

  std::string key() const { return NODE.get(); }
  std::string_view key_view() const { return NODE.view(); }
  bool operator==(const NODE_REC&) const = default;
};

// Field-by-field codecs. `in` / `out` must hold exactly kSize bytes.
CONF_REC decode_conf(const unsigned char* in);
void encode_conf(const CONF_REC& rec, unsigned char* out);
NODE_REC decode_node(const unsigned char* in);
void encode_node(const NODE_REC& rec, unsigned char* out);

// Adds a count to a counter, saturating at the int32 limits instead of wrapping.
inline std::int32_t add_count(std::int32_t counter, std::int32_t count) {
  const std::int64_t sum = static_cast<std::int64_t>(counter) + count;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

}  // namespace kelvaron
