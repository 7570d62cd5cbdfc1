/*
 * Starts child processes in two ways: posix_spawnp with file actions for the streams, or forkpty
 * when the child needs a terminal. Both build the argument and environment arrays first, in the
 * parent, and hand back a process id that the caller must wait for. The resulting wait status goes
 * through ExitCode.
 */
#include "e2e/spawn.h"

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace e2e {

namespace {

// NUL-terminated arrays of C strings for exec, built before the child starts.
class CStrings {
 public:
  explicit CStrings(std::vector<std::string> words) : words_(std::move(words)) {
    for (auto& w : words_) pointers_.push_back(w.data());
    pointers_.push_back(nullptr);
  }
  static CStrings Environment(const std::map<std::string, std::string>& env) {
    std::vector<std::string> entries;
    for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
    return CStrings(std::move(entries));
  }
  char** get() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  // These point into the strings of words_, so words_ must not change once they are collected.
  std::vector<char*> pointers_;
};

void addStream(posix_spawn_file_actions_t& fa, const Stream& s, int target) {
  switch (s.kind) {
    case Stream::Kind::Inherit:
      break;
    case Stream::Kind::Descriptor:
      posix_spawn_file_actions_adddup2(&fa, s.fd, target);
      break;
    case Stream::Kind::File:
      posix_spawn_file_actions_addopen(&fa, target, s.path.c_str(), s.flags,
                                       static_cast<mode_t>(s.mode));
      break;
  }
}

}  // namespace

Stream Stream::ReadFrom(std::string path) { return {Kind::File, -1, std::move(path), O_RDONLY, 0}; }

Stream Stream::WriteTo(std::string path) {
  // The mode applies only when the file is created; an existing one keeps its permissions.
  return {Kind::File, -1, std::move(path), O_WRONLY | O_CREAT | O_TRUNC, 0600};
}

Stream Stream::Discard() { return {Kind::File, -1, "/dev/null", O_WRONLY, 0}; }

pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const SpawnOptions& options, int* error) {
  CStrings cargv(argv);
  CStrings cenv = CStrings::Environment(env);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  addStream(fa, options.in, 0);
  addStream(fa, options.out, 1);
  addStream(fa, options.err, 2);
  // File actions run in the order added, so relative stream paths are opened before the directory
  // changes and resolve against this process's directory.
  if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, options.cwd.c_str());
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, cargv.get()[0], &fa, nullptr, cargv.get(), cenv.get());
  posix_spawn_file_actions_destroy(&fa);
  if (error) *error = rc;
  return rc == 0 ? pid : -1;
}

pid_t SpawnOnTerminal(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const winsize* size, int& terminal) {
  CStrings cargv(argv);
  CStrings cenv = CStrings::Environment(env);
  pid_t pid = forkpty(&terminal, nullptr, nullptr, size);
  if (pid == 0) {
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    execvpe(cargv.get()[0], cargv.get(), cenv.get());
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(127);
  }
  return pid;
}

int ExitCode(int wait_status) {
  // Expects the status of a child that has ended: exit(3) gives 3, death by SIGKILL (9) gives 137.
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

}  // namespace e2e
