// `quorvik-cli mcp serve` as a running child for tests that talk to it a message at a time: its
// standard input and output are pipes, its standard error goes to stderr.log in a temporary
// directory. Everything it wrote is scanned for the user's credential, as the output of every
// run is (harness.h).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/spawn.h"

namespace e2e {

class McpProcess {
 public:
  McpProcess(const CliEnv& env, const std::vector<std::string>& args) : env_(env) {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    // Through the runner, if any (wine for the Windows build).
    pid_ = Spawn(Launch(CliPath(), args), env.env,
                 {Stream::Descriptor(in[0]), Stream::Descriptor(out[1]),
                  Stream::WriteTo(dir_.Join("stderr.log")), env.cwd});
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    out_ = out[0];
  }
  ~McpProcess() {
    CloseInput();
    if (pid_ > 0 && !Wait(30)) {
      kill(pid_, SIGKILL);
      Wait(30);
    }
    while (ReadLine(5)) {
    }
    if (out_ >= 0) close(out_);
    ExpectNoSecretFor(env_, read_ + Err(), "the output of quorvik-cli mcp serve");
  }
  McpProcess(const McpProcess&) = delete;
  McpProcess& operator=(const McpProcess&) = delete;

  void SendLine(const std::string& line) {
    std::string text = line + "\n";
    size_t done = 0;
    while (in_ >= 0 && done < text.size()) {
      ssize_t n = write(in_, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  void Send(const nlohmann::json& message) { SendLine(message.dump()); }
  void CloseInput() {
    if (in_ >= 0) close(in_);
    in_ = -1;
  }

  // The next line on standard output, waiting up to `seconds` (a bound on a broken server, not
  // a timing assertion); nullopt at the end of output or when nothing came.
  std::optional<std::string> ReadLine(double seconds = 60) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      size_t nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string line = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || out_ < 0) return std::nullopt;
      pollfd p{out_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[65536];
      ssize_t n = read(out_, buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      pending_.append(buf, static_cast<size_t>(n));
      read_.append(buf, static_cast<size_t>(n));
    }
  }
  // The next message, parsed; a discarded JSON value when nothing came.
  nlohmann::json ReadMessage(double seconds = 60) {
    std::optional<std::string> line = ReadLine(seconds);
    if (!line) return nlohmann::json::value_t::discarded;
    return nlohmann::json::parse(*line, nullptr, false);
  }

  // Waits up to `seconds` for the end: the exit status, or 128 + the signal number.
  std::optional<int> Wait(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (pid_ > 0 && !status_) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() >= deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status_;
  }
  std::string Err() const { return ReadFile(dir_.Join("stderr.log")); }

 private:
  const CliEnv& env_;
  TempDir dir_;
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string pending_;
  std::string read_;  // everything read so far
  std::optional<int> status_;
};

}  // namespace e2e
