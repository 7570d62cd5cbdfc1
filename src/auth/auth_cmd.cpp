// Placeholder until the command is written.
#include "auth/auth_cmd.h"

namespace qv {

std::unique_ptr<cli::Command> NewAuthCmd() { return std::make_unique<cli::Command>("auth", "Authentication commands"); }

}  // namespace qv
