// Batch commands of the issue group: one action applied to many issues named by a comma list
// and/or a CSV file, run by the batch engine (batch_engine.h) with one summary record at the end.
#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "shortcuts/common/batch_engine.h"
#include "shortcuts/common/body_file_flag.h"
#include "shortcuts/issue/csv.h"
#include "shortcuts/issue/issue.h"
#include "text/text.h"

namespace qv::shortcuts::issue {

namespace {

constexpr const char* kIssues = "issue(s)";
// Each set is handed through runBatch to batch::Run, which knows nothing of issues itself, so a
// new batch command needs a set of its own next to its action.
constexpr batch::Words kClose{"number", "close", "closed", kIssues, "close"};
constexpr batch::Words kAssign{"number", "assign", "assigned", kIssues, "assign"};
constexpr batch::Words kLabel{"number", "label", "labeled", kIssues, "label"};
constexpr batch::Words kMilestone{"number", "milestone", "milestoned", kIssues, "set milestone"};
constexpr batch::Words kReopen{"number", "reopen", "reopened", kIssues, "reopen"};
constexpr batch::Words kComment{"number", "comment", "commented", kIssues, "comment"};

using IssueAction = std::function<Status(RuntimeContext&, const std::string& number)>;

// Where the issues of a batch come from, of which a run needs one.
const OneOf kIssueSources{
    .flags = {"numbers", "from"},
    .refusal = "no issue numbers provided; use --numbers 1,2,3 or --from issues.csv"};

// The common run of the issue batches: --jobs read, checks done by `precheck`, numbers
// collected, `lookup` (what the run asks the forge before the items, when given), then the batch
// engine with one item per issue. The elapsed time covers the number collection and all
// requests, not the printing.
Status runBatch(RuntimeContext& ctx, const batch::Words& words,
                const std::function<Status()>& precheck, const IssueAction& act,
                const std::function<Status()>& lookup = nullptr) {
  // The steps run from refusals to work: a bad --jobs ends the run before the repository is
  // resolved, a failed precheck ends it before the CSV file is read, and the forge is asked for
  // lookups only once there is at least one issue to act on. Any failure here returns before the
  // engine starts, so no issue has been touched.
  batch::Plan plan;
  if (auto err = batch::UseJobs(ctx, plan); !err.ok()) return err;
  if (auto err = ctx.ResolveOwnerRepo(); !err.ok()) return err;
  // Taken after the repository is resolved, so the time that step needs is not counted.
  plan.start = std::chrono::steady_clock::now();
  if (auto err = precheck(); !err.ok()) return err;
  auto numbers = CollectIssueNumbers(ctx.Arg("numbers"), ctx.Arg("from"), ctx.settings.files);
  if (!numbers) return numbers.error();
  // Having a source flag is not enough: `--numbers ", ,"` or a CSV file with only a header passes
  // the parsing without error and still names no issue. Such a run gets the same refusal as one
  // with neither flag.
  if (numbers->empty()) return Fail(kIssueSources.Refusal());
  // The lookup comes before the engine sees dry_run, so it runs in a dry run too, and a failure in
  // it ends that run as well.
  if (lookup) {
    if (auto err = lookup(); !err.ok()) return err;
  }
  plan.items = std::move(*numbers);
  plan.dry_run = batch::ParseBool(ctx.Arg("dry-run"));
  plan.repository = ctx.owner + "/" + ctx.repo;
  return batch::Run(ctx, words, plan, act);
}

// runBatch calls its precheck without testing it, unlike `lookup`, which may be null. A batch with
// nothing to check therefore passes this function and not nullptr.
Status noPrecheck() { return {}; }

// Fetches the issue and PATCHes it with its own text plus `field`; `what` names the change in
// the error of the PATCH.
Status patchIssue(RuntimeContext& ctx, const std::string& number, const char* field, Value value,
                  const char* what) {
  // Two calls are made for each issue: the fetch supplies the text that PatchBody puts in the
  // request, and the new field is set on top of it. If the fetch fails, no PATCH is sent, and the
  // prefix "fetch issue" tells that case from a failed change.
  auto issue = FetchExistingIssue(ctx, number);
  if (!issue) return Error::Wrap("fetch issue", issue.error());
  Value body = PatchBody(*issue);
  body.Set(field, std::move(value));
  auto env = ctx.CallAPI("PATCH", IssuePath(ctx, number), &body);
  if (!env) return Error::Wrap(what, env.error());
  return {};
}

// The present state is not looked at: an issue that is already closed gets the same PATCH again.
Status closeIssue(RuntimeContext& ctx, const std::string& number) {
  return patchIssue(ctx, number, "status_id", Value::Number(kStatusClosed), "close issue");
}

Status reopenIssue(RuntimeContext& ctx, const std::string& number) {
  return patchIssue(ctx, number, "status_id", Value::Number(kStatusOpen), "reopen issue");
}

Status commentIssue(RuntimeContext& ctx, const std::string& number, const std::string& notes) {
  if (auto env = PostComment(ctx, number, notes); !env) {
    return Error::Wrap("comment issue", env.error());
  }
  return {};
}

// Needs no fetch, since the assignee has its own path below the issue. The value of --user is sent
// as typed under `assigned_to_id`, with no lookup of the user first.
Status assignIssue(RuntimeContext& ctx, const std::string& number, const std::string& user) {
  Value body = Value::MakeObject();
  body.Set("assigned_to_id", Value::String(user));
  auto env = ctx.CallAPI("PUT", IssuePath(ctx, number) + "/assignees", &body);
  if (!env) return Error::Wrap("assign issue", env.error());
  return {};
}

Status labelIssue(RuntimeContext& ctx, const std::string& number,
                  const std::vector<std::string>& addLabels,
                  const std::vector<std::string>& removeLabels) {
  // The failure lines are the whole message, without a prefix.
  std::string failures = ApplyLabels(ctx, number, addLabels, removeLabels);
  // ApplyLabels reports through its text: empty means that every change went through, anything
  // else makes this issue a failed item of the batch.
  if (failures.empty()) return {};
  return Fail(std::move(failures));
}

Status setMilestone(RuntimeContext& ctx, const std::string& number,
                    const std::string& milestoneID) {
  // The ID goes out as a JSON string, just as it came from the flag, while the status changes
  // above send a number.
  return patchIssue(ctx, number, "fixed_version_id", Value::String(milestoneID), "set milestone");
}

Status runBatchClose(RuntimeContext& ctx) { return runBatch(ctx, kClose, noPrecheck, closeIssue); }

Status runBatchReopen(RuntimeContext& ctx) {
  return runBatch(ctx, kReopen, noPrecheck, reopenIssue);
}

Status runBatchAssign(RuntimeContext& ctx) {
  // Filled by the precheck and captured by reference, so it has to live in this frame until
  // runBatch returns. The items only read it.
  std::string user;
  auto precheck = [&]() -> Status {
    auto given = ctx.RequireArg("user");
    if (!given) return given.error();
    user = *given;
    return {};
  };
  // The action must send its requests through `c`, the context the engine hands it, and not
  // through the captured `ctx`: in a concurrent run each worker has a context with a client of its
  // own.
  return runBatch(ctx, kAssign, precheck, [&](RuntimeContext& c, const std::string& number) {
    return assignIssue(c, number, user);
  });
}

Status runBatchLabel(RuntimeContext& ctx) {
  // The lists are split, and their names looked up, once for the whole run.
  LabelLists ids;
  // Only the flags are checked here. The names are resolved later, in `lookup`, so a run with a
  // bad issue number fails without asking for labels.
  auto precheck = [&] { return kLabelChanges.Check(ctx); };
  auto lookup = [&]() -> Status {
    auto found = LabelIDs(
        ctx, {batch::SplitCommaList(ctx.Arg("add")), batch::SplitCommaList(ctx.Arg("remove"))});
    if (!found) return found.error();
    ids = std::move(*found);
    return {};
  };
  return runBatch(
      ctx, kLabel, precheck,
      [&](RuntimeContext& c, const std::string& number) {
        return labelIssue(c, number, ids.add, ids.remove);
      },
      lookup);
}

Status runBatchMilestone(RuntimeContext& ctx) {
  std::string milestone;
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

Status runBatchComment(RuntimeContext& ctx) {
  // The text may come from --body or from the file of the body's from_file flag. RunAction reads
  // that file before the action starts, so RequireArg sees the final text in both cases, and it is
  // read once for all issues.
  std::string notes;
  auto precheck = [&]() -> Status {
    auto given = ctx.RequireArg("body");
    if (!given) return given.error();
    notes = *given;
    return {};
  };
  return runBatch(ctx, kComment, precheck, [&](RuntimeContext& c, const std::string& number) {
    return commentIssue(c, number, notes);
  });
}

const char* const kNumbersUsage =
    "Comma-separated issue numbers from the web URL, for example: 1,2,3";
const char* const kFromUsage =
    "Read issue numbers from a CSV file. Supports a number/issue_number/project_issues_index "
    "column or first column without header";

// What a batch of issues does, for the annotations of its tool.
struct Effect {
  // Both default to false, so a batch has to state what applies to it; batch-comment passes an
  // empty Effect, as each run of it adds another comment.
  bool destructive = false;
  bool idempotent = false;
};
// For the batches that write one fixed value to each issue: the old value is replaced, and a
// second run with the same flags writes the same value again.
constexpr Effect kSetsValues{.destructive = true, .idempotent = true};

// An issue batch: the issues named by --numbers and/or --from, then the command's own flags.
// Owner and repository are resolved by the run, after its --jobs check (runBatch).
Shortcut issueBatch(std::string name, std::string description, const char* done,
                    std::vector<Flag> own, std::function<Status(RuntimeContext&)> run,
                    std::string example, Effect effect, const std::vector<OneOf>& needs = {}) {
  // Neither flag is marked as required, because either one will do and both may be given together.
  // The rule that one must be there is held by `needs_one_of` below.
  std::vector<Flag> flags = {{.name = "numbers",
                              .shorthand = "n",
                              .usage = kNumbersUsage,
                              .tool_usage = "Comma-separated issue numbers (project_issues_index)"},
                             {.name = "from",
                              .usage = kFromUsage,
                              .local_path = true,
                              .tool_usage = "CSV file of issue numbers"}};
  flags.insert(flags.end(), own.begin(), own.end());
  Shortcut shortcut =
      batch::Command({.name = std::move(name),
                      .description = std::move(description),
                      .items = "issues",
                      .done = done,
                      .flags = std::move(flags),
                      .run = std::move(run),
                      .example = std::move(example),
                      .result = "data.results (number, status, error) and counts."});
  // The issue sources come first, then the command's own groups, such as the label changes of
  // batch-label.
  shortcut.needs_one_of = {kIssueSources};
  shortcut.needs_one_of.insert(shortcut.needs_one_of.end(), needs.begin(), needs.end());
  shortcut.needs_repo = true;
  // Without this, RunAction would resolve the repository before the action starts, and so ahead of
  // the --jobs check in runBatch.
  shortcut.resolves_repo_itself = true;
  shortcut.destructive = effect.destructive;
  shortcut.idempotent = effect.idempotent;
  return shortcut;
}

// The header cells that name the number column.
bool isNumberHeader(const std::string& cell) {
  // Case and outer spaces do not matter, so " Issue_Number " counts, but "issue number" with a
  // space inside does not.
  std::string word = text::ToLowerASCII(text::TrimSpace(cell));
  return word == "number" || word == "issue_number" || word == "project_issues_index";
}

}  // namespace

// Limits on a command's own flags are declared here and not coded in the run functions:
// --milestone has a range that starts at 1, and --remove is marked as a path segment, which
// RunAction checks before the action. A run function that takes its value straight from the
// context relies on these declarations.
std::vector<Shortcut> BatchShortcuts() {
  return {
      issueBatch("batch-close", "Close multiple issues by issue numbers or a CSV file", "closed",
                 {}, runBatchClose,
                 "  quorvik-cli issue +batch-close --numbers 12,15,18\n"
                 "  quorvik-cli issue batch-close --from issues.csv --dry-run",
                 kSetsValues),
      issueBatch(
          "batch-assign", "Assign multiple issues to a user by issue numbers or a CSV file",
          "assigned",
          {{.name = "user", .shorthand = "u", .usage = "Assignee user login", .required = true}},
          runBatchAssign,
          "  quorvik-cli issue +batch-assign --numbers 12,15 --user ann\n"
          "  quorvik-cli issue batch-assign --from triage.csv -u ann --jobs 4",
          kSetsValues),
      issueBatch(
          "batch-label", "Add or remove labels on multiple issues by issue numbers or a CSV file",
          "labeled",
          {{.name = "add", .shorthand = "a", .usage = "Comma-separated label names or IDs to add"},
           {.name = "remove",
            .shorthand = "r",
            .usage = "Comma-separated label names or IDs to remove",
            .path_segment = true}},
          runBatchLabel,
          "  quorvik-cli issue +batch-label --numbers 12,15 --add bug\n"
          "  quorvik-cli issue batch-label --from issues.csv --add enhancement --remove bug",
          {.destructive = true}, {kLabelChanges}),
      issueBatch("batch-milestone",
                 "Set milestone on multiple issues by issue numbers or a CSV file", "updated",
                 {{.name = "milestone",
                   .shorthand = "m",
                   .usage = "Milestone ID",
                   .required = true,
                   .integer = Flag::Range{1, cli::kNoMaximum}}},
                 runBatchMilestone,
                 "  quorvik-cli issue +batch-milestone --numbers 12,15 --milestone 101\n"
                 "  quorvik-cli issue batch-milestone --from issues.csv -m 101 --dry-run",
                 kSetsValues),
      issueBatch("batch-reopen", "Reopen multiple issues by issue numbers or a CSV file",
                 "reopened", {}, runBatchReopen,
                 "  quorvik-cli issue +batch-reopen --numbers 12,15\n"
                 "  quorvik-cli issue batch-reopen --from closed-too-early.csv -R team/tool",
                 kSetsValues),
      issueBatch("batch-comment",
                 "Add the same comment to multiple issues by issue numbers or a CSV file",
                 "commented on",
                 {{.name = "body",
                   .shorthand = "b",
                   .usage = "Comment body",
                   .required = true,
                   .from_file = kBodyFileFlag.name},
                  kBodyFileFlag},
                 runBatchComment,
                 "  quorvik-cli issue +batch-comment --numbers 12,15 --body 'Fixed in 2.0'\n"
                 "  quorvik-cli issue batch-comment --from fixed.csv --body-file notes.md --jobs 4",
                 {}),
  };
}

namespace {

// `named` completes the sentence and is either the quoted value, as in `invalid issue number
// "x1"`, or the place of the cell when the value must not be shown.
Error invalidNumber(const std::string& named) {
  return Fail("invalid issue number " + named + ": issue numbers must be integers");
}

}  // namespace

Result<std::vector<std::string>> NormalizeIssueNumbers(const std::vector<std::string>& values) {
  std::vector<std::string> numbers;
  numbers.reserve(values.size());
  for (const std::string& value : values) {
    std::string_view trimmed = text::TrimSpace(value);
    // Blank entries are skipped and not refused, which allows a trailing comma or a doubled one.
    if (trimmed.empty()) continue;
    // The parse is only a test and its result is dropped; the trimmed text is what goes on to the
    // request paths. The first bad value ends the call, and no partial list is returned.
    if (!text::ParseInt64(trimmed)) return invalidNumber(text::Quote(trimmed));
    numbers.emplace_back(trimmed);
  }
  // An issue named twice must be worked on once, or batch-comment would post its comment to it
  // twice.
  batch::DropRepeats(numbers);
  return numbers;
}

Result<std::vector<std::string>> ParseIssueNumbers(const std::string& value) {
  if (text::TrimSpace(value).empty()) return std::vector<std::string>{};
  std::vector<std::string> pieces;
  std::string_view rest = value;
  // Splits at each comma and leaves the cleaning to NormalizeIssueNumbers: "1, 2,,3" gives the
  // pieces "1", " 2", "" and "3", and from them 1, 2 and 3.
  for (;;) {
    size_t comma = rest.find(',');
    // At the last piece `comma` is npos, and substr then takes all that is left, so the piece must
    // be stored before the loop ends.
    pieces.emplace_back(rest.substr(0, comma));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return NormalizeIssueNumbers(pieces);
}

Result<std::vector<std::string>> ReadIssueNumbersFromCSV(const std::string& path,
                                                         const LocalFiles& files) {
  auto content = ReadLocalFile(files, path);
  if (!content) return Error::Wrap("read issue numbers from CSV", content.error());
  // The records are read one at a time and only the number cells kept (with their lines, which
  // a confined run names): the whole file is read before any cell is judged, so that a fault of
  // the file comes first, as it would when every record were read at once.
  std::vector<std::string> numbers;
  // One record per line is assumed, plus one for a last line without a newline. This is only a
  // reservation: a quoted cell that spans lines makes it too large, which does no harm to the
  // result.
  numbers.reserve(static_cast<size_t>(std::count(content->begin(), content->end(), '\n')) + 1);
  // Runs parallel to `numbers`, entry for entry, but is filled only in a confined run; it must not
  // be indexed in any other.
  std::vector<int> lines;  // of each kept cell
  csv::Reader reader(*content);
  csv::Record record;
  int line = 0;
  // Stays 0 when the file has no recognised header, so the first column is then used.
  size_t number_column = 0;
  for (bool first = true;; first = false) {
    Result<bool> more = reader.Next(record, line);
    if (!more) return Error::Wrap("parse issue numbers from CSV", more.error());
    if (!*more) break;
    if (first) {
      // A first record with a number cell is a header; the rightmost such cell names the
      // column.
      bool header = false;
      // For "title,number,state" this gives column 1, counted from 0. A first record without a
      // known name is taken as data: "id,title" puts "id" among the numbers, and the run is later
      // refused because of it.
      for (size_t i = 0; i < record.size(); ++i) {
        if (isNumberHeader(record[i])) {
          header = true;
          number_column = i;
        }
      }
      if (header) continue;
    }
    std::string_view cell = text::TrimSpace(record[number_column]);
    // Blank cells leave no entry, so an index into `numbers` does not tell the line in the file.
    // That is why the line is stored with the cell.
    if (cell.empty()) continue;
    numbers.emplace_back(cell);
    if (files.confined) lines.push_back(line);
  }
  // Frees the file's text early, as the kept cells are copies. Neither `content` nor the reader
  // over it may be used below this point.
  std::string().swap(*content);
  // The check has to come before DropRepeats, which could shift the entries so that `lines[i]` no
  // longer belonged to `numbers[i]`.
  for (size_t i = 0; i < numbers.size(); ++i) {
    if (text::ParseInt64(numbers[i])) continue;
    // The file may not be the caller's own: in a confined run its bytes stay out of the message.
    if (!files.confined) return invalidNumber(text::Quote(numbers[i]));
    return invalidNumber("at line " + std::to_string(lines[i]) + ", column " +
                         std::to_string(number_column + 1) + " of " + path);
  }
  batch::DropRepeats(numbers);
  return numbers;
}

std::vector<std::string> MergeIssueNumbers(std::vector<std::vector<std::string>> lists) {
  std::vector<std::string> merged;
  for (std::vector<std::string>& list : lists) {
    // The first list that is not empty is taken over whole, without copying its strings; later
    // ones are moved in behind it.
    if (merged.empty()) {
      merged = std::move(list);
    } else {
      merged.insert(merged.end(), std::make_move_iterator(list.begin()),
                    std::make_move_iterator(list.end()));
    }
    // Gives back the list's memory at once, before the next one is appended, as large CSV files
    // can make these lists long.
    std::vector<std::string>().swap(list);
  }
  // Each list may already be free of repeats, but the same issue can stand in two of them: 12,15
  // from the flag and 15,18 from the file make three issues, not four.
  batch::DropRepeats(merged);
  return merged;
}

Result<std::vector<std::string>> CollectIssueNumbers(const std::string& numbers,
                                                     const std::string& csvPath,
                                                     const LocalFiles& files) {
  // The flag is judged before the file is opened, so a typing error in --numbers is reported
  // first. Without a file the flag's list is returned as it is, repeats already dropped. An empty
  // list is no error here; runBatch refuses it.
  auto fromFlag = ParseIssueNumbers(numbers);
  if (!fromFlag) return fromFlag.error();
  if (csvPath.empty()) return fromFlag;
  auto fromFile = ReadIssueNumbersFromCSV(csvPath, files);
  if (!fromFile) return fromFile.error();
  std::vector<std::vector<std::string>> lists;
  lists.push_back(std::move(*fromFlag));
  lists.push_back(std::move(*fromFile));
  return MergeIssueNumbers(std::move(lists));
}

}  // namespace qv::shortcuts::issue
