// A task queue for the HTTP server that gives every connection a thread of its own, so that a
// slow or hung command never holds up other requests (a fixed pool would be exhausted by a few).
// The connections are bounded by a ConnectionTable; a connection that finds no place, or whose
// thread cannot be started, is refused right away on the accepting thread instead.
#pragma once

#include <httplib.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "showcase/connection.h"

namespace showcase {

class ThreadPerConnection : public httplib::TaskQueue {
 public:
  // Starts `body` on a thread of its own; false when no thread could be started.
  using ThreadStarter = std::function<bool(std::function<void()> body)>;
  static bool StartDetachedThread(std::function<void()> body);

  ThreadPerConnection(ConnectionTable& table, ThreadStarter starter);

  void enqueue(std::function<void()> task) override;
  // Waits until every connection's thread has finished.
  void shutdown() override;

 private:
  // Runs `task` on this (the accepting) thread, with RefusedConnection() telling it why it is
  // refused.
  static void refuse(const std::function<void()>& task, const char* reason);

  ConnectionTable& table_;
  ThreadStarter starter_;
  std::mutex mutex_;
  std::condition_variable idle_;
  size_t running_ = 0;
};

// While a refused connection's task runs: why it is refused ("" otherwise). The server then
// answers 503 with it and closes the connection without reading its request.
const char* RefusedConnection();

}  // namespace showcase
