// The Linux (POSIX) side of the platform seam.
#include "showcase/platform/system.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace showcase::platform {

void PrepareServerProcess() {
  signal(SIGPIPE, SIG_IGN);
  // A starter that ignores SIGCHLD would have our runs reaped unseen, and their exit status
  // lost; the default disposition ignores the signal too, but keeps the status for waitpid.
  signal(SIGCHLD, SIG_DFL);
  setenv("NO_COLOR", "1", 1);
}

void ConfigureListeningSocket(std::uintptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Linux takes a second listen() on a listening socket as a new length for its queue.
void WidenListenQueue(std::uintptr_t socket) { listen(static_cast<int>(socket), SOMAXCONN); }

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_r(&moment, &local);
  return local;
}

void WriteText(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

std::string LastSocketErrorText() { return errno ? std::strerror(errno) : ""; }

std::string ExecutableDirectory() {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || self.empty()) return "";
  return self.parent_path().string();
}

bool SecureRandomBytes(unsigned char* out, size_t size) {
  while (size > 0) {
    ssize_t n = getrandom(out, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    out += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// File actions for the child: standard input from the null device, standard output and error
// both into the write end of one pipe (so the parent reads them in the order written), and every
// other descriptor closed, so that a child never holds on to another client's connection.
bool prepareFileActions(posix_spawn_file_actions_t& actions, int pipeWrite) {
  return posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, pipeWrite, 1) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, pipeWrite, 2) == 0 &&
         posix_spawn_file_actions_addclosefrom_np(&actions, 3) == 0;
}

// The server ignores SIGPIPE and its threads may block signals; the child starts with the
// ordinary dispositions and an empty signal mask instead.
bool prepareAttributes(posix_spawnattr_t& attributes) {
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigset_t emptyMask;
  sigemptyset(&emptyMask);
  return posix_spawnattr_setsigdefault(&attributes, &defaults) == 0 &&
         posix_spawnattr_setsigmask(&attributes, &emptyMask) == 0 &&
         posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

pid_t spawnChild(const std::string& program, const std::vector<std::string>& args, int pipeWrite) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  pid_t pid = -1;
  if (prepareFileActions(actions, pipeWrite) && prepareAttributes(attributes)) {
    // A bare name is looked up through PATH; anything with a slash is used as given.
    bool searchPath = program.find('/') == std::string::npos;
    int rc = searchPath
                 ? posix_spawnp(&pid, program.c_str(), &actions, &attributes, argv.data(), environ)
                 : posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    if (rc != 0) pid = -1;
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

constexpr short kPeerGoneEvents = POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

// Whether the peer of `socket` has closed or reset the connection. Bytes it sent are not looked
// at: only POLLRDHUP (and the error events, which poll always reports) are asked for.
bool peerGone(int socket) {
  pollfd p{socket, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & kPeerGoneEvents) != 0;
}

// Asks the child to stop (quorvik-cli then removes a half-written download, for instance),
// kills it when it has not stopped after a grace time, and reaps it.
void endChild(pid_t pid) {
  constexpr auto kGrace = std::chrono::seconds(5);
  kill(pid, SIGTERM);
  auto deadline = std::chrono::steady_clock::now() + kGrace;
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitForExit(pid);
}

}  // namespace

int WaitForSocket(std::uintptr_t socket, bool forWriting, int timeoutMs) {
  pollfd p{static_cast<int>(socket), static_cast<short>(forWriting ? POLLOUT : POLLIN), 0};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int n = poll(&p, 1, timeoutMs);
    if (n > 0) return 1;
    if (n == 0) return 0;
    if (errno != EINTR) return -1;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    timeoutMs = left.count() > 0 ? static_cast<int>(left.count()) : 0;
  }
}

long long ReceiveFromSocket(std::uintptr_t socket, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = recv(static_cast<int>(socket), buffer, size, 0);
    if (n >= 0 || errno != EINTR) return n;
  }
}

long long SendToSocket(std::uintptr_t socket, const char* data, size_t size) {
  for (;;) {
    ssize_t n = send(static_cast<int>(socket), data, size, MSG_NOSIGNAL);
    if (n >= 0 || errno != EINTR) return n;
  }
}

void ShutdownSocket(std::uintptr_t socket) { shutdown(static_cast<int>(socket), SHUT_RDWR); }

void CloseSocket(std::uintptr_t socket, int lingerMs) {
  // What is dropped is bounded too: a peer sending without end is not read to its end.
  constexpr size_t kMaxDropped = 256 * 1024;
  int fd = static_cast<int>(socket);
  shutdown(fd, SHUT_WR);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
  char scratch[16384];
  for (size_t dropped = 0; dropped < kMaxDropped;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    if (WaitForSocket(socket, false, wait) != 1) break;
    ssize_t n = recv(fd, scratch, sizeof scratch, MSG_DONTWAIT);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
  close(fd);
}

ChildOutcome RunWithCombinedOutput(const std::string& program, const std::vector<std::string>& args,
                                   size_t maxOutput, std::optional<std::uintptr_t> client) {
  ChildOutcome outcome;
  const int clientFd = client ? static_cast<int>(*client) : -1;
  if (client && peerGone(clientFd)) {
    outcome.abandoned = true;
    return outcome;
  }
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return outcome;
  pid_t pid = spawnChild(program, args, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return outcome;
  }
  outcome.started = true;
  char buffer[65536];
  for (;;) {
    pollfd watched[2] = {{fds[0], POLLIN, 0}, {clientFd, POLLRDHUP, 0}};
    if (poll(watched, client ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (client && (watched[1].revents & kPeerGoneEvents) != 0) {
      // Its output has no reader any more; a grandchild still holding the pipe does not matter.
      close(fds[0]);
      endChild(pid);
      outcome.abandoned = true;
      return outcome;
    }
    if (watched[0].revents == 0) continue;
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n > 0 && static_cast<size_t>(n) > maxOutput - outcome.output.size()) {
      // Closed first: a child blocked in a write fails at once instead of waiting to be ended.
      close(fds[0]);
      endChild(pid);
      outcome.output = std::string();
      outcome.overflowed = true;
      return outcome;
    }
    if (n > 0) {
      outcome.output.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(fds[0]);
  outcome.exit_code = waitForExit(pid);
  return outcome;
}

}  // namespace showcase::platform
