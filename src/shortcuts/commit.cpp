// Commit commands: read-only views of a repository's history, all on the /v1 paths.
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts::commit {

namespace {

Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  if (std::string sha = ctx.Arg("sha"); !sha.empty()) query["sha"] = {sha};
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/commits", query);
}

Status runView(RuntimeContext& ctx) {
  std::string sha = ctx.Arg("sha");
  std::string path = ctx.V1RepoPath() + "/commits/" + sha + "/files";
  return QueryAndOutput(ctx, "GET", path, PageQuery(ctx));
}

Status runDiff(RuntimeContext& ctx) {
  std::string sha = ctx.Arg("sha");
  return CallAndOutput(ctx, "GET", ctx.V1RepoPath() + "/commits/" + sha + "/diff");
}

// The file path travels in the query, where the client escapes it; sha is always sent.
Status runBlame(RuntimeContext& ctx) {
  std::string path = ctx.Arg("path");
  transfer::Query query{{"filepath", {path}}, {"sha", {ctx.Arg("sha")}}};
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/blame", query);
}

// The commit of +view and +diff, which goes into their paths.
const Flag kCommitFlag{.Name = "sha",
                       .Short = "s",
                       .Usage = "Commit SHA",
                       .Required = true,
                       .NonEmpty = true,
                       .PathSegment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List commits in a repository",
       .Flags = {{.Name = "sha", .Short = "s", .Usage = "Branch, tag, or commit SHA"},
                 kPageFlag,
                 kLimitFlag},
       .Run = runList,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "view",
       .Description = "View files changed in a commit",
       .Flags = {kCommitFlag, kPageFlag, kLimitFlag},
       .Run = runView,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "diff",
       .Description = "Show diff for a commit",
       .Flags = {kCommitFlag},
       .Run = runDiff,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "blame",
       .Description = "Show blame for a file",
       .Flags = {{.Name = "path",
                  .Short = "p",
                  .Usage = "File path",
                  .Required = true,
                  .NonEmpty = true},
                 {.Name = "sha",
                  .Short = "s",
                  .Usage = "Branch, tag, or commit SHA",
                  .Default = "master"}},
       .Run = runBlame,
       .NeedsRepo = true,
       .ReadOnly = true},
  };
}

}  // namespace qv::shortcuts::commit
