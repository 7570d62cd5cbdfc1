// Batch commands of the issue group: one action applied to many issues named by a comma list
// and/or a CSV file, one after another, with one summary record at the end.
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/csv.h"
#include "shortcuts/duration.h"
#include "shortcuts/issue_batch.h"
#include "util/text.h"
#include "util/file_io.h"

namespace qv::issue {

namespace {

// What distinguishes one batch command from another.
struct BatchKind {
  const char* action;       // the `action` word of each result
  const char* success;      // the `status` word of a success
  const char* failureVerb;  // ends the final error "N of M issue(s) failed to ..."
};

constexpr BatchKind kClose{"close", "closed", "close"};
constexpr BatchKind kAssign{"assign", "assigned", "assign"};
constexpr BatchKind kLabel{"label", "labeled", "label"};
// The only kind whose action word and failure verb differ: results carry "milestone", while the
// final error reads, for example, "2 of 5 issue(s) failed to set milestone".
constexpr BatchKind kMilestone{"milestone", "milestoned", "set milestone"};

using IssueAction = std::function<Status(RuntimeContext&, const std::string& number)>;

// The outcome for one issue, built in the loop of runBatch and turned into output by resultRecord.
struct BatchResult {
  std::string number;
  // One of "planned" (dry run), "failed", or the success word of the BatchKind.
  std::string status;
  // Filled only together with "failed"; resultRecord takes an empty text to mean that there is no
  // error.
  std::string error;
};

Value resultRecord(const BatchKind& kind, const BatchResult& r) {
  Value record = Value::MakeRecord();
  // The number stays a string, as the user gave it apart from surrounding blanks, so the YAML form
  // quotes it instead of writing a plain integer.
  record.AddField("number", Value::String(r.number));
  record.AddField("action", Value::String(kind.action));
  record.AddField("status", Value::String(r.status));
  // Left out of every form, JSON and YAML alike, when there is no error.
  if (!r.error.empty()) record.AddField("error", Value::String(r.error));
  return record;
}

Value summaryRecord(const RuntimeContext& ctx, const BatchKind& kind, bool dryRun,
                    const std::vector<BatchResult>& results, int failed,
                    const std::string& duration) {
  Value list = Value::MakeTypedList();
  for (const BatchResult& r : results) list.Push(resultRecord(kind, r));
  auto total = static_cast<double>(results.size());
  Value summary = Value::MakeRecord();
  summary.AddField("repository", Value::String(ctx.Owner + "/" + ctx.Repo));
  summary.AddField("dry_run", Value::Bool(dryRun));
  summary.AddField("total", Value::Number(total));
  // Everything that did not fail counts as succeeded. In a dry run no action is called and
  // `failed` stays 0, so three planned issues give total 3, succeeded 3, failed 0; `dry_run` and
  // the "planned" status tell the two cases apart.
  summary.AddField("succeeded", Value::Number(total - failed));
  summary.AddField("failed", Value::Number(failed));
  summary.AddField("duration", Value::String(duration));
  summary.AddField("results", std::move(list));
  return summary;
}

// The common run: checks done by `precheck`, numbers collected, each issue handled in turn, the
// summary printed, and the final error when any issue failed. The elapsed time covers the
// number collection and all requests, not the printing.
Status runBatch(RuntimeContext& ctx, const BatchKind& kind, const std::function<Status()>& precheck,
                const IssueAction& act) {
  // A Status converts to true when it holds an error, so each of these early returns stops the run
  // before an issue is touched.
  if (auto err = ctx.ResolveOwnerRepo()) return err;
  // The steady clock keeps the duration independent of changes to the system time.
  auto start = std::chrono::steady_clock::now();
  // Has to come before the loop: for assign and milestone the precheck also fills the variable
  // that `act` reads.
  if (auto err = precheck()) return err;
  // The list comes back checked and without repeated entries, so a number given both by flag and
  // in the file is handled once.
  auto numbers = collectIssueNumbers(ctx.Arg("numbers"), ctx.Arg("from"));
  if (!numbers) return numbers.error();
  // Reached when neither source is given, and also when they hold nothing but blanks, as in
  // --numbers " , ".
  if (numbers->empty()) {
    return Fail("no issue numbers provided; use --numbers 1,2,3 or --from issues.csv");
  }
  // Read after the checks above, so a dry run reports a missing argument or a malformed number
  // just as a real run does.
  bool dryRun = parseBool(ctx.Arg("dry-run"));

  std::vector<BatchResult> results;
  results.reserve(numbers->size());
  int failed = 0;
  for (const std::string& number : *numbers) {
    // "planned" is the status that remains when the action is skipped; a real run overwrites it in
    // both branches.
    BatchResult r{number, "planned", ""};
    if (!dryRun) {
      // A failure is recorded and the loop goes on, so one bad issue does not keep the later ones
      // from being handled.
      if (auto err = act(ctx, number)) {
        r.status = "failed";
        r.error = err->message;
        ++failed;
      } else {
        r.status = kind.success;
      }
    }
    results.push_back(std::move(r));
  }
  std::string duration = FormatDuration(std::chrono::steady_clock::now() - start);

  // The summary is written before the failure count is looked at, so the user sees the result of
  // each issue even when the command ends in an error. If the output itself fails, that error is
  // returned instead of the count.
  if (auto err = ctx.OutputData(summaryRecord(ctx, kind, dryRun, results, failed, duration))) {
    return err;
  }
  if (failed > 0) {
    return Fail(std::to_string(failed) + " of " + std::to_string(results.size()) +
                " issue(s) failed to " + kind.failureVerb);
  }
  return {};
}

// Stands in for the precheck of a command that has no arguments of its own.
Status noPrecheck() { return {}; }

// Fetches the issue and PATCHes it with its own text plus `field`; `what` names the change in
// the error of the PATCH.
Status patchIssue(RuntimeContext& ctx, const std::string& number, const char* field, Value value,
                  const char* what) {
  // Each call makes its own fetch, since the body is built from the text the issue has at that
  // moment. A failed fetch ends here, before any PATCH is sent.
  auto issue = fetchExistingIssue(ctx, number);
  if (!issue) return Error::Wrap("fetch issue", issue.error());
  Value body = patchBody(*issue);
  // Set after patchBody has filled the body, so the change is added to the issue's own text.
  body.Set(field, std::move(value));
  auto env = ctx.CallAPI("PATCH", issuePath(ctx, number), &body);
  if (!env) return Error::Wrap(what, env.error());
  return {};
}

Status closeIssue(RuntimeContext& ctx, const std::string& number) {
  return patchIssue(ctx, number, "status_id", Value::Number(5), "close issue");
}

// Unlike closing and setting a milestone, this sends a single PUT to the issue's assignees path
// and needs no fetch first.
Status assignIssue(RuntimeContext& ctx, const std::string& number, const std::string& user) {
  Value body = Value::MakeObject();
  body.Set("assigned_to_id", Value::String(user));
  auto env = ctx.CallAPI("PUT", issuePath(ctx, number) + "/assignees", &body);
  if (!env) return Error::Wrap("assign issue", env.error());
  return {};
}

Status labelIssue(RuntimeContext& ctx, const std::string& number,
                  const std::vector<std::string>& addLabels,
                  const std::vector<std::string>& removeLabels) {
  // The failure lines are the whole message, without a prefix.
  std::string failures = applyLabels(ctx, number, addLabels, removeLabels);
  // applyLabels reports through its text: empty means that nothing failed.
  if (failures.empty()) return {};
  return Fail(std::move(failures));
}

// The ID is passed on as the string the user typed; no check for a number is made here.
Status setMilestone(RuntimeContext& ctx, const std::string& number,
                    const std::string& milestoneID) {
  return patchIssue(ctx, number, "fixed_version_id", Value::String(milestoneID), "set milestone");
}

Status runBatchClose(RuntimeContext& ctx) { return runBatch(ctx, kClose, noPrecheck, closeIssue); }

Status runBatchAssign(RuntimeContext& ctx) {
  std::string user;
  // Stores the argument in `user` as well as checking it. Both lambdas capture `user` by
  // reference, which holds because runBatch calls them before it returns.
  auto precheck = [&]() -> Status {
    auto given = ctx.RequireArg("user");
    if (!given) return given.error();
    user = *given;
    return {};
  };
  return runBatch(ctx, kAssign, precheck, [&](RuntimeContext& c, const std::string& number) {
    return assignIssue(c, number, user);
  });
}

Status runBatchLabel(RuntimeContext& ctx) {
  // Either flag is enough, so neither can be marked as required in the flag list; the rule is
  // enforced here instead.
  auto precheck = [&]() -> Status {
    if (ctx.Arg("add").empty() && ctx.Arg("remove").empty()) {
      return Fail("at least one of --add or --remove is required");
    }
    return {};
  };
  // The id lists are split once for the whole run.
  std::vector<std::string> add = parseCommaSeparated(ctx.Arg("add"));
  std::vector<std::string> remove = parseCommaSeparated(ctx.Arg("remove"));
  return runBatch(ctx, kLabel, precheck, [&](RuntimeContext& c, const std::string& number) {
    return labelIssue(c, number, add, remove);
  });
}

Status runBatchMilestone(RuntimeContext& ctx) {
  std::string milestone;
  // Fills `milestone` for the action below, in the same way as the precheck of runBatchAssign
  // fills `user`.
  auto precheck = [&]() -> Status {
    auto given = ctx.RequireArg("milestone");
    if (!given) return given.error();
    milestone = *given;
    return {};
  };
  return runBatch(ctx, kMilestone, precheck, [&](RuntimeContext& c, const std::string& number) {
    return setMilestone(c, number, milestone);
  });
}

const char* const kNumbersUsage =
    "Comma-separated issue numbers from the web URL, for example: 1,2,3";
const char* const kFromUsage =
    "Read issue numbers from a CSV file. Supports a number/issue_number/project_issues_index "
    "column or first column without header";

// The flag names here are the keys that runBatch looks up with ctx.Arg, so a rename has to be made
// in both places.
Flag numbersFlag() { return {.Name = "numbers", .Short = "n", .Usage = kNumbersUsage}; }
Flag fromFlag() { return {.Name = "from", .Usage = kFromUsage}; }
// Only the usage text varies between the commands; the default "false" is a string that runBatch
// turns into a bool with parseBool.
Flag dryRunFlag(const char* usage) {
  return {.Name = "dry-run", .Usage = usage, .Default = "false", .Bool = true};
}

Shortcut newBatchCloseShortcut() {
  return {.Name = "batch-close",
          .Description = "Close multiple issues by issue numbers or a CSV file",
          .Flags = {numbersFlag(), fromFlag(),
                    dryRunFlag("Preview the issues that would be closed without changing them")},
          .Run = runBatchClose};
}

Shortcut newBatchAssignShortcut() {
  return {
      .Name = "batch-assign",
      .Description = "Assign multiple issues to a user by issue numbers or a CSV file",
      .Flags = {numbersFlag(),
                fromFlag(),
                {.Name = "user", .Short = "u", .Usage = "Assignee user login", .Required = true},
                dryRunFlag("Preview the issues that would be assigned without changing them")},
      .Run = runBatchAssign};
}

Shortcut newBatchLabelShortcut() {
  return {
      .Name = "batch-label",
      .Description = "Add or remove labels on multiple issues by issue numbers or a CSV file",
      .Flags = {numbersFlag(),
                fromFlag(),
                {.Name = "add", .Short = "a", .Usage = "Comma-separated label IDs to add"},
                {.Name = "remove", .Short = "r", .Usage = "Comma-separated label IDs to remove"},
                dryRunFlag("Preview the issues that would be labeled without changing them")},
      .Run = runBatchLabel};
}

Shortcut newBatchMilestoneShortcut() {
  return {.Name = "batch-milestone",
          .Description = "Set milestone on multiple issues by issue numbers or a CSV file",
          .Flags = {numbersFlag(),
                    fromFlag(),
                    {.Name = "milestone", .Short = "m", .Usage = "Milestone ID", .Required = true},
                    dryRunFlag("Preview the issues that would be updated without changing them")},
          .Run = runBatchMilestone};
}

// The header cells that name the number column.
bool isNumberHeader(const std::string& cell) {
  // Case and surrounding blanks do not matter: " Issue_Number " is accepted as a header.
  std::string word = text::ToLowerASCII(text::TrimSpace(cell));
  return word == "number" || word == "issue_number" || word == "project_issues_index";
}

}  // namespace

std::vector<Shortcut> batchShortcuts() {
  return {newBatchCloseShortcut(), newBatchAssignShortcut(), newBatchLabelShortcut(),
          newBatchMilestoneShortcut()};
}

// Shared by the flag and the CSV path, so both follow the same rules: blanks are trimmed, empty
// entries skipped, and the first occurrence keeps its place. "3, 1,,3" gives 3, 1.
Result<std::vector<std::string>> normalizeIssueNumbers(const std::vector<std::string>& values) {
  std::vector<std::string> numbers;
  std::set<std::string, std::less<>> seen;
  for (const std::string& value : values) {
    std::string_view trimmed = text::TrimSpace(value);
    if (trimmed.empty()) continue;
    // The parsed value is used only as a check; the text itself is kept. One bad entry rejects the
    // whole list, so the batch does not start on part of it.
    if (!text::ParseInt64(trimmed)) {
      return Error{
          "invalid issue number " + text::Quote(trimmed) + ": issue numbers must be integers",
          std::nullopt};
    }
    // insert().second is true only the first time a text is seen.
    if (seen.insert(std::string(trimmed)).second) numbers.emplace_back(trimmed);
  }
  return numbers;
}

Result<std::vector<std::string>> parseIssueNumbers(const std::string& value) {
  // A blank value is an empty list and not an error, which lets --from be used alone.
  if (text::TrimSpace(value).empty()) return std::vector<std::string>{};
  std::vector<std::string> pieces;
  std::string_view rest = value;
  for (;;) {
    size_t comma = rest.find(',');
    // On the last piece `comma` is npos and substr takes all that is left. "1,2," gives "1", "2"
    // and "", and normalizeIssueNumbers drops the empty one.
    pieces.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return normalizeIssueNumbers(pieces);
}

Result<std::vector<std::string>> readIssueNumbersFromCSV(const std::string& path) {
  auto content = fileio::ReadFile(path);
  if (!content) return Error::Wrap("read issue numbers from CSV", content.error());
  auto records = csv::Parse(*content);
  if (!records) return Error::Wrap("parse issue numbers from CSV", records.error());
  // Must precede the call to front() below, which needs at least one record.
  if (records->empty()) return std::vector<std::string>{};

  // A first record with a number cell is a header; the rightmost such cell names the column.
  size_t startRow = 0, numberColumn = 0;
  const csv::Record& first = records->front();
  for (size_t i = 0; i < first.size(); ++i) {
    if (isNumberHeader(first[i])) {
      startRow = 1;
      numberColumn = i;
    }
  }
  std::vector<std::string> cells;
  for (size_t row = startRow; row < records->size(); ++row) {
    cells.push_back((*records)[row][numberColumn]);
  }
  // A first row with an unknown heading such as "id" counts as data and is rejected here as an
  // invalid issue number.
  return normalizeIssueNumbers(cells);
}

// Compares entries exactly as they are, so the lists should already have passed through
// normalizeIssueNumbers. Order follows the lists: {1,2} and {2,3} give 1, 2, 3.
std::vector<std::string> mergeIssueNumbers(std::initializer_list<std::vector<std::string>> lists) {
  std::vector<std::string> merged;
  std::set<std::string, std::less<>> seen;
  for (const auto& list : lists) {
    for (const std::string& number : list) {
      if (seen.insert(number).second) merged.push_back(number);
    }
  }
  return merged;
}

Result<std::vector<std::string>> collectIssueNumbers(const std::string& numbers,
                                                     const std::string& csvPath) {
  // Parsed first, so a malformed --numbers value is reported before the file is opened.
  auto fromFlag = parseIssueNumbers(numbers);
  if (!fromFlag) return fromFlag.error();
  if (csvPath.empty()) return fromFlag;
  auto fromFile = readIssueNumbersFromCSV(csvPath);
  if (!fromFile) return fromFile.error();
  // Flag numbers come first, and the batch handles the issues in this order.
  return mergeIssueNumbers({*fromFlag, *fromFile});
}

}  // namespace qv::issue
