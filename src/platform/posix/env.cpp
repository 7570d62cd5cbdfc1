// The POSIX environment and command line: already UTF-8 bytes.
#include "platform/env.h"

#include <cstdlib>

namespace qv::platform {

System ThisSystem() { return System::Posix; }

std::string GetEnv(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void PrepareProcess() {}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace qv::platform
