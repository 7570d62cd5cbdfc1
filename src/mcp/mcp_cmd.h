#pragma once

#include <memory>

#include "cli/command.h"

namespace qv::mcp {

// `quorvik-cli mcp serve`: the shortcuts as tools of a Model Context Protocol server.
std::unique_ptr<cli::Command> NewMCPCmd();

}  // namespace qv::mcp
