// Which owner and repository a command works on: the flags, else the git remote "origin".
#pragma once

#include <string>

#include "util/result.h"

namespace qv::context {

struct OwnerRepo {
  std::string owner;
  std::string repo;
};

Result<OwnerRepo> ResolveOwnerRepo(const std::string& flag_owner, const std::string& flag_repo);

// Exposed for tests.
Result<OwnerRepo> fromGitRemote();
Result<OwnerRepo> parseRemoteURL(const std::string& remote);
Result<OwnerRepo> parsePathSegments(const std::string& path);

}  // namespace qv::context
