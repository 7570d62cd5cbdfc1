// Milestones of one repository: list, view, create, update, close, delete.
#include "shortcuts/groups.h"

namespace qv::shortcuts::milestone {

namespace {

Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  std::string state = ctx.Arg("state");
  if (!state.empty() && state != "all") query["category"] = {state};
  AddQueryArg(query, ctx, "keyword");
  AddQueryArg(query, ctx, "sort", "sort_by");
  AddQueryArg(query, ctx, "direction", "sort_direction");
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/milestones", query);
}

// +view and +delete: one request on the milestone named by --id.
Status runOnID(RuntimeContext& ctx, const char* method) {
  std::string id = ctx.Arg("id");
  return CallAndOutput(ctx, method, ctx.V1RepoPath() + "/milestones/" + id);
}

Status runCreate(RuntimeContext& ctx) {
  std::string name = ctx.Arg("name");
  Value body = Value::MakeObject();
  body.Set("name", Value::String(name));
  SetBodyArg(body, ctx, "description");
  SetBodyArg(body, ctx, "due", "effective_date");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/milestones", &body);
}

Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  if (ctx.Arg("name").empty() && ctx.Arg("description").empty() && ctx.Arg("due").empty()) {
    return Fail("at least one of --name, --description, or --due is required");
  }
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "name");
  SetBodyArg(body, ctx, "description");
  SetBodyArg(body, ctx, "due", "effective_date");
  return CallAndOutput(ctx, "PATCH", ctx.V1RepoPath() + "/milestones/" + id, &body);
}

Status runClose(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  Value body = Value::MakeObject();
  body.Set("status", Value::String("closed"));
  std::string path = "/" + ctx.Owner + "/" + ctx.Repo + "/milestones/" + id + "/update_status";
  return CallAndOutput(ctx, "POST", path, &body);
}

const Flag idFlag{.Name = "id",
                  .Short = "i",
                  .Usage = "Milestone ID",
                  .Required = true,
                  .NonEmpty = true,
                  .PathSegment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List milestones",
       .Flags = {{.Name = "state",
                  .Short = "s",
                  .Usage = "Filter by state: opening, closed, all",
                  .Default = "opening",
                  .Values = {"opening", "closed", "all"}},
                 {.Name = "keyword", .Short = "k", .Usage = "Search keyword"},
                 {.Name = "sort",
                  .Usage = "Sort by: created_on, updated_on, effective_date, issues_count, percent",
                  .Default = "created_on",
                  .Values = {"created_on", "updated_on", "effective_date", "issues_count",
                             "percent"}},
                 {.Name = "direction",
                  .Short = "d",
                  .Usage = "Sort direction: asc, desc",
                  .Default = "desc",
                  .Values = {"asc", "desc"}},
                 kPageFlag,
                 kLimitFlag},
       .Run = runList,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "view",
       .Description = "View milestone details",
       .Flags = {idFlag},
       .Run = [](RuntimeContext& ctx) { return runOnID(ctx, "GET"); },
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "create",
       .Description = "Create a milestone",
       .Flags = {{.Name = "name",
                  .Short = "n",
                  .Usage = "Milestone name",
                  .Required = true,
                  .NonEmpty = true},
                 {.Name = "description", .Short = "d", .Usage = "Milestone description"},
                 {.Name = "due", .Usage = "Due date (YYYY-MM-DD)"}},
       .Run = runCreate,
       .NeedsRepo = true},
      {.Name = "update",
       .Description = "Update a milestone",
       .Flags = {idFlag,
                 {.Name = "name", .Short = "n", .Usage = "New name"},
                 {.Name = "description", .Short = "d", .Usage = "New description"},
                 {.Name = "due", .Usage = "New due date (YYYY-MM-DD)"}},
       .Run = runUpdate,
       .NeedsRepo = true},
      {.Name = "close",
       .Description = "Close a milestone",
       .Flags = {idFlag},
       .Run = runClose,
       .NeedsRepo = true},
      {.Name = "delete",
       .Description = "Delete a milestone",
       .Flags = {idFlag},
       .Run = [](RuntimeContext& ctx) { return runOnID(ctx, "DELETE"); },
       .NeedsRepo = true,
       .Destructive = true},
  };
}

}  // namespace qv::shortcuts::milestone
