#pragma once
#include <memory>

#include "cli/command.h"
namespace qv::commands {
std::unique_ptr<cli::Command> NewConfigCmd();
}  // namespace qv::commands
