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

const Flag kNameFlag{.Name = "name", .Short = "n", .Usage = "Branch name", .Required = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List branches",
       .Flags = {kPageFlag, kLimitFlag},
       .Run = runList,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "create",
       .Description = "Create a branch",
       .Flags = {kNameFlag,
                 {.Name = "from",
                  .Short = "f",
                  .Usage = "Source branch or commit",
                  .Default = "master"}},
       .Run = runCreate,
       .NeedsRepo = true},
      {.Name = "delete",
       .Description = "Delete a branch",
       .Flags = {kNameFlag},
       .Run = runDelete,
       .NeedsRepo = true,
       .Destructive = true},
      {.Name = "protect",
       .Description = "Set branch protection",
       .Flags = {kNameFlag},
       .Run = runProtect,
       .NeedsRepo = true},
      {.Name = "unprotect",
       .Description = "Remove branch protection",
       .Flags = {kNameFlag},
       .Run = runUnprotect,
       .NeedsRepo = true,
       .Destructive = true},
  };
}

}  // namespace qv::shortcuts::branch
