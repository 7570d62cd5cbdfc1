/*
 * Runs git as a child process, either with both output streams captured or with this process's own
 * streams. Both ways build the argument list with makeArgv and the environment with
 * ChildEnvironment, find git through the search path and wait for it to end. They differ on a
 * non-zero exit: RunGitCaptured returns it as data in exit_status, RunGitAttached turns it into an
 * error.
 */
#include "context/git.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace qv::context {

namespace {

// The pointers refer to the strings in `words`, which must stay alive and unchanged until the
// spawn; the closing null ends the list.
std::vector<char*> makeArgv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// The system's error text with a lower-case first letter, as every message of this program.
std::string errnoText(int err) {
  std::string text = std::strerror(err);
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string startError(int err) { return "cannot start git: " + errnoText(err); }

// This process's environment without the forge credential: git has no use for it, and neither
// hooks nor credential helpers that git starts may see it.
class ChildEnvironment {
 public:
  ChildEnvironment() {
    for (char** e = environ; *e != nullptr; e++) {
      // The "=" is among the 14 characters compared, so only the variable of exactly that name is
      // dropped. The kept entries point into `environ` and are not copies.
      if (std::strncmp(*e, "QUORVIK_TOKEN=", 14) != 0) vars_.push_back(*e);
    }
    vars_.push_back(nullptr);
  }
  char** get() { return vars_.data(); }

 private:
  std::vector<char*> vars_;
};

// Repeats an interrupted wait. Gives the exit code, or -1 if git was ended by a signal or the wait
// failed.
int waitFor(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads both pipes until each reaches its end, so that neither child stream can block.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  bool out_open = true, err_open = true;
  char buf[8192];
  while (out_open || err_open) {
    pollfd fds[2];
    int n = 0;
    if (out_open) fds[n++] = {out_fd, POLLIN, 0};
    if (err_open) fds[n++] = {err_fd, POLLIN, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; i++) {
      // A closed pipe may report only a hang-up, so any event leads to a read, whose 0 marks the
      // end.
      if (fds[i].revents == 0) continue;
      ssize_t r = read(fds[i].fd, buf, sizeof buf);
      if (r > 0) {
        (fds[i].fd == out_fd ? out : err).append(buf, static_cast<size_t>(r));
      } else if (r == 0 || errno != EINTR) {
        (fds[i].fd == out_fd ? out_open : err_open) = false;
      }
    }
  }
}

}  // namespace

Result<ProgramOutput> RunGitCaptured(const std::vector<std::string>& args) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return Error{startError(errno), {}};
  if (pipe2(err, O_CLOEXEC) != 0) {
    int saved = errno;
    close(out[0]);
    close(out[1]);
    return Error{startError(saved), {}};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // dup2 leaves close-on-exec off on the copies, so git keeps streams 1 and 2 while the original
  // pipe ends close when it starts.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> words{"git"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = makeArgv(words);
  pid_t pid = 0;
  ChildEnvironment env;
  int rc = posix_spawnp(&pid, "git", &actions, nullptr, argv.data(), env.get());
  posix_spawn_file_actions_destroy(&actions);
  // This process's write ends must be closed, or drain would never see the end of either pipe.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return Error{startError(rc), {}};
  }
  ProgramOutput result;
  // Must come before the wait: git could block on a full pipe, and waitFor would then never
  // return.
  drain(out[0], err[0], result.out, result.err);
  close(out[0]);
  close(err[0]);
  result.exit_status = waitFor(pid);
  return result;
}

Status RunGitAttached(const std::vector<std::string>& args) {
  // Whatever this process has buffered must reach the terminal before git writes to it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<std::string> words{"git"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv = makeArgv(words);
  pid_t pid = 0;
  ChildEnvironment env;
  int rc = posix_spawnp(&pid, "git", nullptr, nullptr, argv.data(), env.get());
  if (rc != 0) return Fail(startError(rc));
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("cannot wait for git: " + errnoText(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  return Fail("terminated by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace qv::context
