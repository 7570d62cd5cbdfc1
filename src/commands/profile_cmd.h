// The `profile` command group: list, create and delete the profiles, one per forge.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"

namespace qv::commands {

std::unique_ptr<cli::Command> NewProfileCmd();

// The names --profile may take, for completion: "default" and every named profile.
std::vector<std::string> ProfileNames();

}  // namespace qv::commands
