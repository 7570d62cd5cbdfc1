// Placeholder until the group's commands are written.
#include "shortcuts/groups.h"

namespace qv::label {

std::vector<Shortcut> Shortcuts() { return {}; }

}  // namespace qv::label
