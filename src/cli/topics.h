// The help topics of quorvik-cli (`quorvik-cli help environment`, `help formatting`): texts
// about the program as a whole rather than about one command.
#pragma once

#include <vector>

#include "cli/command.h"

namespace qv {

std::vector<cli::HelpTopic> HelpTopics();

}  // namespace qv
