// The help topics of quorvik-cli (`help environment`, `help exit-codes`, `help formatting`): texts
// about the program as a whole rather than about one command.
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"
#include "platform/env.h"

namespace qv::commands {

std::vector<cli::HelpTopic> HelpTopics();

// The text of `help environment` for the build of `system`: the variables that build reads.
std::string EnvironmentText(platform::System system);

}  // namespace qv::commands
