// Which owner and repository a command works on: the flags, else the variable QUORVIK_REPO, else
// the git remote "origin".
#pragma once

#include <string>
#include <string_view>

#include "status/status.h"

namespace qv::context {

struct OwnerRepo {
  std::string owner;
  std::string repo;
};

// Whether `value` can fill one part of a request path as it is. A "." or ".." part would be
// removed when the address is resolved, "?" and "#" would end the path, and "/" and "\" would
// add parts; servers and proxies that decode a path before they read it turn "%2E" (see
// text::HasDotSegment), "%2F" and "%5C" into the same. Control characters have no place in a
// path either. So the value is refused when it is "." or ".." (also percent-encoded) or holds
// "/", "\", "?", "#", "%2F" or "%5C" (in any case) or a control character.
bool FitsOnePathSegment(std::string_view value);
// Why a value did not fit, as the end of its refusal ("... cannot be ...").
inline constexpr std::string_view kPathSegmentRule =
    "cannot be \".\" or \"..\" or hold \"/\", \"\\\", \"?\", \"#\", \"%2f\", \"%5c\" or "
    "control characters";

// Refuses, before any request, an owner (from a flag or from the remote) that does not fit one
// part of a request path (FitsOnePathSegment), and a repository one of whose "/"-separated parts
// does not (a repository may be nested: team/group/tool).
Result<OwnerRepo> ResolveOwnerRepo(const std::string& flag_owner, const std::string& flag_repo);

// Exposed for tests.
Result<OwnerRepo> FromGitRemote();
Result<OwnerRepo> ParseRemoteURL(const std::string& remote);
Result<OwnerRepo> ParsePathSegments(const std::string& path);

}  // namespace qv::context
