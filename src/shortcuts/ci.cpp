// Placeholder until the group's commands are written.
#include "shortcuts/groups.h"

namespace qv::ci {

std::vector<Shortcut> Shortcuts() { return {}; }

}  // namespace qv::ci
