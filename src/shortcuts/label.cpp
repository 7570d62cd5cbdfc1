// Issue labels ("issue tags") of one repository: list, create, update, delete.
#include "shortcuts/groups.h"

namespace qv::shortcuts::label {

namespace {

Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  AddQueryArg(query, ctx, "keyword");
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/issue_tags", query);
}

Status runCreate(RuntimeContext& ctx) {
  std::string name = ctx.Arg("name");
  Value body = Value::MakeObject();
  body.Set("name", Value::String(name));
  body.Set("color", Value::String(ctx.Arg("color")));  // always sent, even when set to empty
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/issue_tags", &body);
}

Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  if (ctx.Arg("name").empty() && ctx.Arg("color").empty() && ctx.Arg("description").empty()) {
    return Fail("at least one of --name, --color, or --description is required");
  }
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "name");
  SetBodyArg(body, ctx, "color");
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "PATCH", ctx.V1RepoPath() + "/issue_tags/" + id, &body);
}

Status runDelete(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  return CallAndOutput(ctx, "DELETE", ctx.V1RepoPath() + "/issue_tags/" + id);
}

const Flag idFlag{.Name = "id",
                  .Short = "i",
                  .Usage = "Label ID",
                  .Required = true,
                  .NonEmpty = true,
                  .PathSegment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List issue labels",
       .Flags = {{.Name = "keyword", .Short = "k", .Usage = "Search keyword"},
                 kPageFlag,
                 kLimitFlag},
       .Run = runList,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "create",
       .Description = "Create an issue label",
       .Flags = {{.Name = "name",
                  .Short = "n",
                  .Usage = "Label name",
                  .Required = true,
                  .NonEmpty = true},
                 {.Name = "color",
                  .Short = "c",
                  .Usage = "Label color (hex, e.g. #FF0000)",
                  .Default = "#F17013"},
                 {.Name = "description", .Short = "d", .Usage = "Label description"}},
       .Run = runCreate,
       .NeedsRepo = true},
      {.Name = "update",
       .Description = "Update an issue label",
       .Flags = {idFlag,
                 {.Name = "name", .Short = "n", .Usage = "New name"},
                 {.Name = "color", .Short = "c", .Usage = "New color (hex, e.g. #FF0000)"},
                 {.Name = "description", .Short = "d", .Usage = "New description"}},
       .Run = runUpdate,
       .NeedsRepo = true},
      {.Name = "delete",
       .Description = "Delete an issue label",
       .Flags = {idFlag},
       .Run = runDelete,
       .NeedsRepo = true,
       .Destructive = true},
  };
}

}  // namespace qv::shortcuts::label
