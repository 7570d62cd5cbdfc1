/*
 * Checks the path of a batch issue command from its input to its results. Issue numbers come from
 * a comma list and a CSV file, are checked as integers but kept as text, and are merged with the
 * first appearance winning. RunItems then applies an action to the items of a plan and returns
 * their results in input order, with one worker or several. The CSV tests write real files into a
 * temporary directory; the engine tests pass lambdas that record how they were called.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "client/concurrent_run.h"
#include "shortcuts/common/batch_engine.h"
#include "shortcuts/common/duration.h"
#include "shortcuts/issue/issue.h"
#include "test_helpers.h"

namespace qv::shortcuts::issue {
namespace {

using Numbers = std::vector<std::string>;
using std::chrono::nanoseconds;

// Below a second the unit changes at each factor of 1000; above a minute a zero part in between is
// kept, as in 1h0m2s for 3602 seconds. INT64_MIN has no positive counterpart in 64 bits, so its
// sign cannot simply be flipped before the digits are formed.
TEST(BatchDuration, CompactNotation) {
  const struct {
    int64_t ns;
    const char* want;
  } cases[] = {
      {0, "0s"},
      {1, "1ns"},
      {850, "850ns"},
      {1'000, "1µs"},
      {12'500, "12.5µs"},
      {999'999, "999.999µs"},
      {1'000'000, "1ms"},
      {350'123'456, "350.123456ms"},
      {999'999'999, "999.999999ms"},
      {1'000'000'000, "1s"},
      {1'000'000'001, "1.000000001s"},
      {1'500'000'000, "1.5s"},
      {60'000'000'000, "1m0s"},
      {123'250'000'000, "2m3.25s"},
      {3'602'000'000'000, "1h0m2s"},
      {-1'500'000'000, "-1.5s"},
      {-850, "-850ns"},
      {INT64_MIN, "-2562047h47m16.854775808s"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDuration(nanoseconds(c.ns)), c.want) << c.ns;
}

TEST(BatchNumbers, ParsesCommaLists) {
  const struct {
    const char* input;
    Numbers want;
  } cases[] = {
      {"3, 1 ,3,,2", {"3", "1", "2"}},
      {"", {}},
      {"  \t ", {}},
      {" , ,", {}},
      {"-4,+5", {"-4", "+5"}},
      {"7,007", {"7", "007"}},  // compared as text
      {"9223372036854775807", {"9223372036854775807"}},
      {"-9223372036854775808", {"-9223372036854775808"}},
  };
  for (const auto& c : cases) {
    auto got = ParseIssueNumbers(c.input);
    ASSERT_TRUE(got.ok()) << c.input << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

// The message quotes just the failing part, so 1,12abc names 12abc. The value must fit a signed
// 64-bit integer: 9223372036854775808 is one above the maximum. An invisible byte-order mark is
// shown escaped.
TEST(BatchNumbers, RefusesWhatIsNotAnInteger) {
  const struct {
    const char* input;
    const char* quoted;
  } cases[] = {
      {"1,12abc", "\"12abc\""},
      {"#12", "\"#12\""},
      {"+-5", "\"+-5\""},
      {"+", "\"+\""},
      {"1 2", "\"1 2\""},
      {"1.0", "\"1.0\""},
      {"9223372036854775808", "\"9223372036854775808\""},
      {"\xEF\xBB\xBFnumber", "\"\\ufeffnumber\""},
  };
  for (const auto& c : cases) {
    auto got = ParseIssueNumbers(c.input);
    ASSERT_FALSE(got.ok()) << c.input;
    EXPECT_EQ(got.error().message,
              std::string("invalid issue number ") + c.quoted + ": issue numbers must be integers");
  }
}

TEST(BatchNumbers, MergeKeepsFirstAppearance) {
  EXPECT_EQ(MergeIssueNumbers({{"2", "1"}, {"1", "3"}}), (Numbers{"2", "1", "3"}));
  EXPECT_EQ(MergeIssueNumbers({{}, {"5", "5"}, {"6"}}), (Numbers{"5", "6"}));
  EXPECT_EQ(MergeIssueNumbers({}), Numbers{});
}

TEST(BatchLists, CommaSeparatedAndBool) {
  EXPECT_EQ(batch::SplitCommaList(" 1, ,2 ,1"), (Numbers{"1", "2", "1"}));  // not deduplicated
  EXPECT_EQ(batch::SplitCommaList(" , "), Numbers{});
  for (const char* yes : {"1", "t", "T", "true", "TRUE", "True", " true "}) {
    EXPECT_TRUE(batch::ParseBool(yes)) << yes;
  }
  // Text outside the accepted spellings counts as false instead of raising an error, and mixed
  // case such as tRUE is outside them.
  for (const char* no : {"", "0", "false", "yes", "tRUE", "on"})
    EXPECT_FALSE(batch::ParseBool(no)) << no;
}

class BatchCsv : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("qv-batch");
    ASSERT_NE(dir_, "");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Numbers the files so that several in one test do not overwrite each other, and returns the
  // path.
  std::string file(const std::string& content) {
    std::string path = dir_ + "/issues" + std::to_string(count_++) + ".csv";
    testing_support::WriteAll(path, content);
    return path;
  }
  std::string dir_;
  int count_ = 0;
};

// Repeats of many items, far apart and close together: the first of each stays, in order.
TEST(BatchItems, DropRepeatsKeepsTheFirstOfEach) {
  std::vector<std::string> items, want;
  std::set<std::string> seen;
  for (int i = 0; i < 50000; ++i) {
    // 7919 and 20011 share no divisor, so the numbers repeat after 20011 steps. Step 0 gives "0 ",
    // step 20011 gives "0", which is new because it has no blank, and step 40022 gives "0" again,
    // which must go. The largest product, 49999 * 7919, still fits a 32-bit int.
    std::string item = std::to_string((i * 7919) % 20011);
    if (i % 5 == 0) item += " ";  // a different item
    items.push_back(item);
    if (seen.insert(item).second) want.push_back(item);
  }
  batch::DropRepeats(items);
  EXPECT_EQ(items, want);
  std::vector<std::string> none;
  batch::DropRepeats(none);
  EXPECT_TRUE(none.empty());
}

// One recognised cell makes the first row a header even next to a number: in 5,number the 5 is not
// data and the 8 below is read. Without such a cell the first row is data and the first column is
// used.
TEST_F(BatchCsv, HeaderDetection) {
  const struct {
    const char* name;
    const char* content;
    Numbers want;
  } cases[] = {
      {"no header: first column", "5,x\n6,y\n", {"5", "6"}},
      {"header names the column", "Title,Number,Owner\na,3,b\nc,4,d\n", {"3", "4"}},
      {"header cell trimmed and lower-cased", "title, ISSUE_NUMBER \na,8\n", {"8"}},
      {"rightmost header wins", "number,issue_number\n1,2\n3,4\n", {"2", "4"}},
      {"project_issues_index header", "id,project_issues_index\n900,12\n", {"12"}},
      {"a number beside a header cell", "5,number\n7,8\n", {"8"}},
      {"only a header", "number\n", {}},
      {"empty file", "", {}},
      {"empty cells skipped, blanks trimmed", "number\n\" 4 \"\n\"\"\n 9\n", {"4", "9"}},
      {"duplicates dropped", "1\n2\n1\n", {"1", "2"}},
      {"byte-order mark before the header", "\xEF\xBB\xBFnumber\n1\n", {"1"}},
  };
  for (const auto& c : cases) {
    auto got = ReadIssueNumbersFromCSV(file(c.content));
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST_F(BatchCsv, Faults) {
  // The first row sets the field count, so the short second row fails the whole read although its
  // number is valid.
  auto malformed = ReadIssueNumbersFromCSV(file("number,title\n1\n"));
  ASSERT_FALSE(malformed.ok());
  EXPECT_EQ(malformed.error().message,
            "parse issue numbers from CSV: line 2: record has 1 fields, want 2");

  std::string missing = dir_ + "/missing.csv";
  auto absent = ReadIssueNumbersFromCSV(missing);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().message,
            "read issue numbers from CSV: open " + missing + ": no such file or directory");

  // The command line quotes a cell that is no number (a tool call names its place instead).
  std::string path = file("number,title\n1,a\n\n\"x\ny\",b\n");
  // The blank line is passed over, and the quoted cell spans two lines as one value. Its line
  // break is escaped in the message, which keeps the message on one line.
  auto quoted = ReadIssueNumbersFromCSV(path);
  ASSERT_FALSE(quoted.ok());
  EXPECT_EQ(quoted.error().message,
            "invalid issue number \"x\\ny\": issue numbers must be integers");
}

TEST_F(BatchCsv, CollectMergesFlagThenFile) {
  auto got = CollectIssueNumbers("2,1", file("1\n3\n"));
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(*got, (Numbers{"2", "1", "3"}));

  // An invalid flag value ends the collection before the file is opened.
  auto bad = CollectIssueNumbers("12abc", dir_ + "/missing.csv");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message, "invalid issue number \"12abc\": issue numbers must be integers");

  // A blank flag and an empty path mean that neither source was given; the result is an empty
  // list, not an error.
  auto none = CollectIssueNumbers(" ", "");
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none->empty());
}

// The engine's contract that every batch command relies on: one action per item, in input order,
// a failure recorded without stopping the run, and no action at all in a dry run.
TEST(BatchEngine, RunsEachItemInOrderAndRecordsFailures) {
  const shortcuts::batch::Words words{"number", "close", "closed", "issue(s)", "close"};
  RuntimeContext ctx;
  std::vector<std::string> called;
  // With the default job count the action gets the caller's own context, not a copy, which the
  // address check proves.
  auto act = [&](RuntimeContext& c, const std::string& item) -> Status {
    EXPECT_EQ(&c, &ctx);
    called.push_back(item);
    if (item == "b") return Fail("no such item");
    return {};
  };
  shortcuts::batch::Plan plan{.items = {"a", "b", "c"}};
  auto results = shortcuts::batch::RunItems(ctx, words, plan, act);
  EXPECT_EQ(called, (Numbers{"a", "b", "c"}));
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0].status, "closed");
  EXPECT_EQ(results[1].status, "failed");
  EXPECT_EQ(results[1].error, "no such item");
  EXPECT_EQ(results[2].status, "closed");
  EXPECT_EQ(results[2].error, "");

  called.clear();
  plan = {.items = {"a", "b"}, .dry_run = true};
  results = shortcuts::batch::RunItems(ctx, words, plan, act);
  EXPECT_TRUE(called.empty());
  for (const auto& r : results) EXPECT_EQ(r.status, "planned");
}

// With several jobs: the items run on as many workers at once, each worker with a context of
// its own whose client belongs to the run; every item runs once and the results keep the input
// order although the first items end last. A dry run still runs nothing.
TEST(BatchEngine, SeveralJobsRunTogetherAndKeepTheInputOrder) {
  const shortcuts::batch::Words words{"number", "close", "closed", "issue(s)", "close"};
  constexpr int kJobs = 3;
  RuntimeContext ctx;
  ctx.owner = "o";
  ctx.client.JoinConcurrentRun(std::make_shared<client::ConcurrentRun>(kJobs));
  // Guards the counters, the map and the set below, which the action changes from several worker
  // threads.
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0;
  std::map<std::string, int> calls;
  std::set<const RuntimeContext*> contexts;
  auto act = [&](RuntimeContext& c, const std::string& item) -> Status {
    std::unique_lock lock(mu);
    EXPECT_EQ(c.owner, "o");
    EXPECT_EQ(c.client.JoinedRun(), ctx.client.JoinedRun());
    contexts.insert(&c);
    calls[item]++;
    most = std::max(most, ++running);
    // The third action to enter raises most to 3 and wakes those that wait. They test the peak,
    // not running, since running may have dropped again by the time they wake. wait_for gives up
    // the lock meanwhile, and its limit turns too few workers into a failed check instead of a
    // hang.
    cv.notify_all();
    // The first items wait for one another: they end only once kJobs have been in flight.
    if (item <= "c") cv.wait_for(lock, std::chrono::seconds(20), [&] { return most == kJobs; });
    --running;
    if (item == "b") return Fail("no such item");
    return {};
  };
  shortcuts::batch::Plan plan{.items = {"a", "b", "c", "d", "e", "f", "g"}, .jobs = kJobs};
  auto results = shortcuts::batch::RunItems(ctx, words, plan, act);
  EXPECT_EQ(most, kJobs);
  // Three actions in flight at once need three contexts, and a count above three would mean that a
  // worker did not keep one context for all its items.
  EXPECT_EQ(contexts.size(), static_cast<size_t>(kJobs));
  ASSERT_EQ(results.size(), plan.items.size());
  for (size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(calls[plan.items[i]], 1) << plan.items[i];
    EXPECT_EQ(results[i].status, i == 1 ? "failed" : "closed") << i;
    EXPECT_EQ(results[i].error, i == 1 ? "no such item" : "") << i;
  }

  calls.clear();
  // The plan keeps its three jobs, so this covers a dry run with several workers allowed.
  plan.dry_run = true;
  results = shortcuts::batch::RunItems(ctx, words, plan, act);
  EXPECT_TRUE(calls.empty());
  for (const auto& r : results) EXPECT_EQ(r.status, "planned");
}

}  // namespace
}  // namespace qv::shortcuts::issue
