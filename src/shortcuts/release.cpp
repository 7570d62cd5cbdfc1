// Placeholder until the group's commands are written.
#include "shortcuts/groups.h"

namespace qv::release {

std::vector<Shortcut> Shortcuts() { return {}; }

}  // namespace qv::release
