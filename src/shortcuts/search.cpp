// Search by keyword: repositories, users, issues. The keyword goes into the query key `search`.
#include "shortcuts/groups.h"

namespace qv::shortcuts::search {

namespace {

// Shared by the three searches, so the flag reads the same in each. It is required but not marked
// non_empty, which lets an explicitly empty keyword through to keywordQuery.
const Flag kKeywordFlag{
    .name = "keyword", .shorthand = "k", .usage = "Search keyword", .required = true};

// `search` (sent even when explicitly empty), `page` and `limit`.
transfer::Query keywordQuery(const RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  // Set without a test for emptiness, unlike the state filter in runIssues.
  query["search"] = {ctx.Arg("keyword")};
  return query;
}

Status runRepos(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/projects", keywordQuery(ctx));
}

Status runUsers(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/users/list", keywordQuery(ctx));
}

// Starts from the same query as the other two searches and adds the filters that only issues have.
Status runIssues(RuntimeContext& ctx) {
  transfer::Query query = keywordQuery(ctx);
  std::string state = ctx.Arg("state");
  // "all" is expressed by leaving the key out: --state open sends state=open, while --state all,
  // the default, sends no state at all.
  if (!state.empty() && state != "all") query["state"] = {state};
  // This command's own --owner, which shadows the global flag of the same name.
  AddQueryArg(query, ctx, "owner");
  // The path names no repository, so the table entry sets no needs_repo and the search can run
  // outside one.
  return QueryAndOutput(ctx, "GET", "/issues", query);
}

}  // namespace

// The handlers look their flags up by the names given here as plain strings, so renaming
// "keyword", "state" or "owner" means changing the matching Arg or AddQueryArg call too.
std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "repos",
       .description = "Search repositories",
       .flags = {kKeywordFlag, kPageFlag, kLimitFlag},
       .run = runRepos,
       .example = "  quorvik-cli search +repos --keyword cli\n"
                  "  quorvik-cli search repos -k 'command line' --limit 50",
       .read_only = true},
      {.name = "users",
       .description = "Search users",
       .flags = {kKeywordFlag, kPageFlag, kLimitFlag},
       .run = runUsers,
       .example = "  quorvik-cli search +users --keyword ann\n"
                  "  quorvik-cli search users -k ann --jq '.data.users[].login'",
       .read_only = true},
      {.name = "issues",
       .description = "Search issues across repositories",
       .flags = {kKeywordFlag,
                 {.name = "state",
                  .shorthand = "s",
                  .usage = "Filter by state: open, closed, all",
                  .default_value = "all",
                  .values = {"open", "closed", "all"}},
                 {.name = "owner", .shorthand = "o", .usage = "Limit to owner's repositories"},
                 kPageFlag,
                 kLimitFlag},
       .run = runIssues,
       .example = "  quorvik-cli search +issues --keyword crash\n"
                  "  quorvik-cli search issues -k crash --state open --owner team",
       .read_only = true},
  };
}

}  // namespace qv::shortcuts::search
