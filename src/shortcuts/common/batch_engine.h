// The engine every batch command runs on: a list of items, one action per item that succeeds or
// fails, and one summary record at the end; and the one builder of their records. The issue
// batches (issue/batch.cpp) and the repository batches (repo/batch.cpp) differ only in their
// words, their list of items and their action.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "shortcuts/common/shortcut.h"

namespace qv::shortcuts::batch {

// The words of one batch command.
struct Words {
  const char* item_key;    // names the item in each result: "number", "repository"
  const char* action;      // the `action` of each result
  const char* success;     // the `status` of a success
  const char* items_noun;  // the final error's count: "N of M <items_noun> failed to <verb>"
  const char* verb;
};

// Does the work for one item with the context it is given (with --jobs above 1, a worker's
// context, see RuntimeContext::NewWorker); a returned error is recorded in that item's result.
using ItemAction = std::function<Status(RuntimeContext& ctx, const std::string& item)>;

struct ItemResult {
  std::string status;  // the success word, "failed", or "planned" in a dry run
  std::string error;   // the failure's message; empty on success
};

// What one run works on.
struct Plan {
  std::vector<std::string> items;  // distinct, in input order
  bool dry_run = false;
  std::chrono::steady_clock::time_point start;  // the summary's `duration` is measured from here
  std::string repository;  // when not empty, the summary's first member `repository`
  int jobs = 1;            // items in flight at once (--jobs)
};

// The --jobs flag of every batch command, and its reading: `plan.jobs` from the flag (anything
// but a number from 1 to 16 fails before any request); above 1, `ctx`'s client joins a new
// concurrent run, so that every request from then on is one of that run (its credential, its
// rate-limit waits). Called before the command's first request.
Flag JobsFlag(const char* itemsNoun);
Status UseJobs(RuntimeContext& ctx, Plan& plan);

// One result per item, in input order; a failure is recorded and the run goes on. A dry run
// calls no action and plans every item. With one job each item's action runs with `ctx` after
// the previous one ended; with more, on up to `plan.jobs` workers of the run `ctx`'s client
// belongs to, each with a context of its own, started in input order, at most the run's limit
// at a time.
std::vector<ItemResult> RunItems(RuntimeContext& ctx, const Words& words, const Plan& plan,
                                 const ItemAction& act);

// Runs the plan's items (RunItems), prints the summary with OutputData, then returns the final
// error when any item failed. The duration covers everything from the plan's start to the last
// item, not the printing.
Status Run(RuntimeContext& ctx, const Words& words, const Plan& plan, const ItemAction& act);

// What tells one batch command from another.
struct Spec {
  std::string name;
  std::string description;
  const char* items;        // what the items are, in the texts of --dry-run and --jobs: "issues"
  const char* done;         // what a run does to them, for --dry-run: "closed"
  std::vector<Flag> flags;  // the flags that name the items and the command's own
  std::function<Status(RuntimeContext&)> run;
  std::string example = "";  // the command lines of its help's Examples
  std::string result = "";   // Shortcut::result: the summary's members
};

// The record of a batch command: its flags, then --dry-run ("Preview the <items> that would be
// <done> without changing them") and --jobs, and the manual's note on --jobs.
Shortcut Command(Spec spec);

// "1", "t", "T", "true", "TRUE" and "True" (after trimming) are true; anything else is false.
bool ParseBool(const std::string& value);

// Pieces of a comma list, trimmed, empty ones left out; not deduplicated.
std::vector<std::string> SplitCommaList(const std::string& value);

// Keeps the first of each repeated item, in order: what every list of items goes through. Takes
// a few bytes an item beside the list, whatever its length.
void DropRepeats(std::vector<std::string>& items);

}  // namespace qv::shortcuts::batch
