#include "reports/groups.h"

#include "run/run_state.h"

namespace kelvaron {

void CHERCHE_GROUPES(RunState& s) { s.TAB.clear(); }

char TROUVE_GROUPE(const GroupTable&, std::string_view) { return '?'; }

bool area_excluded(const RunState&, std::string_view) { return false; }
bool node_excluded(const RunState&, std::string_view) { return false; }

}  // namespace kelvaron
