// Area groups from the tosser's area file, and the group and zone exclusions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/stat_file.h"

namespace kelvaron {

struct GroupTable;

// Layout of the tosser's area file: a header, then fixed-size area records
// holding the name at their start and the group mask further in.
inline constexpr std::size_t kAreaFileHeader = 54;
inline constexpr std::size_t kAreaRecordSize = 1024;
inline constexpr std::size_t kAreaNameBytes = 50;
inline constexpr std::size_t kAreaMaskOffset = 231;

// The group letter of a mask: 'A' + the number of its highest set bit, read
// as unsigned 32-bit (bit 31 gives the character of code 96); '?' for 0.
char letter_of_mask(std::uint32_t mask);

// Fills a table from the bytes of an area file: one entry per record whose
// name and mask lie within the bytes, in file order.
void load_group_table(GroupTable& groups, std::string_view bytes);

// Empties `groups` and fills it from the tosser's area file at `path`; a
// missing or unreadable file is a Failure.
void load_area_groups(GroupTable& groups, const std::string& path);
// Reads the area file through and fails as load_area_groups does, without
// filling a table: for a report that looks up no group letter.
void check_area_file(const std::string& path);

// The group letter of the name of every record of the area statistics, in
// file order, looked up all at once (the reports list tens of thousands of
// areas).
std::vector<char> area_group_letters(const GroupTable& groups, const AreaStatsFile& areas);

// The group letter of an area name (trailing spaces ignored), from the first
// entry of that name; '?' when the table has none.
char group_letter(const GroupTable& groups, std::string_view name);

// The areas and nodes left out of the reports: the text after "/NO:" on the
// command line, holding group letters and zone prefixes ("2:").
class Exclusions {
 public:
  Exclusions() = default;
  explicit Exclusions(std::string text) : text_(std::move(text)) {}

  bool empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }
  // An area of this group letter is left out: the letter occurs in the text.
  bool group_left_out(char letter) const { return text_.find(letter) != std::string::npos; }
  // The node of this address is left out: its zone prefix (up to and
  // including the first ':') is not empty and occurs in the text.
  bool node_left_out(std::string_view address) const;

 private:
  std::string text_;
};

}  // namespace kelvaron
