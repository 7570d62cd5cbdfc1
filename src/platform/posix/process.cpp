// Child processes on POSIX: posix_spawnp with an argument vector.
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/errors.h"

extern char** environ;

namespace qv::platform {

namespace {

// The result borrows the characters of `words`, so that vector must outlive the spawn call and
// stay unmodified; the closing null pointer marks the end for posix_spawnp.
std::vector<char*> makeArgv(std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return argv;
}

// This process's environment without the variables the child must not see.
class ChildEnvironment {
 public:
  explicit ChildEnvironment(const std::vector<std::string>& drop) {
    for (char** e = environ; *e != nullptr; e++) {
      bool dropped = false;
      for (const std::string& name : drop) {
        // The '=' check demands a whole name: dropping "FOO" removes "FOO=1" but keeps "FOOBAR=1".
        // It runs only after the prefix matched, so the index stays within the entry.
        dropped |= std::strncmp(*e, name.c_str(), name.size()) == 0 && (*e)[name.size()] == '=';
      }
      if (!dropped) vars_.push_back(*e);
    }
    vars_.push_back(nullptr);
  }
  char** get() { return vars_.data(); }

 private:
  // Borrowed from `environ`, not copied, so the environment must not change before the spawn.
  std::vector<char*> vars_;
};

std::vector<std::string> wordsOf(const ChildSpec& spec) {
  std::vector<std::string> words{spec.program};
  words.insert(words.end(), spec.args.begin(), spec.args.end());
  return words;
}

Error startError(const ChildSpec& spec, int err) {
  // posix_spawnp searches the path only for a name without "/", and says ENOENT when no entry
  // has it.
  if (err == ENOENT && spec.program.find('/') == std::string::npos) {
    return Fail(spec.program + " was not found on PATH");
  }
  return Fail("cannot start " + spec.program + ": " + ErrorText(err));
}

// Gives the exit code, or -1 when a signal ended the child or waitpid failed; the result does not
// tell those two apart.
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
      // A hangup or error also sets revents without being requested, so the read below still runs,
      // and its 0 is what marks the stream as finished.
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

Result<ChildOutput> RunCaptured(const ChildSpec& spec) {
  int out[2], err[2];
  if (pipe2(out, O_CLOEXEC) != 0) return startError(spec, errno);
  if (pipe2(err, O_CLOEXEC) != 0) {
    // close may overwrite errno, so the pipe2 failure is kept first.
    int saved = errno;
    close(out[0]);
    close(out[1]);
    return startError(spec, saved);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copies at 1 and 2 survive exec, while the O_CLOEXEC originals close there.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);

  std::vector<std::string> words = wordsOf(spec);
  std::vector<char*> argv = makeArgv(words);
  pid_t pid = 0;
  ChildEnvironment env(spec.drop_env);
  int rc = posix_spawnp(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), env.get());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends before draining, or the pipes would never report end of
  // file and drain would not return.
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(out[0]);
    close(err[0]);
    return startError(spec, rc);
  }
  ChildOutput result;
  drain(out[0], err[0], result.out, result.err);
  close(out[0]);
  close(err[0]);
  // Waiting comes after draining because a child blocked on a full pipe would never exit.
  result.exit_status = waitFor(pid);
  return result;
}

// With no file actions the child shares this process's standard streams. Only exit code 0 is
// success: code 3 becomes the error "exit status 3", and death by a signal reports its number.
Status RunAttached(const ChildSpec& spec) {
  // Whatever this process has buffered must reach the terminal before the child writes to it.
  std::fflush(stdout);
  std::fflush(stderr);
  std::vector<std::string> words = wordsOf(spec);
  std::vector<char*> argv = makeArgv(words);
  pid_t pid = 0;
  ChildEnvironment env(spec.drop_env);
  int rc = posix_spawnp(&pid, spec.program.c_str(), nullptr, nullptr, argv.data(), env.get());
  if (rc != 0) return startError(spec, rc);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return Fail("cannot wait for " + spec.program + ": " + ErrorText(errno));
  }
  if (WIFEXITED(status)) {
    if (WEXITSTATUS(status) == 0) return {};
    return Fail("exit status " + std::to_string(WEXITSTATUS(status)));
  }
  return Fail("terminated by signal " + std::to_string(WTERMSIG(status)));
}

}  // namespace qv::platform
