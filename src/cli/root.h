#pragma once

#include <memory>

#include "cli/command.h"

namespace qv {

// The version text; a build setting ("dev" in the shipped build).
extern const char* const Version;

// Builds the root command with its global flags and every command below it.
std::unique_ptr<cli::Command> NewRootCmd();

}  // namespace qv
