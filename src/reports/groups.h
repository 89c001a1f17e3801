// Area groups from the tosser's area file, and the group and zone exclusions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "store/stat_file.h"

namespace kelvaron {

struct RunState;
struct GroupTable;

// Layout of the tosser's area file: a header, then fixed-size area records
// holding the name at their start and the group mask further in.
inline constexpr std::size_t kAreaFileHeader = 54;
inline constexpr std::size_t kAreaRecordSize = 1024;
inline constexpr std::size_t kAreaNameBytes = 50;
inline constexpr std::size_t kAreaMaskOffset = 231;

// The group letter of a mask: 'A' + the number of its highest set bit, read
// as unsigned 32-bit (bit 31 gives the character of code 96); '?' for 0.
char group_letter(std::uint32_t mask);

// Fills a table from the bytes of an area file: one entry per record whose
// name and mask lie within the bytes, in file order.
void load_group_table(GroupTable& tab, std::string_view bytes);

// Empties TAB and fills it from the area file named by FMAIL; a missing or
// unreadable file is a Failure.
void CHERCHE_GROUPES(RunState& s);
// Reads the area file through and fails as CHERCHE_GROUPES does, without
// filling TAB: for a report that looks up no group letter.
void check_area_file(const RunState& s);

// TROUVE_GROUPE of the name of every record of "confs.dat", in file order,
// looked up all at once (the reports list tens of thousands of areas).
std::vector<char> area_group_letters(const GroupTable& tab, const ConfFile& confs);

// The group letter of an area name (trailing spaces ignored), from the first
// entry of that name; '?' when the table has none.
char TROUVE_GROUPE(const GroupTable& tab, std::string_view name);

// The area of this name is left out: its group letter occurs in INTERDIT.
bool area_excluded(const RunState& s, std::string_view name);
// The node of this address is left out: its zone prefix (up to and including
// the first ':') is not empty and occurs in INTERDIT.
bool node_excluded(const RunState& s, std::string_view address);

}  // namespace kelvaron
