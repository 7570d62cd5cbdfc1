// Placeholder until the group's commands are written.
#include "shortcuts/groups.h"

namespace qv::issue {

std::vector<Shortcut> Shortcuts() { return {}; }

}  // namespace qv::issue
