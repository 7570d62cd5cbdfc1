// Issue labels ("issue tags") of one repository: list, create, update, delete.
#include "shortcuts/groups.h"

namespace qv::shortcuts::label {

namespace {

// The request is a GET on the repository's issue_tags list. It starts from the paging query, and
// keyword is added to that same query, so a search is paged in the same way as the full list.
Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  AddQueryArg(query, ctx, "keyword");
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/issue_tags", query);
}

// The name is put in the body directly because its flag is required and non-empty. The description
// goes through SetBodyArg instead, since that flag is optional and has no default.
Status runCreate(RuntimeContext& ctx) {
  std::string name = ctx.Arg("name");
  Value body = Value::MakeObject();
  body.Set("name", Value::String(name));
  body.Set("color", Value::String(ctx.Arg("color")));  // always sent, even when set to empty
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/issue_tags", &body);
}

// Refuses a call that changes nothing before any request is made, then sends a PATCH on the one
// label. For example, `label update 3001 --name defect --color '#D73A4A'` ends in a PATCH of
// .../issue_tags/3001.
Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  // An explicitly empty value counts the same as a missing one, so `--description ''` alone is
  // refused. The test works only because the update flags have no defaults: a default color like
  // the one of +create would make it pass every time.
  if (ctx.Arg("name").empty() && ctx.Arg("color").empty() && ctx.Arg("description").empty()) {
    return Fail("at least one of --name, --color, or --description is required");
  }
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "name");
  SetBodyArg(body, ctx, "color");
  SetBodyArg(body, ctx, "description");
  return CallAndOutput(ctx, "PATCH", ctx.V1RepoPath() + "/issue_tags/" + id, &body);
}

// The id in the path is all the request carries; there is no body.
Status runDelete(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  return CallAndOutput(ctx, "DELETE", ctx.V1RepoPath() + "/issue_tags/" + id);
}

// Shared by +update and +delete, whose handlers append the id to the path without a check of their
// own. The limits therefore have to stand here: a value must be given, must not be empty and must
// be an integer from 1 up. An empty id would leave a path ending in "/issue_tags/", which names no
// label.
const Flag idFlag{.name = "id",
                  .shorthand = "i",
                  .usage = "Label ID",
                  .required = true,
                  .non_empty = true,
                  .integer = Flag::Range{1, cli::kNoMaximum},
                  .path_segment = true};

}  // namespace

// Each handler looks its arguments up by the flag names written here, so a renamed flag has to be
// renamed in the handler too. All four need a repository because every path starts from
// V1RepoPath.
std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List issue labels",
       .flags = {{.name = "keyword", .shorthand = "k", .usage = "Search keyword"},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli label +list\n"
                  "  quorvik-cli label list --keyword bug",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create an issue label",
       .flags = {{.name = "name",
                  .shorthand = "n",
                  .usage = "Label name",
                  .required = true,
                  .non_empty = true},
                 {.name = "color",
                  .shorthand = "c",
                  .usage = "Label color (hex, e.g. #FF0000)",
                  .default_value = "#F17013"},
                 {.name = "description", .shorthand = "d", .usage = "Label description"}},
       .run = runCreate,
       .example = "  quorvik-cli label +create --name needs-review --color '#FBCA04'\n"
                  "  quorvik-cli label create -n question -d 'Further information is requested'",
       .needs_repo = true},
      {.name = "update",
       .description = "Update an issue label",
       .flags = {idFlag,
                 {.name = "name", .shorthand = "n", .usage = "New name"},
                 {.name = "color", .shorthand = "c", .usage = "New color (hex, e.g. #FF0000)"},
                 {.name = "description", .shorthand = "d", .usage = "New description"}},
       .run = runUpdate,
       .primary = "id",
       .example = "  quorvik-cli label +update 3001 --description 'Something is broken'\n"
                  "  quorvik-cli label update 3001 --name defect --color '#D73A4A'",
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete an issue label",
       .flags = {idFlag},
       .run = runDelete,
       .primary = "id",
       .example = "  quorvik-cli label +delete 3001\n"
                  "  quorvik-cli label delete --id 3001 -R team/tool",
       .needs_repo = true,
       .destructive = true},
  };
}

}  // namespace qv::shortcuts::label
