#include "showcase/thread_per_connection.h"

#include <system_error>
#include <thread>

namespace showcase {

namespace {

thread_local const char* t_refusal = "";

}  // namespace

bool ThreadPerConnection::StartDetachedThread(std::function<void()> body) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error&) {
    return false;
  }
}

ThreadPerConnection::ThreadPerConnection(ConnectionTable& table, ThreadStarter starter)
    : table_(table), starter_(starter ? std::move(starter) : StartDetachedThread) {}

void ThreadPerConnection::enqueue(std::function<void()> task) {
  if (!table_.Reserve()) {
    refuse(task, "too many connections");
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    running_++;
  }
  // The task is copied into the thread's body, so that it is still here should the thread not
  // start.
  bool started = starter_([this, task] {
    task();
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  });
  if (started) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  table_.CancelReservation();
  refuse(task, "cannot start a thread for the connection");
}

void ThreadPerConnection::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  idle_.wait(lock, [this] { return running_ == 0; });
}

void ThreadPerConnection::refuse(const std::function<void()>& task, const char* reason) {
  t_refusal = reason;
  task();
  t_refusal = "";
}

const char* RefusedConnection() { return t_refusal; }

}  // namespace showcase
