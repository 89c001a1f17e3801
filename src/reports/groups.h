// Area groups from the tosser's area file, and the group and zone exclusions.
#pragma once

#include <string>
#include <string_view>

namespace kelvaron {

struct RunState;
struct GroupTable;

// Empties TAB and fills it from the area file named by FMAIL.
void CHERCHE_GROUPES(RunState& s);

// The group letter of an area name, or '?'.
char TROUVE_GROUPE(const GroupTable& tab, std::string_view name);

// The area of this name is left out by INTERDIT.
bool area_excluded(const RunState& s, std::string_view name);
// The node of this address is left out by INTERDIT.
bool node_excluded(const RunState& s, std::string_view address);

}  // namespace kelvaron
