// Starting another program with an argument vector, never through a shell.
#pragma once

#include <string>
#include <vector>

#include "status/status.h"

namespace qv::platform {

struct ChildOutput {
  int exit_status = -1;  // the exit status; -1 when the child was ended by a signal
  std::string out;
  std::string err;
};

// What a child gets besides its arguments: this process's environment less `drop_env`, and the
// current directory. `program` is a bare name looked up through the executable search path (on
// Windows only ".exe" files in absolute PATH entries, so neither the current directory nor a
// batch file is ever run).
struct ChildSpec {
  std::string program;
  std::vector<std::string> args;  // after the program name
  std::vector<std::string> drop_env;
};

// A child that cannot be started fails with "%s was not found on PATH" when its bare program
// name is on no entry of the search path, and with "cannot start %s: cause" otherwise.

// Runs the child with standard input from the null device and both output streams captured,
// and waits for it. Fails only when it cannot be started.
Result<ChildOutput> RunCaptured(const ChildSpec& spec);

// Runs the child on this process's own standard streams and waits for it. Fails when it cannot
// be started or does not exit with status 0 ("exit status %d", or "terminated by signal %d" on
// POSIX).
Status RunAttached(const ChildSpec& spec);

}  // namespace qv::platform
