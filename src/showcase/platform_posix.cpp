// The Linux (POSIX) side of the platform seam.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "showcase/platform.h"

extern char** environ;

namespace showcase::platform {

void PrepareServerProcess() { signal(SIGPIPE, SIG_IGN); }

void ConfigureListeningSocket(std::uintptr_t socket) {
  int yes = 1;
  setsockopt(static_cast<int>(socket), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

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

std::string readUntilClosed(int fd) {
  std::string collected;
  char buffer[65536];
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n > 0) {
      collected.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      return collected;
    }
  }
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

ChildOutcome RunWithCombinedOutput(const std::string& program,
                                   const std::vector<std::string>& args) {
  ChildOutcome outcome;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return outcome;
  pid_t pid = spawnChild(program, args, fds[1]);
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return outcome;
  }
  outcome.started = true;
  outcome.output = readUntilClosed(fds[0]);
  close(fds[0]);
  outcome.exit_code = waitForExit(pid);
  return outcome;
}

}  // namespace showcase::platform
