// The POSIX environment and command line: already UTF-8 bytes.
#include "platform/env.h"

#include <csignal>
#include <cstdlib>

namespace qv::platform {

System ThisSystem() { return System::Posix; }

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A parent that ignores SIGCHLD has its children reaped unseen, and so would ours: the exit
// status of git, which tells whether a remote was found, would be lost. The default is restored
// (which, for SIGCHLD, also ignores the signal itself).
void PrepareProcess() { std::signal(SIGCHLD, SIG_DFL); }

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace qv::platform
