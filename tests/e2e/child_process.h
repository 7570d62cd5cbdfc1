// Helpers for tests that need more control than RunProcess gives: a child process that runs in
// the background and can be signalled or killed at any moment, and a raw TCP server on loopback
// that answers every connection with scripted bytes (for answers no HTTP library would send).
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/spawn.h"

namespace e2e {

// A child whose standard output and error go to stdout.log and stderr.log in a temporary
// directory of its own (scanned for secrets like every captured log); standard input is `input`.
// Killed and reaped on destruction if still running.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const std::string& cwd = "", const std::string& input = "") {
    std::string in = dir_.Join("stdin");
    WriteFile(in, input);
    pid_ = Spawn(argv, env,
                 {Stream::ReadFrom(in), Stream::WriteTo(OutPath()), Stream::WriteTo(ErrPath()), cwd});
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      kill(pid_, SIGKILL);
      Wait(30);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  void Signal(int sig) const {
    if (pid_ > 0 && !status_) kill(pid_, sig);
  }
  // Waits up to `seconds` for the child to end: its exit status, or 128 + the signal number;
  // nullopt when it is still running.
  std::optional<int> Wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0 && !status_) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        status_ = ExitCode(status);
        core_dumped_ = WIFSIGNALED(status) && WCOREDUMP(status);
        break;
      }
      if (r < 0 || std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
  }
  bool core_dumped() const { return core_dumped_; }
  std::string Out() const { return ReadFile(OutPath()); }
  std::string Err() const { return ReadFile(ErrPath()); }

 private:
  std::string OutPath() const { return dir_.Join("stdout.log"); }
  std::string ErrPath() const { return dir_.Join("stderr.log"); }
  TempDir dir_;
  pid_t pid_ = -1;
  std::optional<int> status_;
  bool core_dumped_ = false;
};

// A TCP server on 127.0.0.1 that reads each request's head (up to the blank line) and writes
// `answer`; then it closes the connection, or with `hold` keeps it open until the server is
// destroyed. With `repeat`, it writes `repeat` again and again after the answer: until the
// client goes away, or until `repeat_bytes` bytes of it have gone out when that is not 0.
// Connections are served one after another.
class RawServer {
 public:
  explicit RawServer(std::string answer, bool hold = false, std::string repeat = "",
                     uint64_t repeat_bytes = 0)
      : answer_(std::move(answer)),
        hold_(hold),
        repeat_(std::move(repeat)),
        repeat_bytes_(repeat_bytes) {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listen_fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    listen(listen_fd_, 16);
    socklen_t len = sizeof sa;
    getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&sa), &len);
    port_ = ntohs(sa.sin_port);
    thread_ = std::thread([this] { loop(); });
  }
  ~RawServer() {
    stop_ = true;
    thread_.join();
    close(listen_fd_);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int connections() const { return connections_; }
  // The bytes of `repeat` sent so far, over all connections.
  uint64_t repeated() const { return repeated_; }
  // The request heads received so far.
  std::vector<std::string> Heads() const {
    std::lock_guard<std::mutex> lock(mu_);
    return heads_;
  }

 private:
  // Waits for `fd` to become readable, checking every 20 ms whether the server stops.
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void loop() {
    while (readable(listen_fd_)) {
      int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      connections_++;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos && readable(fd)) {
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<size_t>(n));
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        heads_.push_back(head);
      }
      send(fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
      for (uint64_t sent = 0; !repeat_.empty() && !stop_ && (repeat_bytes_ == 0 || sent < repeat_bytes_);) {
        size_t n = repeat_bytes_ == 0 ? repeat_.size()
                                      : static_cast<size_t>(std::min<uint64_t>(repeat_.size(), repeat_bytes_ - sent));
        if (send(fd, repeat_.data(), n, MSG_NOSIGNAL) != static_cast<ssize_t>(n)) break;
        sent += n;
        repeated_ += n;
      }
      if (hold_) {
        // Drain whatever comes until the client goes away or the server stops.
        while (readable(fd) && recv(fd, buf, sizeof buf, 0) > 0) {
        }
      }
      close(fd);
    }
  }

  std::string answer_;
  bool hold_;
  std::string repeat_;
  uint64_t repeat_bytes_;
  std::atomic<uint64_t> repeated_{0};
  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mu_;
  std::vector<std::string> heads_;
  std::thread thread_;
};

}  // namespace e2e
