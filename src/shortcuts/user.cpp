// Placeholder until the group's commands are written.
#include "shortcuts/groups.h"

namespace qv::user {

std::vector<Shortcut> Shortcuts() { return {}; }

}  // namespace qv::user
