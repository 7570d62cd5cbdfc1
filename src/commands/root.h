#pragma once

#include <memory>

#include "cli/command.h"
#include "util/version.h"

namespace qv::commands {

// Builds the root command with its global flags and every command below it.
std::unique_ptr<cli::Command> NewRootCmd();

}  // namespace qv::commands
