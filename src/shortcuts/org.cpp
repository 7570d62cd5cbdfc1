// Organizations: list, show, members, create. None of them works on a repository. The parser
// demands the required flags; one given explicitly empty is sent as "".
#include "shortcuts/groups.h"

namespace qv::shortcuts::org {

namespace {

// Paging is the whole query here; there is no filter, which is why the record carries just the
// page and limit flags.
Status runList(RuntimeContext& ctx) {
  return QueryAndOutput(ctx, "GET", "/organizations", PageQuery(ctx));
}

// The id goes into the path as typed, so a number and a login both work: `org info --id 7` asks
// for /organizations/7 and `org +info team` for /organizations/team.
Status runInfo(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "GET", "/organizations/" + ctx.Arg("id"));
}

// Members are a paged list below the organization: `org members team` reads
// /organizations/team/organization_users.
Status runMembers(RuntimeContext& ctx) {
  std::string path = "/organizations/" + ctx.Arg("id") + "/organization_users";
  return QueryAndOutput(ctx, "GET", path, PageQuery(ctx));
}

// The name is set directly, so the key is in every body, while the optional description is left to
// SetBodyArg.
Status runCreate(RuntimeContext& ctx) {
  Value body = Value::MakeObject();
  body.Set("name", Value::String(ctx.Arg("name")));
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "POST", "/organizations", &body);
}

}  // namespace

// The id flags have no integer range, unlike those of labels and milestones, because a login such
// as "team" must pass; adding one would break the examples. No record sets needs_repo, since no
// handler uses the owner or repository of the context. The flag is written out twice because its
// usage text differs between info and members.
std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List organizations",
       .flags = {kPageFlag, kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli org +list\n"
                  "  quorvik-cli org list --page 2",
       .read_only = true},
      {.name = "info",
       .description = "Show organization details",
       .flags = {{.name = "id",
                  .shorthand = "i",
                  .usage = "Organization ID or login",
                  .required = true,
                  .path_segment = true}},
       .run = runInfo,
       .primary = "id",
       .example = "  quorvik-cli org +info team\n"
                  "  quorvik-cli org info --id 7",
       .read_only = true},
      {.name = "members",
       .description = "List organization members",
       .flags = {{.name = "id",
                  .shorthand = "i",
                  .usage = "Organization ID",
                  .required = true,
                  .path_segment = true},
                 kPageFlag,
                 kLimitFlag},
       .run = runMembers,
       .primary = "id",
       .example = "  quorvik-cli org +members team\n"
                  "  quorvik-cli org members team --limit 100 --format table",
       .read_only = true},
      {.name = "create",
       .description = "Create an organization",
       .flags = {{.name = "name", .shorthand = "n", .usage = "Organization name", .required = true},
                 {.name = "description", .shorthand = "d", .usage = "Description"}},
       .run = runCreate,
       .example = "  quorvik-cli org +create --name team --description 'The team'\n"
                  "  quorvik-cli org create -n infra"},
  };
}

}  // namespace qv::shortcuts::org
