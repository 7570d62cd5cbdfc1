// Pull request commands: list, open, inspect, merge, close, review and comment on the pull
// requests of one repository.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "shortcuts/groups.h"

namespace qv::shortcuts::pr {

namespace {

// The path of one pull request. Required flags are demanded by the parser; an explicitly empty
// value gets through and is used as it is.
std::string pullPath(const RuntimeContext& ctx) {
  return ctx.RepoPath() + "/pulls/" + ctx.Arg("id");
}

// Turns a JSON number into a 64-bit integer, truncating toward zero. Integers the decoder kept
// as digits are read from the digits so that large ids stay exact. Values outside the 64-bit
// range have no integer form.
std::optional<int64_t> toInt64(const Value& number) {
  if (number.IsBigInteger()) {
    std::string_view digits = number.BigDigits();
    int64_t out = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
  }
  double d = std::trunc(number.AsNumber());
  // 2^63 is exact as a double; anything at or above it does not fit.
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::nullopt;
  return static_cast<int64_t>(d);
}

// The id of the issue record behind a pull request, from the pull request detail answer. It is
// not the pull request number: comments are posted as journals of that issue.
Result<int64_t> extractIssueID(const Envelope& env) {
  if (!env.data || !env.data->IsObject()) return Fail("unexpected PR response format");
  const Value* issue = env.data->Find("issue");
  if (!issue || !issue->IsObject()) return Fail("PR response missing issue field");
  const Value* id = issue->Find("id");
  if (!id || !id->IsNumber()) return Fail("PR response missing issue.id field");
  std::optional<int64_t> n = toInt64(*id);
  if (!n) return Fail("PR response missing issue.id field");
  return *n;
}

// The forge's review state for an action word; the comparison is exact, and any word other than
// the two known ones is a plain comment review.
std::string mapAction(const std::string& action) {
  if (action == "approve") return "approved";
  if (action == "request-changes") return "changes_requested";
  return "commented";
}

Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  if (std::string state = ctx.Arg("state"); !state.empty()) query["state"] = {state};
  return QueryAndOutput(ctx, "GET", ctx.RepoPath() + "/pulls", query);
}

Status runCreate(RuntimeContext& ctx) {
  std::string base = ctx.Arg("base");
  Value body = Value::MakeObject();
  body.Set("title", Value::String(ctx.Arg("title")));
  body.Set("head", Value::String(ctx.Arg("head")));
  body.Set("base", Value::String(base.empty() ? "master" : base));
  if (std::string text = ctx.Arg("body"); !text.empty()) body.Set("body", Value::String(text));
  return CallAndOutput(ctx, "POST", ctx.RepoPath() + "/pulls", &body);
}

Status runView(RuntimeContext& ctx) { return CallAndOutput(ctx, "GET", pullPath(ctx)); }

Status runMerge(RuntimeContext& ctx) {
  // The method word is the forge's own and is passed on unchecked.
  std::string method = ctx.Arg("method");
  Value body = Value::MakeObject();
  body.Set("do", Value::String(method.empty() ? "merge" : method));
  return CallAndOutput(ctx, "POST", pullPath(ctx) + "/pr_merge", &body);
}

Status runClose(RuntimeContext& ctx) {
  return CallAndOutput(ctx, "POST", pullPath(ctx) + "/refuse_merge");
}

// Both +files and +diff show the changed files; the forge has no separate diff answer.
Status runFiles(RuntimeContext& ctx) { return CallAndOutput(ctx, "GET", pullPath(ctx) + "/files"); }

Status runReview(RuntimeContext& ctx) {
  std::string action = ctx.Arg("action");
  Value body = Value::MakeObject();
  body.Set("body", Value::String(ctx.Arg("body")));
  body.Set("action", Value::String(mapAction(action.empty() ? "comment" : action)));
  return CallAndOutput(ctx, "POST", pullPath(ctx) + "/reviews", &body);
}

Status runComment(RuntimeContext& ctx) {
  std::string notes = ctx.Arg("body");
  Result<Envelope> detail = ctx.CallAPI("GET", pullPath(ctx), nullptr);
  if (!detail) return Error::Wrap("fetch PR", detail.error());
  Result<int64_t> issueID = extractIssueID(*detail);
  if (!issueID) return issueID.error();
  Value body = Value::MakeObject();
  body.Set("notes", Value::String(notes));
  std::string path = ctx.V1RepoPath() + "/issues/" + std::to_string(*issueID) + "/journals";
  return CallAndOutput(ctx, "POST", path, &body);
}

// What +files and +diff print (Shortcut::result).
constexpr const char* kFiles = "data.files (filename, status, patch).";

const Flag kIDFlag{.name = "id",
                   .shorthand = "i",
                   .usage = "PR number",
                   .required = true,
                   .integer = Flag::Range{1, cli::kNoMaximum},
                   .path_segment = true};

}  // namespace

std::vector<Shortcut> Shortcuts() {
  return {
      {.name = "list",
       .description = "List pull requests",
       .flags = {{.name = "state",
                  .shorthand = "s",
                  .usage = "Filter: open, merged, closed",
                  .default_value = "open",
                  .values = {"open", "merged", "closed"}},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli pr +list\n"
                  "  quorvik-cli pr list --state merged --limit 50 --format table",
       .result = "data.pull_requests, each with id (what pr tools take), title, state, head, base.",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a pull request",
       .flags = {{.name = "title", .shorthand = "t", .usage = "PR title", .required = true},
                 {.name = "body",
                  .shorthand = "b",
                  .usage = "PR description",
                  .from_file = kBodyFileFlag.name},
                 kBodyFileFlag,
                 {.name = "head", .usage = "Source branch", .required = true},
                 {.name = "base", .usage = "Target branch", .default_value = "master"}},
       .run = runCreate,
       .example = "  quorvik-cli pr +create --title 'Fix the crash' --head fix-crash\n"
                  "  quorvik-cli pr create -t 'Release 2.0' --head release --base main --body-file "
                  "notes.md",
       .result = "data is the pull request, with its id.",
       .needs_repo = true},
      {.name = "view",
       .description = "View pull request details",
       .flags = {kIDFlag},
       .run = runView,
       .primary = "id",
       .example = "  quorvik-cli pr +view 7\n"
                  "  quorvik-cli pr view --id 7 --format yaml",
       .result = "data is the pull request (title, state, body, files).",
       .needs_repo = true,
       .read_only = true},
      {.name = "merge",
       .description = "Merge a pull request",
       .flags = {kIDFlag,
                 {.name = "method",
                  .shorthand = "m",
                  .usage = "Merge method: merge, rebase, squash",
                  .default_value = "merge",
                  .values = {"merge", "rebase", "squash"}}},
       .run = runMerge,
       .primary = "id",
       .example = "  quorvik-cli pr +merge 7\n"
                  "  quorvik-cli pr merge 7 --method squash",
       .result = kConfirmation,
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "close",
       .description = "Close a pull request",
       .flags = {kIDFlag},
       .run = runClose,
       .primary = "id",
       .example = "  quorvik-cli pr +close 7\n"
                  "  quorvik-cli pr close --id 7 -R team/tool",
       .result = kConfirmation,
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "files",
       .description = "List changed files in a pull request",
       .flags = {kIDFlag},
       .run = runFiles,
       .primary = "id",
       .example = "  quorvik-cli pr +files 7\n"
                  "  quorvik-cli pr files 7 --jq '.data.files[].filename'",
       .result = kFiles,
       .needs_repo = true,
       .read_only = true},
      {.name = "diff",
       .description = "Show diff for a pull request",
       .flags = {kIDFlag},
       .run = runFiles,
       .primary = "id",
       .example = "  quorvik-cli pr +diff 7\n"
                  "  quorvik-cli pr diff 7 --format yaml",
       .result = "as pr_files, " + std::string(kFiles),
       .needs_repo = true,
       .read_only = true},
      {.name = "review",
       .description = "Submit a review on a pull request",
       .flags =
           {kIDFlag,
            {.name = "body", .shorthand = "b", .usage = "Review comment body", .required = true},
            {.name = "action",
             .shorthand = "a",
             .usage = "Review action: approve, comment, request-changes",
             .default_value = "comment",
             .values = {"approve", "comment", "request-changes"}}},
       .run = runReview,
       .primary = "id",
       .example = "  quorvik-cli pr +review 7 --action approve --body 'Looks good'\n"
                  "  quorvik-cli pr review 7 -a request-changes -b 'Please add a test'",
       .result = "data is the review.",
       .needs_repo = true},
      {.name = "comment",
       .description = "Add a comment to a pull request",
       .flags = {kIDFlag,
                 {.name = "body",
                  .shorthand = "b",
                  .usage = "Comment body",
                  .required = true,
                  .from_file = kBodyFileFlag.name},
                 kBodyFileFlag},
       .run = runComment,
       .primary = "id",
       .example = "  quorvik-cli pr +comment 7 --body 'Thanks!'\n"
                  "  quorvik-cli pr comment 7 --body-file review.md",
       .result = "data is the comment.",
       .needs_repo = true},
  };
}

}  // namespace qv::shortcuts::pr
