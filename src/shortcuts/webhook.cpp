// Webhooks of one repository: list, create, view, update, delete, and a test delivery.
#include "shortcuts/groups.h"

namespace qv::shortcuts::webhook {

namespace {

// Splits at every comma, trims each piece and drops the empty ones, keeping the order.
Value eventList(const std::string& text) {
  Value list = Value::MakeList();
  size_t start = 0;
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    size_t b = piece.find_first_not_of(" \t\r\n\v\f");
    size_t e = piece.find_last_not_of(" \t\r\n\v\f");
    if (b != std::string::npos) list.Push(Value::String(piece.substr(b, e - b + 1)));
    start = comma + 1;
  }
  return list;
}

Status runList(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "GET", ctx.V1RepoPath() + "/webhooks");
}

Status runCreate(RuntimeContext& ctx) {
  std::string url = ctx.Arg("url");
  Value body = Value::MakeObject();
  body.Set("url", Value::String(url));
  body.Set("type", Value::String("gitea"));
  body.Set("active", Value::Bool(ctx.Arg("active") == "true"));
  body.Set("content_type", Value::String(ctx.Arg("content-type")));
  body.Set("http_method", Value::String("POST"));
  body.Set("branch_filter", Value::String(ctx.Arg("branch-filter")));
  body.Set("events", eventList(ctx.Arg("events")));
  SetBodyArg(body, ctx, "secret");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/webhooks", &body);
}

// +view, +delete and +test: one request on the webhook named by --id.
Status runOnID(RuntimeContext& ctx, const char* method, const char* suffix) {
  std::string id = ctx.Arg("id");
  return CallAndOutput(ctx, method, ctx.V1RepoPath() + "/webhooks/" + id + suffix);
}

Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "url");
  if (auto v = ctx.Arg("events"); !v.empty()) body.Set("events", eventList(v));
  SetBodyArg(body, ctx, "content-type", "content_type");
  SetBodyArg(body, ctx, "secret");
  SetBodyArg(body, ctx, "branch-filter", "branch_filter");
  if (auto v = ctx.Arg("active"); !v.empty()) body.Set("active", Value::Bool(v == "true"));
  if (body.Members().empty()) return Fail("at least one update field is required");
  return CallAndOutput(ctx, "PUT", ctx.V1RepoPath() + "/webhooks/" + id, &body);
}

const Flag idFlag{.Name = "id",
                  .Short = "i",
                  .Usage = "Webhook ID",
                  .Required = true,
                  .NonEmpty = true,
                  .PathSegment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.Name = "list",
       .Description = "List webhooks",
       .Run = runList,
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "create",
       .Description = "Create a webhook",
       .Flags = {{.Name = "url",
                  .Short = "u",
                  .Usage = "Webhook URL",
                  .Required = true,
                  .NonEmpty = true},
                 {.Name = "events",
                  .Short = "e",
                  .Usage = "Comma-separated events "
                           "(push,create,delete,issues_only,pull_request_only)",
                  .Default = "push"},
                 {.Name = "content-type",
                  .Usage = "Content type: json, form",
                  .Default = "json",
                  .Values = {"json", "form"}},
                 {.Name = "secret", .Short = "s", .Usage = "Webhook secret"},
                 {.Name = "branch-filter",
                  .Short = "b",
                  .Usage = "Branch filter glob pattern",
                  .Default = "*"},
                 {.Name = "active",
                  .Usage = "Enable webhook (true/false)",
                  .Default = "true",
                  .Values = {"true", "false"}}},
       .Run = runCreate,
       .NeedsRepo = true},
      {.Name = "view",
       .Description = "View webhook details",
       .Flags = {idFlag},
       .Run = [](RuntimeContext& ctx) { return runOnID(ctx, "GET", ""); },
       .NeedsRepo = true,
       .ReadOnly = true},
      {.Name = "update",
       .Description = "Update a webhook",
       .Flags = {idFlag,
                 {.Name = "url", .Short = "u", .Usage = "New webhook URL"},
                 {.Name = "events", .Short = "e", .Usage = "Comma-separated events"},
                 {.Name = "content-type",
                  .Usage = "Content type: json, form",
                  .Values = {"json", "form"}},
                 {.Name = "secret", .Short = "s", .Usage = "New webhook secret"},
                 {.Name = "branch-filter", .Short = "b", .Usage = "Branch filter glob pattern"},
                 {.Name = "active",
                  .Usage = "Enable webhook (true/false)",
                  .Values = {"true", "false"}}},
       .Run = runUpdate,
       .NeedsRepo = true},
      {.Name = "delete",
       .Description = "Delete a webhook",
       .Flags = {idFlag},
       .Run = [](RuntimeContext& ctx) { return runOnID(ctx, "DELETE", ""); },
       .NeedsRepo = true,
       .Destructive = true},
      {.Name = "test",
       .Description = "Test a webhook delivery",
       .Flags = {idFlag},
       .Run = [](RuntimeContext& ctx) { return runOnID(ctx, "POST", "/tests"); },
       .NeedsRepo = true},
  };
}

}  // namespace qv::shortcuts::webhook
