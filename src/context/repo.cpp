#include "context/repo.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "context/git.h"
#include "context/url.h"
#include "platform/env.h"
#include "text/text.h"
#include "util/control_chars.h"

namespace qv::context {

namespace {

// An owner or repository goes into request paths unchanged, so each must fit there as one
// part; a repository may be `nested` (team/group/tool): each of its "/"-separated parts must.
std::optional<std::string> nameProblem(const char* what, const std::string& value, bool nested,
                                       std::string_view from) {
  bool fits = true;
  for (size_t begin = 0; fits && begin <= value.size();) {
    size_t end = nested ? std::min(value.find('/', begin), value.size()) : value.size();
    fits = FitsOnePathSegment(std::string_view(value).substr(begin, end - begin));
    begin = end + 1;
  }
  if (fits) return std::nullopt;
  return "invalid " + std::string(what) + " " + text::Quote(value) +
         (from.empty() ? "" : " (from " + std::string(from) + ")") +
         ": an owner or a part of a repository " + std::string(kPathSegmentRule);
}

// Where a value came from, in a refusal: empty for a flag.
constexpr std::string_view kFromFlag;
constexpr std::string_view kFromVariable = "QUORVIK_REPO";
constexpr std::string_view kFromRemote = "git remote 'origin'";

Result<OwnerRepo> checked(OwnerRepo resolved, std::string_view owner_from,
                          std::string_view repo_from) {
  if (auto problem = nameProblem("owner", resolved.owner, false, owner_from)) {
    return Fail(*problem);
  }
  if (auto problem = nameProblem("repository", resolved.repo, true, repo_from)) {
    return Fail(*problem);
  }
  return resolved;
}

}  // namespace

bool FitsOnePathSegment(std::string_view value) {
  std::string lower = text::ToLowerASCII(value);
  return !text::HasDotSegment(value) && value.find_first_of("/\\?#") == std::string_view::npos &&
         lower.find("%2f") == std::string::npos && lower.find("%5c") == std::string::npos &&
         !util::HasControlCharacter(value);
}

Result<OwnerRepo> ResolveOwnerRepo(const std::string& flag_owner, const std::string& flag_repo) {
  if (!flag_owner.empty() && !flag_repo.empty()) {
    return checked(OwnerRepo{flag_owner, flag_repo}, kFromFlag, kFromFlag);
  }
  // --repo OWNER/REPO names both when --owner is not given; the repository part keeps any
  // further "/" (nested repositories).
  if (flag_owner.empty()) {
    if (size_t slash = flag_repo.find('/'); slash != std::string::npos) {
      OwnerRepo named{flag_repo.substr(0, slash), flag_repo.substr(slash + 1)};
      if (named.owner.empty() || named.repo.empty()) {
        return Fail("invalid --repo " + text::Quote(flag_repo) + ": use OWNER/REPO");
      }
      return checked(std::move(named), kFromFlag, kFromFlag);
    }
  }
  // Then QUORVIK_REPO=OWNER/REPO, whose fields a flag overrides one by one as the remote's; no git
  // remote is read then.
  if (std::string variable = platform::GetEnv("QUORVIK_REPO"); !variable.empty()) {
    size_t slash = variable.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == variable.size()) {
      return Fail("invalid QUORVIK_REPO " + text::Quote(variable) + ": use OWNER/REPO");
    }
    return checked(OwnerRepo{flag_owner.empty() ? variable.substr(0, slash) : flag_owner,
                             flag_repo.empty() ? variable.substr(slash + 1) : flag_repo},
                   flag_owner.empty() ? kFromVariable : kFromFlag,
                   flag_repo.empty() ? kFromVariable : kFromFlag);
  }
  auto remote = FromGitRemote();
  if (!remote) {
    return Fail("cannot detect owner/repo from git remote: " + remote.error().message +
                "\nUse --owner and --repo flags to specify explicitly");
  }
  // Each field is completed on its own: --repo other in a clone of owner/project is owner/other.
  return checked(OwnerRepo{flag_owner.empty() ? remote->owner : flag_owner,
                           flag_repo.empty() ? remote->repo : flag_repo},
                 flag_owner.empty() ? kFromRemote : kFromFlag,
                 flag_repo.empty() ? kFromRemote : kFromFlag);
}

Result<OwnerRepo> FromGitRemote() {
  auto run = RunGitCaptured({"remote", "get-url", "origin"});
  // A git that cannot be started says why ("git was not found on PATH"); one that ran and
  // failed is outside a working copy or without that remote.
  if (!run) return run.error();
  if (run->exit_status != 0) return Fail("not a git repository or no remote 'origin'");
  return ParseRemoteURL(std::string(text::TrimASCIISpace(run->out)));
}

Result<OwnerRepo> ParseRemoteURL(const std::string& remote) {
  // The scp-like form git@host:owner/repo.git; other users are left to the URL parser.
  if (remote.starts_with("git@")) {
    size_t colon = remote.find(':');
    if (colon == std::string::npos) return Fail("cannot parse SSH remote: " + remote);
    return ParsePathSegments(remote.substr(colon + 1));
  }
  auto url = ParseURL(remote);
  if (!url) return Fail("cannot parse remote URL: " + remote);
  return ParsePathSegments(url->path);
}

Result<OwnerRepo> ParsePathSegments(const std::string& path) {
  std::string_view p = path;
  if (p.starts_with("/")) p.remove_prefix(1);
  if (p.ends_with(".git")) p.remove_suffix(4);
  size_t first = p.find('/');
  if (first == std::string_view::npos) {
    return Fail("cannot extract owner/repo from path: " + std::string(p));
  }
  std::string_view rest = p.substr(first + 1);
  // Segments after the second are ignored.
  std::string_view repo = rest.substr(0, rest.find('/'));
  return OwnerRepo{std::string(p.substr(0, first)), std::string(repo)};
}

}  // namespace qv::context
