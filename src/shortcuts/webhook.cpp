// Webhooks of one repository: list, create, view, update, delete, and a test delivery.
#include "shortcuts/groups.h"

namespace qv::shortcuts::webhook {

namespace {

// Splits at every comma, trims each piece and drops the empty ones, keeping the order.
Value eventList(const std::string& text) {
  // Stays an empty list, not null, when the text holds nothing but commas and blanks.
  Value list = Value::MakeList();
  size_t start = 0;
  // The bound is inclusive, so that an empty text or one ending in a comma gets a last pass with
  // an empty piece, which is dropped. The pass that reaches the end of the text sets start to size
  // + 1, and that ends the loop.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    // The last piece has no comma after it and runs to the end of the text. Leaving npos here
    // would make comma + 1 wrap to 0 and start the loop over without end.
    if (comma == std::string::npos) comma = text.size();
    std::string piece = text.substr(start, comma - start);
    size_t b = piece.find_first_not_of(" \t\r\n\v\f");
    size_t e = piece.find_last_not_of(" \t\r\n\v\f");
    // For a blank piece both searches give npos, so testing b alone is enough. " create " gives b
    // = 1 and e = 6, hence the six characters from index 1.
    if (b != std::string::npos) list.Push(Value::String(piece.substr(b, e - b + 1)));
    start = comma + 1;
  }
  return list;
}

// The path comes from the repository in the context, which is why every entry of the table sets
// needs_repo.
Status runList(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "GET", ctx.V1RepoPath() + "/webhooks");
}

// Sends a complete description of the webhook, with the flag defaults filling what was not given:
// --url alone yields active true, content type json, branch filter "*" and the single event
// "push". The type and the HTTP method are fixed here and have no flag.
Status runCreate(RuntimeContext& ctx) {
  std::string url = ctx.Arg("url");
  Value body = Value::MakeObject();
  body.Set("url", Value::String(url));
  body.Set("type", Value::String("gitea"));
  // The flag's text becomes a JSON boolean; its allowed values are "true" and "false", so anything
  // but "true" can only mean false.
  body.Set("active", Value::Bool(ctx.Arg("active") == "true"));
  body.Set("content_type", Value::String(ctx.Arg("content-type")));
  body.Set("http_method", Value::String("POST"));
  body.Set("branch_filter", Value::String(ctx.Arg("branch-filter")));
  body.Set("events", eventList(ctx.Arg("events")));
  // The secret has no default, so it goes through the helper for optional values instead of being
  // set directly like the fields above.
  SetBodyArg(body, ctx, "secret");
  return CallAndOutput(ctx, "POST", ctx.V1RepoPath() + "/webhooks", &body);
}

// +view, +delete and +test: one request on the webhook named by --id.
Status runOnID(RuntimeContext& ctx, const char* method, const char* suffix) {
  // The suffix brings its own leading slash: with id 5, +test posts to .../webhooks/5/tests, while
  // the empty suffix of +view and +delete leaves .../webhooks/5.
  std::string id = ctx.Arg("id");
  return CallAndOutput(ctx, method, ctx.V1RepoPath() + "/webhooks/" + id + suffix);
}

// Builds a partial body holding just the fields named on the command line. This works because the
// flags of +update have no defaults, so an empty value means that the flag was not given.
Status runUpdate(RuntimeContext& ctx) {
  std::string id = ctx.Arg("id");
  Value body = Value::MakeObject();
  SetBodyArg(body, ctx, "url");
  if (auto v = ctx.Arg("events"); !v.empty()) body.Set("events", eventList(v));
  // The last argument is the key in the body, needed where the flag is spelled with a hyphen and
  // the field with an underscore.
  SetBodyArg(body, ctx, "content-type", "content_type");
  SetBodyArg(body, ctx, "secret");
  SetBodyArg(body, ctx, "branch-filter", "branch_filter");
  // There are three cases here: true, false and not given. Without the test for emptiness, an
  // update of the URL alone would also send active=false.
  if (auto v = ctx.Arg("active"); !v.empty()) body.Set("active", Value::Bool(v == "true"));
  // The id goes into the path and not the body, so an id alone ends here before any request is
  // made. The check counts on SetBodyArg adding nothing for a flag that was not given.
  if (body.Members().empty()) return Fail("at least one update field is required");
  return CallAndOutput(ctx, "PUT", ctx.V1RepoPath() + "/webhooks/" + id, &body);
}

// Shared by the four commands that address one webhook. The limits set here (an integer from 1 up,
// fit for a path segment) are what let runOnID and runUpdate put the text into the URL without
// checking it themselves.
const Flag idFlag{.name = "id",
                  .shorthand = "i",
                  .usage = "Webhook ID",
                  .required = true,
                  .non_empty = true,
                  .integer = Flag::Range{1, cli::kNoMaximum},
                  .path_segment = true};

}  // namespace

// The defaults of +create must not be copied to +update: runUpdate would take them for given
// values and overwrite fields the user never mentioned. The lambdas supply the method and suffix
// that runOnID needs, as a run function receives the context alone.
std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List webhooks",
       .run = runList,
       .example = "  quorvik-cli webhook +list\n"
                  "  quorvik-cli webhook list --format table",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a webhook",
       .flags = {{.name = "url",
                  .shorthand = "u",
                  .usage = "Webhook URL",
                  .required = true,
                  .non_empty = true},
                 {.name = "events",
                  .shorthand = "e",
                  .usage = "Comma-separated events "
                           "(push,create,delete,issues_only,pull_request_only)",
                  .default_value = "push"},
                 {.name = "content-type",
                  .usage = "Content type: json, form",
                  .default_value = "json",
                  .values = {"json", "form"}},
                 {.name = "secret", .shorthand = "s", .usage = "Webhook secret"},
                 {.name = "branch-filter",
                  .shorthand = "b",
                  .usage = "Branch filter glob pattern",
                  .default_value = "*"},
                 {.name = "active",
                  .usage = "Enable webhook (true/false)",
                  .default_value = "true",
                  .values = {"true", "false"}}},
       .run = runCreate,
       .example = "  quorvik-cli webhook +create --url https://ci.example/hook\n"
                  "  quorvik-cli webhook create -u https://ci.example/hook -e "
                  "push,pull_request_only --secret s3cret",
       .needs_repo = true},
      {.name = "view",
       .description = "View webhook details",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "GET", ""); },
       .primary = "id",
       .example = "  quorvik-cli webhook +view 5\n"
                  "  quorvik-cli webhook view --id 5 --format yaml",
       .needs_repo = true,
       .read_only = true},
      {.name = "update",
       .description = "Update a webhook",
       .flags = {idFlag,
                 {.name = "url", .shorthand = "u", .usage = "New webhook URL"},
                 {.name = "events", .shorthand = "e", .usage = "Comma-separated events"},
                 {.name = "content-type",
                  .usage = "Content type: json, form",
                  .values = {"json", "form"}},
                 {.name = "secret", .shorthand = "s", .usage = "New webhook secret"},
                 {.name = "branch-filter", .shorthand = "b", .usage = "Branch filter glob pattern"},
                 {.name = "active",
                  .usage = "Enable webhook (true/false)",
                  .values = {"true", "false"}}},
       .run = runUpdate,
       .primary = "id",
       .example = "  quorvik-cli webhook +update 5 --active false\n"
                  "  quorvik-cli webhook update 5 --events push,create --content-type form",
       .needs_repo = true},
      {.name = "delete",
       .description = "Delete a webhook",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "DELETE", ""); },
       .primary = "id",
       .example = "  quorvik-cli webhook +delete 5\n"
                  "  quorvik-cli webhook delete --id 5 -R team/tool",
       .needs_repo = true,
       .destructive = true},
      {.name = "test",
       .description = "Test a webhook delivery",
       .flags = {idFlag},
       .run = [](RuntimeContext& ctx) { return runOnID(ctx, "POST", "/tests"); },
       .primary = "id",
       .example = "  quorvik-cli webhook +test 5\n"
                  "  quorvik-cli webhook test 5 -R team/tool",
       .needs_repo = true},
  };
}

}  // namespace qv::shortcuts::webhook
