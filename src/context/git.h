// Starting the `git` program with an argument vector (no shell), found through the search path,
// with this process's environment less the forge credential (QUORVIK_TOKEN).
#pragma once

#include <string>
#include <vector>

#include "platform/process.h"
#include "status/status.h"

namespace qv::context {

using ProgramOutput = platform::ChildOutput;

// Runs `git args...` in the current directory with standard input from the null device and both
// output streams captured; waits for it to end. Fails only when the program cannot be started
// ("git was not found on PATH", "cannot start git: ...").
Result<ProgramOutput> RunGitCaptured(const std::vector<std::string>& args);

// Runs `git args...` in the current directory on the terminal's own streams and waits for it.
// Fails when it cannot be started (as above) or does not exit with status 0 ("exit status %d",
// "terminated by signal %d").
Status RunGitAttached(const std::vector<std::string>& args);

}  // namespace qv::context
