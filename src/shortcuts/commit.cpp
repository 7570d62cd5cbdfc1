// Commit commands: read-only views of a repository's history, all on the /v1 paths.
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts::commit {

namespace {

// An empty --sha adds no `sha` key at all, so the query then holds just `page` and `limit`; `--sha
// dev --limit 50` sends page=1, limit=50 and sha=dev.
Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  if (std::string sha = ctx.Arg("sha"); !sha.empty()) query["sha"] = {sha};
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/commits", query);
}

// Pages through the files of one commit. The sha is joined into the path as it stands, which works
// because kCommitFlag is marked non_empty and path_segment: RunAction checks both before it calls
// this.
Status runView(RuntimeContext& ctx) {
  std::string sha = ctx.Arg("sha");
  std::string path = ctx.V1RepoPath() + "/commits/" + sha + "/files";
  return QueryAndOutput(ctx, "GET", path, PageQuery(ctx));
}

// The diff command declares no page flags, so it goes through CallAndOutput, which sends no query.
Status runDiff(RuntimeContext& ctx) {
  std::string sha = ctx.Arg("sha");
  return CallAndOutput(ctx, "GET", ctx.V1RepoPath() + "/commits/" + sha + "/diff");
}

// The file path travels in the query, where the client escapes it; sha is always sent.
Status runBlame(RuntimeContext& ctx) {
  // Never empty here: the flag is non_empty, and that is checked before the action runs.
  std::string path = ctx.Arg("path");
  transfer::Query query{{"filepath", {path}}, {"sha", {ctx.Arg("sha")}}};
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/blame", query);
}

// The commit of +view and +diff, which goes into their paths.
const Flag kCommitFlag{.name = "sha",
                       .shorthand = "s",
                       .usage = "Commit SHA",
                       .required = true,
                       .non_empty = true,
                       .path_segment = true};

}  // namespace

// The records of the group, each tying a name and its flags to one of the functions above.
// `needs_repo` has owner and repository resolved before the action; without it V1RepoPath could
// come out as "/v1//". `primary` lets view and diff take the sha as a bare word, as in `commit
// +diff 3f2a9c1`. The shorthand -p means --page in list and view but --path in blame, so blame
// cannot take kPageFlag as it is.
std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List commits in a repository",
       .flags = {{.name = "sha", .shorthand = "s", .usage = "Branch, tag, or commit SHA"},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli commit +list\n"
                  "  quorvik-cli commit list --sha dev --limit 50",
       .needs_repo = true,
       .read_only = true},
      {.name = "view",
       .description = "View files changed in a commit",
       .flags = {kCommitFlag, kPageFlag, kLimitFlag},
       .run = runView,
       .primary = "sha",
       .example = "  quorvik-cli commit +view 3f2a9c1\n"
                  "  quorvik-cli commit view --sha 3f2a9c1 --limit 100",
       .needs_repo = true,
       .read_only = true},
      {.name = "diff",
       .description = "Show diff for a commit",
       .flags = {kCommitFlag},
       .run = runDiff,
       .primary = "sha",
       .example = "  quorvik-cli commit +diff 3f2a9c1\n"
                  "  quorvik-cli commit diff 3f2a9c1 -R team/tool",
       .needs_repo = true,
       .read_only = true},
      {.name = "blame",
       .description = "Show blame for a file",
       .flags = {{.name = "path",
                  .shorthand = "p",
                  .usage = "File path",
                  .required = true,
                  .non_empty = true},
                 {.name = "sha",
                  .shorthand = "s",
                  .usage = "Branch, tag, or commit SHA",
                  .default_value = "master"}},
       .run = runBlame,
       .example = "  quorvik-cli commit +blame --path README.md\n"
                  "  quorvik-cli commit blame -p src/main.cpp --sha v2.0",
       .needs_repo = true,
       .read_only = true},
  };
}

}  // namespace qv::shortcuts::commit
