// Organizations: list, show, members, create. None of them works on a repository. The parser
// demands the required flags; one given explicitly empty is sent as "".
#include "shortcuts/groups.h"

namespace qv::shortcuts::org {

namespace {

Status runList(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/organizations", PageQuery(ctx));
}

Status runInfo(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "GET", "/organizations/" + ctx.Arg("id"));
}

Status runMembers(RuntimeContext& ctx) {
  std::string path = "/organizations/" + ctx.Arg("id") + "/organization_users";
  return QueryAndOutput(ctx, "GET", path, PageQuery(ctx));
}

Status runCreate(RuntimeContext& ctx) {
  Value body = Value::MakeObject();
  body.Set("name", Value::String(ctx.Arg("name")));
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "POST", "/organizations", &body);
}

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List organizations",
       .Flags = {kPageFlag, kLimitFlag},
       .Run = runList,
       .ReadOnly = true},
      {.Name = "info",
       .Description = "Show organization details",
       .Flags = {{.Name = "id",
                  .Short = "i",
                  .Usage = "Organization ID or login",
                  .Required = true,
                  .PathSegment = true}},
       .Run = runInfo,
       .ReadOnly = true},
      {.Name = "members",
       .Description = "List organization members",
       .Flags = {{.Name = "id",
                  .Short = "i",
                  .Usage = "Organization ID",
                  .Required = true,
                  .PathSegment = true},
                 kPageFlag,
                 kLimitFlag},
       .Run = runMembers,
       .ReadOnly = true},
      {.Name = "create",
       .Description = "Create an organization",
       .Flags = {{.Name = "name", .Short = "n", .Usage = "Organization name", .Required = true},
                 {.Name = "description", .Short = "d", .Usage = "Description"}},
       .Run = runCreate},
  };
}

}  // namespace qv::shortcuts::org
