/*
 * Runs one action for each item of a plan, one after another or on several workers, and reports
 * all results in one summary. Command builds the record with its shared flags; when it runs,
 * UseJobs has to come before the first request, and Run then takes the plan through RunItems, the
 * summary and the final error. The concurrent run that UseJobs joins to the client is the link
 * between the two: RunItems looks for it there and works serially when there is none. Results are
 * stored by item index, so their order does not depend on which item ends first.
 */
#include "shortcuts/common/batch_engine.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "client/concurrent_run.h"
#include "shortcuts/common/duration.h"
#include "text/text.h"
#include "transfer/http.h"

namespace qv::shortcuts::batch {

namespace {

// Written by `outcome` and counted by Run, which compares the status text: a Words::success with
// this same text would be counted as a failure.
constexpr const char* kFailed = "failed";

// The item goes into the record as a string even when it is a number: issue 17 appears as "17".
Value resultRecord(const Words& words, const std::string& item, const ItemResult& r) {
  Value record = Value::MakeRecord();
  record.AddField(words.item_key, Value::String(item));
  record.AddField("action", Value::String(words.action));
  record.AddField("status", Value::String(r.status));
  // Left out of every form, JSON and YAML alike, when there is no error.
  if (!r.error.empty()) record.AddField("error", Value::String(r.error));
  return record;
}

// The summary is printed before Run returns, while `plan` lives; its results are made one at a
// time as they are printed, so that a long batch never holds them all as values.
Value summaryRecord(const Words& words, const Plan& plan, std::vector<ItemResult> results,
                    int failed, const std::string& duration) {
  // Taken before the next line moves `results` away.
  auto total = static_cast<double>(results.size());
  // Shared ownership keeps the results alive for as long as any copy of the generator exists, and
  // copying the generator copies no results. `words` and `plan` are held by reference only, so
  // they have to outlive the printing.
  auto held = std::make_shared<const std::vector<ItemResult>>(std::move(results));
  Value list = Value::GeneratedList(held->size(), [&words, &plan, held](size_t i) {
    return resultRecord(words, plan.items[i], (*held)[i]);
  });
  Value summary = Value::MakeRecord();
  if (!plan.repository.empty()) summary.AddField("repository", Value::String(plan.repository));
  summary.AddField("dry_run", Value::Bool(plan.dry_run));
  summary.AddField("total", Value::Number(total));
  // With 5 items and 2 failures this is 3. A dry run has no failures, so there it equals `total`.
  summary.AddField("succeeded", Value::Number(total - failed));
  summary.AddField("failed", Value::Number(failed));
  summary.AddField("duration", Value::String(duration));
  summary.AddField("results", std::move(list));
  return summary;
}

}  // namespace

// Turns the Status of one action into the record kept for its item, so that a failure becomes data
// and does not stop the items after it.
ItemResult outcome(const Words& words, const Status& failure) {
  if (!failure.ok()) return {kFailed, failure.error().message};
  return {words.success, ""};
}

std::vector<ItemResult> RunItems(RuntimeContext& ctx, const Words& words, const Plan& plan,
                                 const ItemAction& act) {
  const std::vector<std::string>& items = plan.items;
  // Every slot exists from the start, already "planned", which is the whole answer of a dry run.
  // Workers later write only to the slot of their own item, so the vector never grows under them
  // and they need no lock around it.
  std::vector<ItemResult> results(items.size(), ItemResult{"planned", ""});
  if (plan.dry_run) return results;
  const std::shared_ptr<client::ConcurrentRun>& run = ctx.client.JoinedRun();
  // Both conditions matter: a plan with more than one job still runs serially when UseJobs has
  // joined no concurrent run to the client.
  if (plan.jobs <= 1 || !run) {
    for (size_t i = 0; i < items.size(); ++i) results[i] = outcome(words, act(ctx, items[i]));
    return results;
  }
  // libcurl is set up once, before any worker exists.
  (void)transfer::http::EnsureCurlLoaded();
  // Worker 0 is this thread, with `ctx`; every other worker has a context of its own.
  size_t workers = std::min(items.size(), static_cast<size_t>(plan.jobs));
  // One context fewer than there are workers: 3 items with --jobs 8 make 3 workers and 2 contexts
  // here. All are made before ForEach starts, so the vector does not change while workers hold
  // references into it.
  std::vector<RuntimeContext> others;
  others.reserve(workers - 1);
  for (size_t w = 1; w < workers; ++w) others.push_back(ctx.NewWorker());
  // Worker 2 uses others[1]. No context is shared between workers, but `act`, `words` and `items`
  // are, so an action must not change state of its own without guarding it.
  run->ForEach(workers, items.size(), [&](size_t worker, size_t index) {
    RuntimeContext& own = worker == 0 ? ctx : others[worker - 1];
    results[index] = outcome(words, act(own, items[index]));
  });
  return results;
}

// Gathers all results first, then prints, then reports: the summary is out before the final error
// is returned, so a run with failures still shows what became of each item.
Status Run(RuntimeContext& ctx, const Words& words, const Plan& plan, const ItemAction& act) {
  std::vector<ItemResult> results = RunItems(ctx, words, plan, act);
  std::string duration = FormatDuration(std::chrono::steady_clock::now() - plan.start);
  int failed = 0;
  for (const ItemResult& r : results) failed += r.status == kFailed ? 1 : 0;

  // Kept for the final error, since the next statement moves `results` away.
  const size_t total = results.size();
  // A failure to print is returned at once and takes the place of the count of failed items.
  if (auto err = ctx.OutputData(summaryRecord(words, plan, std::move(results), failed, duration));
      !err.ok()) {
    return err;
  }
  // Reads, for example, "2 of 5 issues failed to close".
  if (failed > 0) {
    return Fail(std::to_string(failed) + " of " + std::to_string(total) + " " + words.items_noun +
                " failed to " + words.verb);
  }
  return {};
}

// The usage text spells out 16, as jobsNotes does, while the range comes from client::kMaxJobs: a
// change of the limit has to reach all three.
Flag JobsFlag(const char* itemsNoun) {
  return {.name = "jobs",
          .usage = std::string("How many ") + itemsNoun +
                   " to work on at once, from 1 to 16 (above 1, the --debug lines of different " +
                   itemsNoun + " interleave)",
          .default_value = "1",
          .integer = Flag::Range{1, client::kMaxJobs},
          .tool_usage = "How many at once",
          .shared = true};
}

Status UseJobs(RuntimeContext& ctx, Plan& plan) {
  Result<int> jobs = client::ParseJobs(ctx.Arg("jobs"));
  if (!jobs) return jobs.error();
  plan.jobs = *jobs;
  // With one job no run is joined, which sends RunItems down its serial path.
  if (plan.jobs > 1) {
    ctx.client.JoinConcurrentRun(std::make_shared<client::ConcurrentRun>(plan.jobs));
  }
  return {};
}

namespace {

// The manual's account of --jobs. What it says of result order and dry runs is the work of
// RunItems, so a change there may need a change here.
std::string jobsNotes(const char* itemsNoun) {
  const std::string noun = itemsNoun;
  return "With `--jobs N` (N from 1 to 16) up to N " + noun +
         " are worked on at once, each worker over a kept-alive connection of its own; the "
         "requests for one of them still go one after another. The summary lists the results "
         "in the order of the list, and the summary, every printed form, the final error and "
         "the exit status are those of `--jobs 1` (the default: one after another), `duration` "
         "aside. A dry run is the same with any N.\n\n"
         "Above 1, an answer 429 or 503 whose `Retry-After` (seconds, or an HTTP date) asks for "
         "at most 60 s is waited out and the request sent again, at most three times; each "
         "such answer halves the number of " +
         noun +
         " in flight (down to one) for the rest of the run. Without `Retry-After`, with a "
         "longer wait, or after the third retry, the answer is the result as with `--jobs 1`. "
         "The credential is looked up once for the whole run rather than for every request. "
         "Ctrl-C ends the run at once, also during a wait, and nothing of the summary is "
         "printed. The `--debug` lines are whole lines, but those of " +
         noun +
         " in flight together are mixed in the order their requests and answers happen, not "
         "grouped by item.";
}

}  // namespace

// The command's own flags come first, then --dry-run and --jobs. Fields not named below, such as
// `needs_repo` or `primary`, keep their defaults; a caller that needs them sets them on the
// returned record.
Shortcut Command(Spec spec) {
  std::vector<Flag> flags = std::move(spec.flags);
  flags.push_back({.name = "dry-run",
                   .usage = std::string("Preview the ") + spec.items + " that would be " +
                            spec.done + " without changing them",
                   .default_value = "false",
                   .kind = Flag::Bool,
                   .tool_usage = "Only list what would change",
                   .shared = true});
  flags.push_back(JobsFlag(spec.items));
  return {.name = std::move(spec.name),
          .description = std::move(spec.description),
          .flags = std::move(flags),
          .run = std::move(spec.run),
          .notes = jobsNotes(spec.items),
          .example = std::move(spec.example),
          .result = std::move(spec.result)};
}

bool ParseBool(const std::string& value) {
  return text::ParseBool(text::TrimSpace(value)).value_or(false);
}

// Works in place with one pass. For {a, b, a, c}, a and b stay at 0 and 1, the second a is
// skipped, c moves from 3 to 2, and the list is cut to 3.
void DropRepeats(std::vector<std::string>& items) {
  // An open-addressing set of item indexes, at most half full.
  constexpr uint32_t kFree = UINT32_MAX;
  // A power of two, so that `& (slots - 1)` wraps an index around. 8 items get 16 slots and 9
  // items get 32; the free half guarantees that every probe below comes to an end.
  size_t slots = 16;
  while (slots < 2 * items.size()) slots *= 2;
  std::vector<uint32_t> set(slots, kFree);
  std::hash<std::string_view> hash;
  size_t kept = 0;
  for (size_t i = 0; i < items.size(); ++i) {
    std::string_view item = items[i];
    size_t slot = hash(item) & (slots - 1);
    bool repeated = false;
    // Steps on from the hashed slot, from the last one back to 0, until it meets an equal item or
    // a free slot. The text itself is compared, since different items may share a slot. When the
    // loop ends at a free slot, `slot` is where the new item is entered below.
    for (; set[slot] != kFree; slot = (slot + 1) & (slots - 1)) {
      if (items[set[slot]] == item) {
        repeated = true;
        break;
      }
    }
    if (repeated) continue;
    // Kept items move down to their place; the set holds their new indexes.
    if (kept != i) items[kept] = std::move(items[i]);
    set[slot] = static_cast<uint32_t>(kept++);
  }
  // Drops the tail, whose strings were either repeats or moved down.
  items.resize(kept);
}

// "a, ,b," gives {"a", "b"}; an empty or blank value gives an empty list.
std::vector<std::string> SplitCommaList(const std::string& value) {
  std::vector<std::string> pieces;
  std::string_view rest = value;
  for (;;) {
    size_t comma = rest.find(',');
    // Without a further comma `comma` is npos, and substr then takes all that is left as the last
    // piece.
    std::string_view piece = text::TrimSpace(rest.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pieces;
}

}  // namespace qv::shortcuts::batch
