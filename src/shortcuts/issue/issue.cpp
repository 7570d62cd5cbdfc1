// Issues of one repository: list, create, view, close, reopen, update, assign, label, comment;
// the batch commands of the same group live in batch.cpp.
#include "shortcuts/issue/issue.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/common/batch_engine.h"
#include "shortcuts/groups.h"
#include "text/text.h"

namespace qv::shortcuts::issue {

namespace {

// What the results of several commands hold (Shortcut::result).
const char* const kUpdatedIssue = "data is the issue.";
const char* const kNewComment = "data is the comment.";

// A JSON number for an integer; one beyond the exact range of a double keeps its digits.
Value integerValue(long long n) {
  // A double holds each integer up to 2^53 = 9007199254740992 exactly. 9007199254740993 has no
  // double of its own and would be rounded to a neighbour, so it is sent as its digits; the same
  // holds below -2^53.
  constexpr long long kExact = 1LL << 53;
  if (n > kExact || n < -kExact) return Value::BigInteger(std::to_string(n));
  return Value::Number(static_cast<double>(n));
}

// "open" and "closed" in any case and with surrounding blanks, else a decimal status id as typed.
Result<long long> normalizeIssueStatus(const std::string& state) {
  std::string word = text::ToLowerASCII(text::TrimSpace(state));
  if (word == "open") return kStatusOpen;
  if (word == "closed") return kStatusClosed;
  // The words are tried first. A number is not compared with the two known statuses: "5" returns
  // 5, and it is left to the server to accept it or not.
  if (auto id = text::ParseInt64(state)) return *id;
  return Fail("invalid --state " + text::Quote(state) +
              ": use open, closed, or a numeric status_id");
}

// The number of a newly created issue, as used in its web address.
std::string createdIssueNumber(const Envelope& env) {
  // An answer without data is treated like one without the member: both hand IDText a null
  // pointer. labelNewIssue takes an empty result as "no number".
  return IDText(env.data ? env.data->Find("project_issues_index") : nullptr);
}

// Adds the label to the issue that `created` answers for. The creation request carries no label,
// so the flag is applied afterwards with the request of `+label --add` rather than dropped.
Status labelNewIssue(RuntimeContext& ctx, const Envelope& created, const std::string& label) {
  // The issue already exists at this point, so both faults below begin by saying so. Without that,
  // a user could take the command as failed and create the issue a second time.
  std::string prefix = "issue created but label " + label + " not applied: ";
  std::string number = createdIssueNumber(created);
  // An empty number would make the path end in "/issues//tags", so no request is sent without one.
  if (number.empty()) return Fail(prefix + "the answer has no project_issues_index");
  Value body = Value::MakeObject();
  body.Set("tag_id", Value::String(label));
  auto env = ctx.CallAPI("POST", IssuePath(ctx, number) + "/tags", &body);
  if (!env) return Fail(prefix + env.error().message);
  return {};
}

// The repository's labels as (name, id) pairs, from one list request.
Result<std::vector<std::pair<std::string, std::string>>> repositoryLabels(RuntimeContext& ctx,
                                                                          long long& more) {
  // Only the first page is asked for, with a limit of 100. A label outside that page cannot be
  // found by name, but it can still be given by its id, which LabelIDs passes through without a
  // lookup.
  transfer::Query query{{"limit", {"100"}}, {"page", {"1"}}};
  auto env = ctx.CallAPIWithQuery("GET", ctx.V1RepoPath() + "/issue_tags", query);
  if (!env) return Error::Wrap("look up labels", env.error());
  std::vector<std::pair<std::string, std::string>> labels;
  if (const Value* list = AnswerList(*env, "issue_tags")) {
    for (const Value& item : list->Items()) {
      const Value* name = item.Find("name");
      // The id goes into request paths: only a decimal one is taken.
      std::string id = IDText(item.Find("id"));
      if (name != nullptr && name->IsString() && IsDecimalID(id)) {
        labels.emplace_back(name->AsString(), id);
      }
    }
  }
  // With a total_count of 130 and 100 pairs kept, more is 30. Items passed over above, for want of
  // a text name or a decimal id, are counted here as well. An answer without meta gives 0.
  more = env->meta ? env->meta->total_count - static_cast<long long>(labels.size()) : 0;
  return labels;
}

// Builds the fault from the list already fetched, so the user sees which names would work without
// running another command. With the labels bug and docs and more = 3, the text ends in the two
// quoted names followed by "and 3 more"; a count of zero or less adds nothing.
std::string unknownLabel(const RuntimeContext& ctx, const std::string& value,
                         const std::vector<std::pair<std::string, std::string>>& labels,
                         long long more) {
  std::string text = "unknown label " + text::Quote(value) + ": ";
  if (labels.empty()) return text + ctx.owner + "/" + ctx.repo + " has no labels";
  text += "the labels of " + ctx.owner + "/" + ctx.repo + " are ";
  for (size_t i = 0; i < labels.size(); ++i) {
    text += (i == 0 ? "" : ", ") + text::Quote(labels[i].first);
  }
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

Status runList(RuntimeContext& ctx) {
  transfer::Query query = PageQuery(ctx);
  // The state is passed on under its flag name. It is not turned into a status id here, as
  // runUpdate does with its own --state.
  AddQueryArg(query, ctx, "state");
  return QueryAndOutput(ctx, "GET", ctx.V1RepoPath() + "/issues", query);
}

Status runCreate(RuntimeContext& ctx) {
  // A label name is looked up before anything is created.
  std::string label = ctx.Arg("label");
  if (!label.empty()) {
    // The value is looked up as one label and is not split at commas, unlike the lists of
    // runLabel: "bug,ui" is searched for as a single name.
    auto ids = LabelIDs(ctx, {.add = {label}});
    if (!ids) return ids.error();
    // LabelIDs keeps the length of each list, so the one value put in guarantees that front()
    // exists.
    label = ids->add.front();
  }
  std::string title = ctx.Arg("title");
  Value body = Value::MakeObject();
  body.Set("subject", Value::String(title));
  body.Set("status_id", integerValue(kStatusOpen));
  body.Set("priority_id", Value::Number(2));
  body.Set("done_ratio", Value::Number(0));
  // The flag name comes first and the key it fills second, so --milestone goes out as
  // fixed_version_id.
  SetBodyArg(body, ctx, "body", "description");
  SetBodyArg(body, ctx, "assignee", "assigned_to_id");
  SetBodyArg(body, ctx, "milestone", "fixed_version_id");
  auto created = ctx.CallAPI("POST", ctx.V1RepoPath() + "/issues", &body);
  if (!created) return created.error();

  // The creation request carries no label; a given label is applied to the new issue with the
  // same request as `+label --add`, so that the flag is never accepted and dropped.
  Status labelError;
  if (!label.empty()) labelError = labelNewIssue(ctx, *created, label);
  // The new issue is printed before a label fault is returned, so its number reaches the user even
  // when the label could not be applied. If printing fails too, the output fault is the one
  // returned.
  if (auto err = ctx.Output(*created); !err.ok()) return err;
  return labelError;
}

Status runView(RuntimeContext& ctx) {
  std::string number = ctx.Arg("number");
  return CallAndOutput(ctx, "GET", IssuePath(ctx, number), nullptr);
}

// `+close` and `+reopen`: the issue fetched, then PATCHed with its own text and the new status.
Status runSetStatus(RuntimeContext& ctx, long long status) {
  std::string number = ctx.Arg("number");
  // The fetch supplies the texts that PatchBody sends back, and it also guards the change: a
  // failed request or an answer without a subject ends the command before the PATCH.
  auto issue = FetchExistingIssue(ctx, number);
  if (!issue) return issue.error();
  Value body = PatchBody(*issue);
  body.Set("status_id", integerValue(status));
  return CallAndOutput(ctx, "PATCH", IssuePath(ctx, number), &body);
}

Status runClose(RuntimeContext& ctx) { return runSetStatus(ctx, kStatusClosed); }

Status runReopen(RuntimeContext& ctx) { return runSetStatus(ctx, kStatusOpen); }

// What +update needs one of.
const OneOf kUpdateFields{.flags = {"title", "body", "state"}};

// Lays the given flags over the stored issue and sends the result, so a command with only --state
// still carries the current subject and description. Empty text counts as "not given": --body ''
// keeps the old description rather than clearing it.
Status runUpdate(RuntimeContext& ctx) {
  std::string number = ctx.Arg("number");
  std::string title = ctx.Arg("title"), description = ctx.Arg("body"), state = ctx.Arg("state");
  // Checked ahead of the fetch, so a command with nothing to change ends without a request.
  if (Status st = kUpdateFields.Check(ctx); !st.ok()) return st;
  auto issue = FetchExistingIssue(ctx, number);
  if (!issue) return issue.error();
  if (!title.empty()) issue->subject = title;
  if (!description.empty()) issue->description = description;
  Value body = PatchBody(*issue);
  if (!state.empty()) {
    // A state that is neither a known word nor a number fails here, after the GET but before the
    // PATCH. The issue then stays as it was, including a title given in the same command.
    auto status = normalizeIssueStatus(state);
    if (!status) return status.error();
    body.Set("status_id", integerValue(*status));
  }
  return CallAndOutput(ctx, "PATCH", IssuePath(ctx, number), &body);
}

Status runAssign(RuntimeContext& ctx) {
  // An explicitly empty --number or --user is sent as empty text; the parser refuses absent ones.
  std::string number = ctx.Arg("number");
  Value body = Value::MakeObject();
  // The body holds the assignee alone, with no subject or description to restate, so the issue is
  // not fetched first as it is in runSetStatus.
  body.Set("assigned_to_id", Value::String(ctx.Arg("user")));
  return CallAndOutput(ctx, "PUT", IssuePath(ctx, number) + "/assignees", &body);
}

Status runLabel(RuntimeContext& ctx) {
  std::string number = ctx.Arg("number");  // an explicitly empty number goes into the paths
  std::string add = ctx.Arg("add"), remove = ctx.Arg("remove");
  if (Status st = kLabelChanges.Check(ctx); !st.ok()) return st;
  // Both lists are resolved before the first change is sent, so an unknown name in --remove also
  // keeps the labels in --add from being applied.
  auto ids = LabelIDs(ctx, {batch::SplitCommaList(add), batch::SplitCommaList(remove)});
  if (!ids) return ids.error();
  // ApplyLabels goes on after a fault, so the command can fail although some of the changes were
  // made. The text names the requests that failed; the others went through.
  std::string failures = ApplyLabels(ctx, number, ids->add, ids->remove);
  if (!failures.empty()) return Fail("label operations failed:\n" + failures);
  Value data = Value::MakeObject();
  // ApplyLabels hands back no answers from the server, so the output is a fixed message instead of
  // the issue.
  data.Set("message", Value::String("标签操作成功"));
  return ctx.OutputData(std::move(data));
}

Status runComment(RuntimeContext& ctx) {
  std::string number = ctx.Arg("number");
  std::string notes = ctx.Arg("body");
  auto env = PostComment(ctx, number, notes);
  if (!env) return env.error();
  return ctx.Output(*env);
}

// --number; `mayBeEmpty` for the actions that send an explicitly empty number on.
Flag numberFlag(bool mayBeEmpty = false) {
  // The range refuses 0 and negative numbers and sets no upper end. The value becomes part of
  // request paths through IssuePath, hence path_segment. mayBeEmpty lifts only the non_empty rule;
  // required stays set, so a flag that is left out is refused in either form.
  return {.name = "number",
          .shorthand = "n",
          .usage = "Issue number (as shown in the web URL)",
          .required = true,
          .non_empty = !mayBeEmpty,
          .integer = Flag::Range{1, cli::kNoMaximum},
          .path_segment = true,
          .tool_usage = kIssueNumberUsage};
}

}  // namespace

// For number 12 the path ends in "/issues/12". The number is joined as it stands, so its form has
// to be settled beforehand; for the --number flag, the rules in numberFlag do that.
std::string IssuePath(const RuntimeContext& ctx, const std::string& number) {
  return ctx.V1RepoPath() + "/issues/" + number;
}

// Both texts go into the body even when they are empty. Callers either change the issue before
// this call, as runUpdate does with a new title, or add status_id to the returned object, as
// runSetStatus does.
Value PatchBody(const ExistingIssue& issue) {
  Value body = Value::MakeObject();
  body.Set("subject", Value::String(issue.subject));
  body.Set("description", Value::String(issue.description));
  return body;
}

// Reads the two texts that PatchBody needs. A missing, non-text or empty subject is a fault,
// because a PATCH built from it would carry an empty subject. A description is optional: if it is
// missing or not text, it becomes empty text.
Result<ExistingIssue> FetchExistingIssue(RuntimeContext& ctx, const std::string& number) {
  auto env = ctx.CallAPI("GET", IssuePath(ctx, number), nullptr);
  if (!env) return env.error();
  if (!env->data || !env->data->IsObject()) return Fail("failed to parse issue data");
  const Value* subject = env->data->Find("subject");
  if (subject == nullptr || !subject->IsString() || subject->AsString().empty()) {
    return Fail("failed to parse issue subject");
  }
  const Value* description = env->data->Find("description");
  // Both texts are copied into strings of their own, since the answer held by env ends with this
  // function.
  return ExistingIssue{
      std::string(subject->AsString()),
      std::string(description != nullptr && description->IsString() ? description->AsString()
                                                                    : std::string_view())};
}

// Replaces each name by its id in place, so order, length and duplicates stay as given: {"bug",
// "7"} becomes {"12", "7"} if bug has id 12. A decimal value is always taken as an id, so a label
// whose name is itself a decimal number has to be given by its id. The lists are taken by value,
// and the caller gets the resolved ones only as the result.
Result<LabelLists> LabelIDs(RuntimeContext& ctx, LabelLists named) {
  auto isName = [](const std::string& value) { return !IsDecimalID(value); };
  // If no value is a name, the list request is saved; two empty lists end here too.
  if (std::none_of(named.add.begin(), named.add.end(), isName) &&
      std::none_of(named.remove.begin(), named.remove.end(), isName)) {
    return named;
  }
  long long more = 0;
  auto labels = repositoryLabels(ctx, more);
  if (!labels) return labels.error();
  for (std::vector<std::string>* list : {&named.add, &named.remove}) {
    for (std::string& value : *list) {
      if (!isName(value)) continue;
      const std::string* id = nullptr;
      // An exact match wins over one that differs only in ASCII case, which is why there are two
      // passes. With Bug (id 3) listed before bug (id 4), "bug" gives 4 by the first pass, while
      // "BUG" gives 3 by the second, as the first match in list order.
      for (const auto& [name, labelID] : *labels) {
        if (id == nullptr && name == value) id = &labelID;
      }
      for (const auto& [name, labelID] : *labels) {
        if (id == nullptr && text::ToLowerASCII(name) == text::ToLowerASCII(value)) id = &labelID;
      }
      // The first unknown name ends the whole lookup, and names after it are not reported. Only
      // the list request has been sent by then, so no issue has been touched.
      if (id == nullptr) return Fail(unknownLabel(ctx, value, *labels, more));
      // id points into labels, which is not changed while the loops run, so the pointer is still
      // good when the text is copied.
      value = *id;
    }
  }
  return named;
}

// Sends the comment without printing anything, which leaves the answer to the caller; runComment
// outputs it.
Result<Envelope> PostComment(RuntimeContext& ctx, const std::string& number,
                             const std::string& notes) {
  Value body = Value::MakeObject();
  body.Set("notes", Value::String(notes));
  return ctx.CallAPI("POST", IssuePath(ctx, number) + "/journals", &body);
}

// Sends one request per id, adds before removals, so an id in both lists is added and then
// removed. A fault does not stop the rest: it becomes one line of the result. Lines are joined by
// "\n" with none at the end, and empty text means that every request succeeded.
std::string ApplyLabels(RuntimeContext& ctx, const std::string& number,
                        const std::vector<std::string>& add,
                        const std::vector<std::string>& remove) {
  std::string failures;
  auto failed = [&](const std::string& line) { failures += (failures.empty() ? "" : "\n") + line; };
  std::string tags = IssuePath(ctx, number) + "/tags";
  for (const std::string& id : add) {
    Value body = Value::MakeObject();
    body.Set("tag_id", Value::String(id));
    if (auto env = ctx.CallAPI("POST", tags, &body); !env) {
      failed("add label " + id + ": " + env.error().message);
    }
  }
  for (const std::string& id : remove) {
    // Here the id is part of the path, while an add carries it in the body. The lists must
    // therefore hold ids and not names, as LabelIDs returns them.
    if (auto env = ctx.CallAPI("DELETE", tags + "/" + id, nullptr); !env) {
      failed("remove label " + id + ": " + env.error().message);
    }
  }
  return failures;
}

// Declares the commands as data: each entry ties flags, help text and rules to one of the run
// functions above. A run function reads its flags by name through ctx.Arg, so a flag renamed here
// must be renamed there too. The needs_one_of entries use the same objects that runUpdate and
// runLabel check, which keeps the declared rule and the checked one alike.
std::vector<Shortcut> Shortcuts() {
  std::vector<Shortcut> list = BatchShortcuts();
  std::vector<Shortcut> single = {
      {.name = "list",
       .description = "List issues",
       .flags = {{.name = "state",
                  .shorthand = "s",
                  .usage = "Filter by state: open, closed, all",
                  .default_value = "open",
                  .values = {"open", "closed", "all"}},
                 kPageFlag,
                 kLimitFlag},
       .run = runList,
       .example = "  quorvik-cli issue +list\n"
                  "  quorvik-cli issue list --state all --limit 50 --format table\n"
                  "  quorvik-cli issue list -R team/tool --jq '.data.issues[].subject'",
       .result = "data.issues, each with project_issues_index (what issue tools take), subject, "
                 "status_name.",
       .needs_repo = true,
       .read_only = true},
      {.name = "create",
       .description = "Create a new issue",
       .flags = {{.name = "title",
                  .shorthand = "t",
                  .usage = "Issue title",
                  .required = true,
                  .non_empty = true},
                 {.name = "body",
                  .shorthand = "b",
                  .usage = "Issue description",
                  .from_file = kBodyFileFlag.name},
                 kBodyFileFlag,
                 {.name = "assignee", .shorthand = "a", .usage = "Assignee login"},
                 {.name = "milestone",
                  .shorthand = "m",
                  .usage = "Milestone ID",
                  .integer = Flag::Range{1, cli::kNoMaximum}},
                 {.name = "label", .usage = "Label name or ID"}},
       .run = runCreate,
       .example =
           "  quorvik-cli issue +create --title 'Crash on start' --label bug\n"
           "  quorvik-cli issue create -t 'Document the flags' --body-file notes.md --assignee ann",
       .result = "data is the issue, with its project_issues_index.",
       .needs_repo = true},
      {.name = "view",
       .description = "View issue details",
       .flags = {numberFlag()},
       .run = runView,
       .primary = "number",
       .example = "  quorvik-cli issue +view 12\n"
                  "  quorvik-cli issue view --number 12 --format yaml",
       .result = "data is the issue (subject, description, status_name, journals).",
       .needs_repo = true,
       .read_only = true},
      {.name = "close",
       .description = "Close an issue",
       .flags = {numberFlag()},
       .run = runClose,
       .primary = "number",
       .example = "  quorvik-cli issue +close 12\n"
                  "  quorvik-cli issue close -n 12 -R team/tool",
       .result = kUpdatedIssue,
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "reopen",
       .description = "Reopen an issue",
       .flags = {numberFlag()},
       .run = runReopen,
       .primary = "number",
       .example = "  quorvik-cli issue +reopen 12\n"
                  "  quorvik-cli issue reopen --number 12 -R team/tool",
       .result = kUpdatedIssue,
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "update",
       .description = "Update an issue",
       .flags = {numberFlag(),
                 {.name = "title", .shorthand = "t", .usage = "New title"},
                 {.name = "body", .shorthand = "b", .usage = "New description"},
                 {.name = "state",
                  .shorthand = "s",
                  .usage = "New state: open, closed, or numeric status_id",
                  .values = {"open", "closed"},
                  .values_open = true}},
       .run = runUpdate,
       .primary = "number",
       .example = "  quorvik-cli issue +update 12 --title 'Crash on start with an empty config'\n"
                  "  quorvik-cli issue update 12 --state closed",
       .result = kUpdatedIssue,
       .needs_one_of = {kUpdateFields},
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "assign",
       .description = "Assign an issue to a user",
       .flags =
           {numberFlag(true),
            {.name = "user", .shorthand = "u", .usage = "Assignee user login", .required = true}},
       .run = runAssign,
       .primary = "number",
       .example = "  quorvik-cli issue +assign 12 --user ann\n"
                  "  quorvik-cli issue assign 12 -u ann -R team/tool",
       .result = kUpdatedIssue,
       .needs_repo = true,
       .destructive = true,
       .idempotent = true},
      {.name = "label",
       .description = "Add or remove labels on an issue",
       .flags = {numberFlag(true),
                 {.name = "add",
                  .shorthand = "a",
                  .usage = "Comma-separated label names or IDs to add"},
                 {.name = "remove",
                  .shorthand = "r",
                  .usage = "Comma-separated label names or IDs to remove",
                  .path_segment = true}},
       .run = runLabel,
       .primary = "number",
       .example = "  quorvik-cli issue +label 12 --add bug,enhancement\n"
                  "  quorvik-cli issue label 12 --remove bug",
       .result = "data.message.",
       .needs_one_of = {kLabelChanges},
       .needs_repo = true,
       .destructive = true},
      {.name = "comment",
       .description = "Add a comment to an issue",
       .flags = {numberFlag(),
                 {.name = "body",
                  .shorthand = "b",
                  .usage = "Comment body",
                  .required = true,
                  .non_empty = true,
                  .from_file = kBodyFileFlag.name},
                 kBodyFileFlag},
       .run = runComment,
       .primary = "number",
       .example = "  quorvik-cli issue +comment 12 --body 'Fixed in 2.0'\n"
                  "  git log -1 --format=%B | quorvik-cli issue comment 12 --body-file -",
       .result = kNewComment,
       .needs_repo = true},
  };
  // The batch commands stay in front and the single ones follow in the order written. Each entry
  // is moved to avoid copying its strings and flag lists, so single must not be read after this
  // loop.
  for (Shortcut& s : single) list.push_back(std::move(s));
  return list;
}

}  // namespace qv::shortcuts::issue
