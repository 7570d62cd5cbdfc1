/*
 * Runs each task on a detached thread and counts those unfinished, so that shutdown can wait until
 * none of them uses this object any more.
 */
#include "showcase/thread_per_connection.h"

#include <thread>

namespace showcase {

void ThreadPerConnection::enqueue(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the thread starts, so that shutdown cannot see 0 while a task is still on its
    // way.
    running_++;
  }
  std::thread([this, task = std::move(task)] {
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }).detach();
}

void ThreadPerConnection::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

}  // namespace showcase
