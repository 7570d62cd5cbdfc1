#include "context/git.h"

namespace qv::context {

namespace {

// git has no use for the forge credential, and neither hooks nor credential helpers that git
// starts may see it.
platform::ChildSpec gitWith(const std::vector<std::string>& args) {
  return platform::ChildSpec{"git", args, {"QUORVIK_TOKEN"}};
}

}  // namespace

Result<ProgramOutput> RunGitCaptured(const std::vector<std::string>& args) {
  return platform::RunCaptured(gitWith(args));
}

Status RunGitAttached(const std::vector<std::string>& args) {
  return platform::RunAttached(gitWith(args));
}

}  // namespace qv::context
