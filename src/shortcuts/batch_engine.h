// The engine every batch command runs on: a list of items, one action per item that succeeds or
// fails, and one summary record at the end. The issue batches (batch.cpp) and the repository
// batches (repo_batch.cpp) differ only in their words, their list of items and their action.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shortcuts/common/shortcut.h"

namespace qv::batch {

// The words of one batch command.
struct Words {
  const char* itemKey;    // names the item in each result: "number", "repository"
  const char* action;     // the `action` of each result
  const char* success;    // the `status` of a success
  const char* itemsNoun;  // the final error's count: "N of M <itemsNoun> failed to <verb>"
  const char* verb;
};

// Does the work for one item; a returned error is recorded in that item's result.
using ItemAction = std::function<Status(const std::string& item)>;

struct ItemResult {
  std::string status;  // the success word, "failed", or "planned" in a dry run
  std::string error;   // the failure's message; empty on success
};

// What one run works on.
struct Plan {
  std::vector<std::string> items;  // distinct, in input order
  bool dryRun = false;
  std::chrono::steady_clock::time_point start;  // the summary's `duration` is measured from here
  std::string repository;  // when not empty, the summary's first member `repository`
};

// One result per item, in input order. Each item's action runs after the previous one ended;
// a failure is recorded and the run goes on. A dry run calls no action and plans every item.
std::vector<ItemResult> RunItems(const Words& words, const std::vector<std::string>& items,
                                 bool dryRun, const ItemAction& act);

// Runs the plan's items, prints the summary with OutputData, then returns the final error when
// any item failed. The duration covers everything from the plan's start to the last item, not
// the printing.
Status Run(RuntimeContext& ctx, const Words& words, const Plan& plan, const ItemAction& act);

// The boolean flag --dry-run of a batch command, with its help text.
Flag DryRunFlag(const char* usage);

// "1", "t", "T", "true", "TRUE" and "True" (after trimming) are true; anything else is false.
bool ParseBool(const std::string& value);

// Pieces of a comma list, trimmed, empty ones left out; not deduplicated.
std::vector<std::string> SplitCommaList(const std::string& value);

}  // namespace qv::batch
