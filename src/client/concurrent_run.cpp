/*
 * Hands indices below a count to several threads while keeping the number of running tasks under a
 * limit that may shrink on the way. ForEach resets the shared counters, starts the extra threads
 * and joins in itself; each thread loops in work, claiming an index under mu_ and running the task
 * with the lock released. The counters serve one ForEach at a time, so calls on the same run must
 * not overlap.
 */
#include "client/concurrent_run.h"

#include <algorithm>
#include <exception>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "text/text.h"

namespace qv::client {

Result<int> ParseJobs(const std::string& text) {
  bool digits = !text.empty() &&
                std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  std::string_view number = text;
  while (number.size() > 1 && number.front() == '0') number.remove_prefix(1);
  // At most two digits reach stoi, so it cannot overflow: "007" gives 7, while "100" becomes 0 and
  // is refused below.
  int n = digits && number.size() <= 2 ? std::stoi(std::string(number)) : 0;
  if (n < 1 || n > kMaxJobs) {
    return Fail("invalid --jobs " + text::Quote(text) + ": use a number from 1 to " +
                std::to_string(kMaxJobs));
  }
  return n;
}

ConcurrentRun::ConcurrentRun(int jobs) : jobs_(std::clamp(jobs, 1, kMaxJobs)), limit_(jobs_) {}

int ConcurrentRun::Limit() const {
  std::lock_guard lock(mu_);
  return limit_;
}

uint64_t ConcurrentRun::Generation() const {
  std::lock_guard lock(mu_);
  return generation_;
}

void ConcurrentRun::RateLimited(uint64_t generation) {
  std::lock_guard lock(mu_);
  // Two requests sent at generation 0 may both be limited: the first takes the limit from 8 to 4,
  // the second is stale and changes nothing.
  if (generation != generation_) return;
  limit_ = std::max(1, limit_ / 2);
  ++generation_;
}

void ConcurrentRun::work(size_t worker, size_t count,
                         const std::function<void(size_t worker, size_t index)>& task) {
  for (;;) {
    size_t index;
    {
      std::unique_lock lock(mu_);
      slot_freed_.wait(lock, [&] { return next_ >= count || running_ < limit_; });
      if (next_ >= count) return;
      index = next_++;
      ++running_;
    }
    try {
      task(worker, index);
    } catch (...) {
      std::lock_guard lock(mu_);
      // Only the first exception is kept for ForEach to throw again.
      if (!failure_) failure_ = std::current_exception();
      next_ = count;  // nothing more is started
    }
    {
      std::lock_guard lock(mu_);
      --running_;
    }
    // All waiters must wake: once next_ reaches count, each of them has to return.
    slot_freed_.notify_all();
  }
}

void ConcurrentRun::ForEach(size_t workers, size_t count,
                            const std::function<void(size_t worker, size_t index)>& task) {
  {
    std::lock_guard lock(mu_);
    next_ = 0;
    running_ = 0;
    failure_ = nullptr;
  }
  size_t wanted = std::min(workers, count);
  std::vector<std::thread> threads;
  for (size_t w = 1; w < wanted; ++w) {
    try {
      threads.emplace_back([this, w, count, &task] { work(w, count, task); });
    } catch (const std::system_error&) {
      break;  // the system has no thread to spare: the workers already started do the rest
    }
  }
  work(0, count, task);
  for (std::thread& t : threads) t.join();
  std::exception_ptr failure;
  {
    std::lock_guard lock(mu_);
    failure = failure_;
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qv::client
