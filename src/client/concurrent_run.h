// Several requests in flight at once (--jobs N): what the clients of one such run share, and the
// loop that hands its tasks to the workers. Each worker has a client of its own (and so a
// kept-alive connection of its own, see Client::NewWorker); the run holds what they share: how
// many tasks may be in flight, the credential, and the lock of the --debug lines.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "auth/transport.h"
#include "status/status.h"

namespace qv::client {

inline constexpr int kMaxJobs = 16;

// The value of a --jobs flag: a number from 1 to kMaxJobs; anything else fails with
// "invalid --jobs %q: use a number from 1 to 16".
Result<int> ParseJobs(const std::string& text);

class ConcurrentRun {
 public:
  explicit ConcurrentRun(int jobs);

  int Jobs() const { return jobs_; }
  // How many tasks may be in flight now: Jobs() at first, halved by RateLimited.
  int Limit() const;
  // Read by a client before it sends a request, and handed to RateLimited with its answer.
  uint64_t Generation() const;
  // The answer to a request sent at `generation` was a rate limit that is being waited out: the
  // limit halves (down to 1) and stays so for the rest of the run. It halves once per
  // generation, so that the answers of requests that were in flight together count once.
  void RateLimited(uint64_t generation);

  const std::shared_ptr<auth::SharedCredential>& Credential() const { return credential_; }
  // Held while a --debug line is written, so that lines of different workers never mix.
  std::mutex& TraceLock() { return trace_; }

  // Runs task(worker, index) once for every index below `count`, started in index order, on up
  // to `workers` threads (the calling one among them; `worker` tells which, below `workers`),
  // each running one task at a time and never more than Limit() at once. Returns when all have
  // ended. An exception thrown by a task stops the handing out and is thrown again here.
  void ForEach(size_t workers, size_t count,
               const std::function<void(size_t worker, size_t index)>& task);

 private:
  void work(size_t worker, size_t count,
            const std::function<void(size_t worker, size_t index)>& task);

  const int jobs_;
  mutable std::mutex mu_;
  std::condition_variable slot_freed_;
  int limit_;
  uint64_t generation_ = 0;
  // Of the ForEach in progress.
  size_t next_ = 0;
  int running_ = 0;
  std::exception_ptr failure_;

  std::shared_ptr<auth::SharedCredential> credential_ = std::make_shared<auth::SharedCredential>();
  std::mutex trace_;
};

}  // namespace qv::client
