// Branch commands: list, create and delete the branches of one repository and switch branch
// protection on and off. Listing, creation and deletion use the /v1 paths; protection does not.
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts::branch {

namespace {

// A body with the one member branch_name. The parser demands --name; an explicitly empty value
// gets through and is sent as the empty text.
Value branchNameBody(const RuntimeContext& ctx) {
  Value body = Value::MakeObject();
  body.Set("branch_name", Value::String(ctx.Arg("name")));
  return body;
}

Status runList(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/branches", PageQuery(ctx));
}

Status runCreate(RuntimeContext& ctx) {
  std::string from = ctx.Arg("from");
  Value body = Value::MakeObject();
  body.Set("new_branch_name", Value::String(ctx.Arg("name")));
  body.Set("old_branch_name", Value::String(from.empty() ? "master" : from));
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/branches", &body);
}

Status runDelete(RuntimeContext& ctx) {
  Value body = branchNameBody(ctx);
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/branches/delete", &body);
}

Status runProtect(RuntimeContext& ctx) {
  Value body = branchNameBody(ctx);
  return CallAndOutput(ctx, "POST", ctx.RepoPath() + "/protected_branches", &body);
}

Status runUnprotect(RuntimeContext& ctx) {
  // Percent-encoded, so that a name such as feature/login stays one path segment.
  std::string path =
      ctx.RepoPath() + "/protected_branches/" + text::PercentEncode(ctx.Arg("name"), false);
  return CallAndOutput(ctx, "DELETE", path);
}

const Flag kNameFlag{.name = "name", .shorthand = "n", .usage = "Branch name", .required = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List branches",
       .flags = {kPageFlag, kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli branch +list\n"
                  "  quorvik-cli branch list --limit 100 --format table",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a branch",
       .flags = {kNameFlag,
                 {.name = "from",
                  .shorthand = "f",
                  .usage = "Source branch or commit",
                  .default_value = "master"}},
       .run = runCreate,
       .primary = "name",
       .example = "  quorvik-cli branch +create fix-crash\n"
                  "  quorvik-cli branch create release-2.0 --from dev",
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete a branch",
       .flags = {kNameFlag},
       .run = runDelete,
       .primary = "name",
       .example = "  quorvik-cli branch +delete fix-crash\n"
                  "  quorvik-cli branch delete --name release-1.0 -R team/tool",
       .needs_repo = true,
       .destructive = true},
      {.name = "protect",
       .description = "Set branch protection",
       .flags = {kNameFlag},
       .run = runProtect,
       .primary = "name",
       .example = "  quorvik-cli branch +protect main\n"
                  "  quorvik-cli branch protect --name release-2.0",
       .needs_repo = true},
      {.name = "unprotect",
       .description = "Remove branch protection",
       .flags = {kNameFlag},
       .run = runUnprotect,
       .primary = "name",
       .example = "  quorvik-cli branch +unprotect main\n"
                  "  quorvik-cli branch unprotect release-2.0 -R team/tool",
       .needs_repo = true,
       .destructive = true},
  };
}

}  // namespace qv::shortcuts::branch
