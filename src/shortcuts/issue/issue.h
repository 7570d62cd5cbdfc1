// Parts of the issue group shared between the single-issue commands (issue.cpp) and the batch
// commands (batch.cpp), and the number-list helpers of the batch commands.
#pragma once

#include <string>
#include <vector>

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts::issue {

// The forge's status ids of an open and of a closed issue.
constexpr long long kStatusOpen = 1;
constexpr long long kStatusClosed = 5;

// What a tool's schema says of an issue's number (Flag::tool_usage).
inline constexpr const char* kIssueNumberUsage = "The issue's project_issues_index, not its id";

// What +label and +batch-label need one of.
inline const OneOf kLabelChanges{.flags = {"add", "remove"}};

// "/v1/{owner}/{repo}/issues/{number}".
std::string IssuePath(const RuntimeContext& ctx, const std::string& number);

// The current text of an issue, repeated in every PATCH of it.
struct ExistingIssue {
  std::string subject;
  std::string description;
};

// GET of the issue; fails when the answer is not an object or has no non-empty subject.
Result<ExistingIssue> FetchExistingIssue(RuntimeContext& ctx, const std::string& number);

// The start of every PATCH of an issue: its subject and description, repeated with the change.
Value PatchBody(const ExistingIssue& issue);

// The POST of `+comment`: the notes added to the issue's journal.
Result<Envelope> PostComment(RuntimeContext& ctx, const std::string& number,
                             const std::string& notes);

// Adds each label id to the issue (POST .../tags), then removes each (DELETE .../tags/{id}).
// Every id is tried; returns one line per failed request, in the order they happened, joined
// by line breaks ("" when all succeeded).
std::string ApplyLabels(RuntimeContext& ctx, const std::string& number,
                        const std::vector<std::string>& add,
                        const std::vector<std::string>& remove);

// Labels to add to an issue and to remove from it.
struct LabelLists {
  std::vector<std::string> add;
  std::vector<std::string> remove;
};

// The label ids the lists name: a decimal id as typed, any other value a label name looked up in
// the repository's labels (one list request for both lists, made only when a name is given: the
// exact name, else the first equal to it in any case). An unknown name fails, naming the labels
// there are; nothing has changed then.
Result<LabelLists> LabelIDs(RuntimeContext& ctx, LabelLists named);

// The batch shortcuts, in the order the group lists them.
std::vector<Shortcut> BatchShortcuts();

// Issue numbers: trimmed decimal integers kept as typed, first appearance wins; the error names
// the first value that is none.
Result<std::vector<std::string>> NormalizeIssueNumbers(const std::vector<std::string>& values);
Result<std::vector<std::string>> ParseIssueNumbers(const std::string& value);
// The numbers of a CSV file's number column, read as `files` allows; for a confined run a cell
// that is no number is named by its line and column.
Result<std::vector<std::string>> ReadIssueNumbersFromCSV(const std::string& path,
                                                         const LocalFiles& files = {});
// The lists one after another, first appearance wins.
std::vector<std::string> MergeIssueNumbers(std::vector<std::vector<std::string>> lists);
Result<std::vector<std::string>> CollectIssueNumbers(const std::string& numbers,
                                                     const std::string& csvPath,
                                                     const LocalFiles& files = {});

}  // namespace qv::shortcuts::issue
