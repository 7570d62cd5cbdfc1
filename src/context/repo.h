// Which owner and repository a command works on: the flags, else the git remote "origin".
#pragma once

#include <string>

#include "util/result.h"

namespace qv::context {

struct OwnerRepo {
  std::string owner;
  std::string repo;
};

// Refuses, before any request, an owner or repository (from a flag or from the remote) that is
// "." or "..", or holds "?", "#" or a control character.
Result<OwnerRepo> ResolveOwnerRepo(const std::string& flag_owner, const std::string& flag_repo);

// Exposed for tests.
Result<OwnerRepo> fromGitRemote();
Result<OwnerRepo> parseRemoteURL(const std::string& remote);
Result<OwnerRepo> parsePathSegments(const std::string& path);

}  // namespace qv::context
