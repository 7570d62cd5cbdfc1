// Milestones of one repository: list, view, create, update, close, delete.
#include "shortcuts/groups.h"

namespace qv::shortcuts::milestone {

namespace {

// Three flags travel under other names than the user types: state becomes category, sort becomes
// sort_by and direction becomes sort_direction. Only keyword keeps its name.
Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  std::string state = ctx.Arg("state");
  // "all" is a word of this command line and is expressed by leaving the filter out. With the
  // flag's default the query has category=opening, with `--state closed` it has category=closed,
  // and with `--state all` it has no category.
  if (!state.empty() && state != "all") query["category"] = {state};
  AddQueryArg(query, ctx, "keyword");
  AddQueryArg(query, ctx, "sort", "sort_by");
  AddQueryArg(query, ctx, "direction", "sort_direction");
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/milestones", query);
}

// +view and +delete: one request on the milestone named by --id.
Status runOnID(RuntimeContext& ctx, const char* method) {
  std::string id = ctx.Arg("id");
  // The method alone decides whether the milestone is read or removed, as the path is the same for
  // both: `+view 101` sends GET and `+delete 101` sends DELETE to .../milestones/101.
  return CallAndOutput(ctx, method, ctx.V1RepoPath() + "/milestones/" + id);
}

// Only the name is certain to be there, as its flag is required and non-empty; the description and
// the due date are optional.
Status runCreate(RuntimeContext& ctx) {
  std::string name = ctx.Arg("name");
  Value body = Value::MakeObject();
  body.Set("name", Value::String(name));
  SetBodyArg(body, ctx, "description");
  // The flag is called due, but the body's key is effective_date, the same word that --sort takes
  // for this date.
  SetBodyArg(body, ctx, "due", "effective_date");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/milestones", &body);
}

// Sends a PATCH with changes to the name, the description or the due date. The state is not among
// them; closing goes through runClose and a different path.
Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  // Stops before any request when there is nothing to change. An empty value counts as not given,
  // so `--due ''` alone is refused. None of the three flags may get a default, or this test would
  // no longer catch a call without changes.
  if (ctx.Arg("name").empty() && ctx.Arg("description").empty() && ctx.Arg("due").empty()) {
    return Fail("at least one of --name, --description, or --due is required");
  }
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "name");
  SetBodyArg(body, ctx, "description");
  SetBodyArg(body, ctx, "due", "effective_date");
  return CallAndOutput(ctx, "PATCH", ctx.V1RepoPath() + "/milestones/" + id, &body);
}

// Closing is a POST to an address of its own with a fixed status, not a PATCH of the milestone.
// The status word is the same "closed" that the list filter uses.
Status runClose(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  Value body = Value::MakeObject();
  body.Set("status", Value::String("closed"));
  // Built by hand from owner and repo because this address lacks the prefix that V1RepoPath puts
  // in front for the other requests here. For milestone 101 of team/tool it is
  // "/team/tool/milestones/101/update_status".
  std::string path = "/" + ctx.owner + "/" + ctx.repo + "/milestones/" + id + "/update_status";
  return CallAndOutput(ctx, "POST", path, &body);
}

// One definition for the view, update, close and delete records, so that all four accept the same
// ids: integers from 1 up, never empty. The handlers place the value in the path as they get it.
const Flag idFlag{.name = "id",
                  .shorthand = "i",
                  .usage = "Milestone ID",
                  .required = true,
                  .non_empty = true,
                  .integer = Flag::Range{1, cli::kNoMaximum},
                  .path_segment = true};

}  // namespace

// The list flags' words are passed on untranslated, apart from "all", so a word added to one of
// the values lists reaches the forge as written. The view and delete records use small lambdas
// because runOnID takes a method besides the context. Of the commands that change something, only
// delete is marked destructive; close is not.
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
       .example = "  quorvik-cli milestone +list\n"
                  "  quorvik-cli milestone list --state all --sort effective_date --direction asc",
       .needs_repo = true,
       .read_only = true},
      {.name = "view",
       .description = "View milestone details",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "GET"); },
       .primary = "id",
       .example = "  quorvik-cli milestone +view 101\n"
                  "  quorvik-cli milestone view --id 101 --format yaml",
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
       .example = "  quorvik-cli milestone +create --name 'Version 2.0' --due 2025-06-30\n"
                  "  quorvik-cli milestone create -n 'Version 2.1' -d 'The next one'",
       .needs_repo = true},
      {.name = "update",
       .description = "Update a milestone",
       .flags = {idFlag,
                 {.name = "name", .shorthand = "n", .usage = "New name"},
                 {.name = "description", .shorthand = "d", .usage = "New description"},
                 {.name = "due", .usage = "New due date (YYYY-MM-DD)"}},
       .run = runUpdate,
       .primary = "id",
       .example = "  quorvik-cli milestone +update 101 --due 2025-07-31\n"
                  "  quorvik-cli milestone update 101 --name 'Version 2.0 (late)'",
       .needs_repo = true},
      {.name = "close",
       .description = "Close a milestone",
       .flags = {idFlag},
       .run = runClose,
       .primary = "id",
       .example = "  quorvik-cli milestone +close 101\n"
                  "  quorvik-cli milestone close --id 101 -R team/tool",
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete a milestone",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "DELETE"); },
       .primary = "id",
       .example = "  quorvik-cli milestone +delete 101\n"
                  "  quorvik-cli milestone delete 101 -R team/tool",
       .needs_repo = true,
       .destructive = true},
  };
}

}  // namespace qv::shortcuts::milestone
