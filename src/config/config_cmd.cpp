// Placeholder until the command is written.
#include "config/config_cmd.h"

namespace qv {

std::unique_ptr<cli::Command> NewConfigCmd() { return std::make_unique<cli::Command>("config", "Manage quorvik-cli configuration"); }

}  // namespace qv
