// A task queue for the HTTP server that gives every connection a thread of its own, so that a
// slow or hung command never holds up other requests (a fixed pool would be exhausted by a few).
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>

namespace showcase {

class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> task) override;
  // Waits until every connection's thread has finished.
  void shutdown() override;

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

}  // namespace showcase
