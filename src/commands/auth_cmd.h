#pragma once
#include <memory>

#include "cli/command.h"
namespace qv::commands {
std::unique_ptr<cli::Command> NewAuthCmd();
}  // namespace qv::commands
