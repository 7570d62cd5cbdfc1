// Runs with several tasks in flight (--jobs): the flag's values, the limit that halves on a rate
// limit, and the loop that hands the tasks to the workers.
#include "client/concurrent_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/text.h"

namespace qv::client {
namespace {

TEST(Jobs, NumbersFromOneToSixteen) {
  for (const auto& [text, want] : std::vector<std::pair<std::string, int>>{
           {"1", 1}, {"8", 8}, {"16", 16}, {"08", 8}, {"0016", 16}}) {
    Result<int> jobs = ParseJobs(text);
    ASSERT_TRUE(jobs.ok()) << text;
    EXPECT_EQ(*jobs, want);
  }
  for (const std::string value : {"0", "17", "-1", "+2", " 2", "2 ", "", "x", "1.5", "00",
                                  "99999999999999999999", "\x1b[2J"}) {
    Result<int> jobs = ParseJobs(value);
    ASSERT_FALSE(jobs.ok()) << value;
    EXPECT_EQ(jobs.error().message,
              "invalid --jobs " + text::Quote(value) + ": use a number from 1 to 16");
  }
}

TEST(ConcurrentRun, RateLimitsHalveTheLimitOncePerGeneration) {
  ConcurrentRun run(8);
  EXPECT_EQ(run.Limit(), 8);
  uint64_t before = run.Generation();
  run.RateLimited(before);
  EXPECT_EQ(run.Limit(), 4);
  // Answers to requests that were in flight together with the first count once.
  run.RateLimited(before);
  EXPECT_EQ(run.Limit(), 4);
  run.RateLimited(run.Generation());
  EXPECT_EQ(run.Limit(), 2);
  run.RateLimited(run.Generation());
  run.RateLimited(run.Generation());
  EXPECT_EQ(run.Limit(), 1);
  EXPECT_EQ(run.Jobs(), 8);
}

// Runs `count` tasks on `workers` workers and returns the most that were in flight at once. The
// first tasks wait until `expected` were in flight together (or a long while), so that a run
// that reaches its limit shows it whatever the scheduling.
int mostInFlight(ConcurrentRun& run, size_t workers, size_t count, int expected,
                 std::vector<int>* ran = nullptr) {
  std::mutex mu;
  std::condition_variable cv;
  int running = 0, most = 0;
  if (ran) ran->assign(count, 0);
  run.ForEach(workers, count, [&](size_t worker, size_t index) {
    std::unique_lock lock(mu);
    EXPECT_LT(worker, workers);
    if (ran) (*ran)[index]++;
    most = std::max(most, ++running);
    cv.notify_all();
    if (index < static_cast<size_t>(expected)) {
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return most >= expected; });
    }
    --running;
  });
  return most;
}

TEST(ConcurrentRun, ForEachRunsEveryTaskOnceWithinTheLimit) {
  ConcurrentRun run(4);
  std::vector<int> ran;
  EXPECT_EQ(mostInFlight(run, 4, 20, 4, &ran), 4);
  EXPECT_EQ(ran, std::vector<int>(20, 1));

  // After a rate limit the same workers keep to the halved limit.
  run.RateLimited(run.Generation());
  EXPECT_EQ(mostInFlight(run, 4, 20, 2, &ran), 2);
  EXPECT_EQ(ran, std::vector<int>(20, 1));

  // Fewer tasks than workers, and none at all.
  ConcurrentRun wide(8);
  EXPECT_EQ(mostInFlight(wide, 8, 3, 3), 3);
  EXPECT_EQ(mostInFlight(wide, 8, 0, 0), 0);
}

TEST(ConcurrentRun, AFailingTaskStopsTheHandingOutAndIsThrownAgain) {
  ConcurrentRun run(1);
  std::vector<size_t> ran;
  auto task = [&](size_t, size_t index) {
    ran.push_back(index);
    if (index == 3) throw std::runtime_error("task 3");
  };
  EXPECT_THROW(run.ForEach(1, 10, task), std::runtime_error);
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1, 2, 3}));
  // The run is usable again afterwards.
  ran.clear();
  run.ForEach(1, 2, [&](size_t, size_t index) { ran.push_back(index); });
  EXPECT_EQ(ran, (std::vector<size_t>{0, 1}));
}

}  // namespace
}  // namespace qv::client
