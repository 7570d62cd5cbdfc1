// Organizations: list, show, members, create. None of them works on a repository.
#include "shortcuts/groups.h"

namespace qv::shortcuts::org {

namespace {

// The required values are demanded by the parser; an explicitly empty one goes on as "".
std::string requiredText(const RuntimeContext& ctx, std::string_view name) {
  auto value = ctx.RequireArg(name);
  return value ? *value : std::string();
}

Status runList(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/organizations", PageQuery(ctx));
}

Status runInfo(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "GET", "/organizations/" + requiredText(ctx, "id"));
}

Status runMembers(RuntimeContext& ctx) {
  std::string path = "/organizations/" + requiredText(ctx, "id") + "/organization_users";
  return QueryAndOutput(ctx, "GET", path, PageQuery(ctx));
}

Status runCreate(RuntimeContext& ctx) {
  Value body = Value::MakeObject();
  body.Set("name", Value::String(requiredText(ctx, "name")));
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
       .Flags =
           {{.Name = "id", .Short = "i", .Usage = "Organization ID or login", .Required = true}},
       .Run = runInfo,
       .ReadOnly = true},
      {.Name = "members",
       .Description = "List organization members",
       .Flags = {{.Name = "id", .Short = "i", .Usage = "Organization ID", .Required = true},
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
