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
  std::string path = "/" + ctx.owner + "/" + ctx.repo + "/milestones/" + id + "/update_status";
  return CallAndOutput(ctx, "POST", path, &body);
}

const Flag idFlag{.name = "id",
                  .shorthand = "i",
                  .usage = "Milestone ID",
                  .required = true,
                  .non_empty = true,
                  .path_segment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List milestones",
       .flags = {{.name = "state",
                  .shorthand = "s",
                  .usage = "Filter by state: opening, closed, all",
                  .default_value = "opening",
                  .values = {"opening", "closed", "all"}},
                 {.name = "keyword", .shorthand = "k", .usage = "Search keyword"},
                 {.name = "sort",
                  .usage = "Sort by: created_on, updated_on, effective_date, issues_count, percent",
                  .default_value = "created_on",
                  .values = {"created_on", "updated_on", "effective_date", "issues_count",
                             "percent"}},
                 {.name = "direction",
                  .shorthand = "d",
                  .usage = "Sort direction: asc, desc",
                  .default_value = "desc",
                  .values = {"asc", "desc"}},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .needs_repo = true,
       .read_only = true},
      {.name = "view",
       .description = "View milestone details",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "GET"); },
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a milestone",
       .flags = {{.name = "name",
                  .shorthand = "n",
                  .usage = "Milestone name",
                  .required = true,
                  .non_empty = true},
                 {.name = "description", .shorthand = "d", .usage = "Milestone description"},
                 {.name = "due", .usage = "Due date (YYYY-MM-DD)"}},
       .run = runCreate,
       .needs_repo = true},
      {.name = "update",
       .description = "Update a milestone",
       .flags = {idFlag,
                 {.name = "name", .shorthand = "n", .usage = "New name"},
                 {.name = "description", .shorthand = "d", .usage = "New description"},
                 {.name = "due", .usage = "New due date (YYYY-MM-DD)"}},
       .run = runUpdate,
       .needs_repo = true},
      {.name = "close",
       .description = "Close a milestone",
       .flags = {idFlag},
       .run = runClose,
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete a milestone",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "DELETE"); },
       .needs_repo = true,
       .destructive = true},
  };
}

}  // namespace qv::shortcuts::milestone
