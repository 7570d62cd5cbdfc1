/*
 * Carries out a batch one item at a time and turns the outcomes into a single printed summary and
 * a single final status. Run drives it: RunItems fills one result per item at the item's own
 * index, Run counts the failures by their status word, and the summary pairs items and results
 * again by index. The summary is printed before failed items become the command's error, so the
 * details of a partly failed batch are still shown. The remaining functions declare or read flag
 * values.
 */
#include "shortcuts/batch_engine.h"

#include <string_view>
#include <utility>

#include "shortcuts/duration.h"
#include "util/text.h"

namespace qv::batch {

namespace {

// RunItems writes this word and Run counts by it, so a command's success word must differ from it.
constexpr const char* kFailed = "failed";

Value resultRecord(const Words& words, const std::string& item, const ItemResult& r) {
  Value record = Value::MakeRecord();
  record.AddField(words.itemKey, Value::String(item));
  record.AddField("action", Value::String(words.action));
  record.AddField("status", Value::String(r.status));
  // Left out of every form, JSON and YAML alike, when there is no error.
  if (!r.error.empty()) record.AddField("error", Value::String(r.error));
  return record;
}

// Needs results to be as long as plan.items and in the same order, as RunItems returns them.
Value summaryRecord(const Words& words, const Plan& plan, const std::vector<ItemResult>& results,
                    int failed, const std::string& duration) {
  Value list = Value::MakeTypedList();
  for (size_t i = 0; i < results.size(); ++i) {
    list.Push(resultRecord(words, plan.items[i], results[i]));
  }
  // Successes are the total less the failures: 5 results with 2 failed give 3. A dry run has no
  // failures, so its planned items count as succeeded.
  auto total = static_cast<double>(results.size());
  Value summary = Value::MakeRecord();
  if (!plan.repository.empty()) summary.AddField("repository", Value::String(plan.repository));
  summary.AddField("dry_run", Value::Bool(plan.dryRun));
  summary.AddField("total", Value::Number(total));
  summary.AddField("succeeded", Value::Number(total - failed));
  summary.AddField("failed", Value::Number(failed));
  summary.AddField("duration", Value::String(duration));
  summary.AddField("results", std::move(list));
  return summary;
}

}  // namespace

std::vector<ItemResult> RunItems(const Words& words, const std::vector<std::string>& items,
                                 bool dryRun, const ItemAction& act) {
  std::vector<ItemResult> results(items.size(), ItemResult{"planned", ""});
  if (dryRun) return results;
  for (size_t i = 0; i < items.size(); ++i) {
    // A Status that tests true holds an error, the reverse of a Result, which tests true when it
    // holds a value.
    if (auto err = act(items[i])) {
      results[i] = {kFailed, err->message};
    } else {
      results[i].status = words.success;
    }
  }
  return results;
}

Status Run(RuntimeContext& ctx, const Words& words, const Plan& plan, const ItemAction& act) {
  std::vector<ItemResult> results = RunItems(words, plan.items, plan.dryRun, act);
  std::string duration = FormatDuration(std::chrono::steady_clock::now() - plan.start);
  int failed = 0;
  for (const ItemResult& r : results) failed += r.status == kFailed ? 1 : 0;

  // A printing error is returned at once and takes the place of the failed-items error below.
  if (auto err = ctx.OutputData(summaryRecord(words, plan, results, failed, duration))) {
    return err;
  }
  if (failed > 0) {
    return Fail(std::to_string(failed) + " of " + std::to_string(results.size()) + " " +
                words.itemsNoun + " failed to " + words.verb);
  }
  return {};
}

Flag DryRunFlag(const char* usage) {
  return {.Name = "dry-run", .Usage = usage, .Default = "false", .Bool = true};
}

// Case matters, so "tRUE" is false, as are "yes" and the empty text; no error is reported.
bool ParseBool(const std::string& value) {
  std::string_view word = text::TrimSpace(value);
  for (std::string_view yes : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (word == yes) return true;
  }
  return false;
}

// For " 1, ,2," the pieces are "1" and "2".
std::vector<std::string> SplitCommaList(const std::string& value) {
  std::vector<std::string> pieces;
  std::string_view rest = value;
  for (;;) {
    size_t comma = rest.find(',');
    // Without a further comma, substr takes all that is left, so the last piece is added before
    // the loop ends.
    std::string_view piece = text::TrimSpace(rest.substr(0, comma));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return pieces;
}

}  // namespace qv::batch
