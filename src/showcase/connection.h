// What one connection may take from the dashboard, and the bookkeeping that keeps to it across
// connections: a fixed number of connections at a time, a deadline and a size limit for the
// request, and no room for an idle connection to hold a place that a real request needs.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace showcase {

// Connections served at once; far more than one browser opens, fewer than the descriptors a
// process may usually hold.
inline constexpr size_t kMaxConnections = 128;
// The request (its head and any body) must have arrived this long after the connection opened.
inline constexpr std::chrono::seconds kRequestDeadline{10};
// What the request head may take; the run endpoint's query is its largest part.
inline constexpr size_t kMaxRequestHeadBytes = 64 * 1024;
// A request body is never used; a longer one is refused before any of it is read.
inline constexpr size_t kMaxRequestBodyBytes = 4 * 1024;
// An answer's writing gives up when the client takes none of it for this long.
inline constexpr std::chrono::seconds kWriteStall{30};

// The connections being served. A connection holds a place from the moment its thread is about
// to start until it is closed; while it is still waiting for its request, a newer connection
// may take its place when there is no other.
class ConnectionTable {
 public:
  explicit ConnectionTable(size_t capacity) : capacity_(capacity) {}

  // On the accepting thread, before a connection's thread starts: takes a place. When all are
  // taken, the connection that has waited longest for its request is ended (its place frees up
  // once its thread sees that); false when every place serves a request.
  bool Reserve();
  // Gives back a place taken by Reserve whose connection was never added.
  void CancelReservation();

  // On the connection's thread: the reserved place now holds `socket`, waiting for its request.
  void Add(std::uintptr_t socket);
  // The request of `socket` has arrived: the connection serves it and is never ended for another.
  void MarkServing(std::uintptr_t socket);
  // Frees the place of `socket`, before the socket is closed (so that a socket number used again
  // is never ended by mistake).
  void Remove(std::uintptr_t socket);

 private:
  struct Entry {
    std::uintptr_t socket;
    bool waiting;  // for its request
    bool ended;    // chosen to make room; its thread is on its way out
  };
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable freed_;
  size_t taken_ = 0;
  std::vector<Entry> entries_;  // oldest first
};

// The HTTP library's view of one connection: reads wait at most until the request's deadline
// and stop after the request's size limit (head and body); writes wait for the client at most
// kWriteStall at a time. Reads are buffered, as the library reads the head byte by byte.
class ConnectionStream : public httplib::Stream {
 public:
  explicit ConnectionStream(std::uintptr_t socket);

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, size_t size) override;
  ssize_t write(const char* ptr, size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return static_cast<socket_t>(socket_); }

 private:
  int msUntilDeadline() const;

  std::uintptr_t socket_;
  std::chrono::steady_clock::time_point deadline_;
  size_t read_so_far_ = 0;
  char buffer_[4096];
  size_t buffer_start_ = 0;
  size_t buffer_end_ = 0;
};

// The connection this thread serves, for the request handlers; null elsewhere.
struct ServedConnection {
  ConnectionTable* table = nullptr;
  std::uintptr_t socket = 0;
};
const ServedConnection* CurrentConnection();

// Makes `connection` this thread's CurrentConnection while it lives.
class ServedConnectionScope {
 public:
  explicit ServedConnectionScope(ServedConnection connection);
  ~ServedConnectionScope();
  ServedConnectionScope(const ServedConnectionScope&) = delete;
  ServedConnectionScope& operator=(const ServedConnectionScope&) = delete;

 private:
  ServedConnection connection_;
  const ServedConnection* previous_;
};

}  // namespace showcase
