// Search by keyword: repositories, users, issues. The keyword goes into the query key `search`.
#include "shortcuts/groups.h"

namespace qv::shortcuts::search {

namespace {

const Flag kKeywordFlag{
    .Name = "keyword", .Short = "k", .Usage = "Search keyword", .Required = true};

// `search` (sent even when explicitly empty), `page` and `limit`.
transfer::Query keywordQuery(const RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  query["search"] = {ctx.Arg("keyword")};
  return query;
}

Status runRepos(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/projects", keywordQuery(ctx));
}

Status runUsers(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/users/list", keywordQuery(ctx));
}

Status runIssues(RuntimeContext& ctx) {
  transfer::Query query = keywordQuery(ctx);
  std::string state = ctx.Arg("state");
  if (!state.empty() && state != "all") query["state"] = {state};
  // This command's own --owner, which shadows the global flag of the same name.
  AddQueryArg(query, ctx, "owner");
  return QueryAndOutput(ctx, "GET", "/issues", query);
}

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "repos",
       .Description = "Search repositories",
       .Flags = {kKeywordFlag, kPageFlag, kLimitFlag},
       .Run = runRepos,
       .ReadOnly = true},
      {.Name = "users",
       .Description = "Search users",
       .Flags = {kKeywordFlag, kPageFlag, kLimitFlag},
       .Run = runUsers,
       .ReadOnly = true},
      {.Name = "issues",
       .Description = "Search issues across repositories",
       .Flags = {kKeywordFlag,
                 {.Name = "state",
                  .Short = "s",
                  .Usage = "Filter by state: open, closed, all",
                  .Default = "all",
                  .Values = {"open", "closed", "all"}},
                 {.Name = "owner", .Short = "o", .Usage = "Limit to owner's repositories"},
                 kPageFlag,
                 kLimitFlag},
       .Run = runIssues,
       .ReadOnly = true},
  };
}

}  // namespace qv::shortcuts::search
