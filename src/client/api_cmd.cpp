// Placeholder until the command is written.
#include "client/api_cmd.h"

namespace qv {

std::unique_ptr<cli::Command> NewAPICmd() { return std::make_unique<cli::Command>("api <METHOD> <PATH>", "Make raw API requests to Quorvik"); }

}  // namespace qv
