// Starting a child process, for every test helper that runs one: its command line (argv[0] is
// looked up in PATH), its complete environment, where its standard streams go and the
// directory it starts in.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

struct winsize;

namespace e2e {

// Where one standard stream of the child goes.
struct Stream {
  enum class Kind { Inherit, Descriptor, File };
  Kind kind = Kind::Inherit;
  int fd = -1;       // Descriptor: this process's descriptor, duplicated onto the stream
  std::string path;  // File: opened for the child with `flags` and `mode`
  int flags = 0;
  int mode = 0;

  static Stream Inherit() { return {}; }
  static Stream Descriptor(int fd) { return {Kind::Descriptor, fd}; }
  static Stream ReadFrom(std::string path);  // read-only
  static Stream WriteTo(std::string path);   // created or truncated, mode 0600
  static Stream Discard();                   // /dev/null, write-only
};

struct SpawnOptions {
  Stream in, out, err;
  std::string cwd;  // empty: this process's
};

// Starts the child; returns its process id, or -1 when it could not be started (then `error`,
// if given, gets posix_spawn's error number).
pid_t Spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
            const SpawnOptions& options, int* error = nullptr);

// Starts the child with its standard streams on a new pseudo-terminal of `size` (nullptr: the
// default size) and sets `terminal` to the terminal's controlling side; a child that cannot
// change to `cwd` (when not empty) or start exits with 127. Returns the process id, or -1.
pid_t SpawnOnTerminal(const std::vector<std::string>& argv,
                      const std::map<std::string, std::string>& env, const std::string& cwd,
                      const winsize* size, int& terminal);

// A wait status as an exit code: the exit status, or 128 + the signal number.
int ExitCode(int wait_status);

}  // namespace e2e
