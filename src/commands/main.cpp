// The program's entry: the process prepared, the secrets that redaction hides learned on first
// use, the command tree built and run on the command line.
#include <string>
#include <vector>

#include "auth/transport.h"
#include "cli/command.h"
#include "commands/root.h"
#include "platform/env.h"
#include "util/redact.h"

int main(int argc, char** argv) {
  qv::platform::PrepareProcess();
  qv::util::redact::LearnSecretsWith(qv::auth::RememberCredentials);
  auto root = qv::commands::NewRootCmd();
  std::vector<std::string> args = qv::platform::CommandLineArguments(argc, argv);
  return qv::cli::Execute(*root, args).ok() ? 0 : 1;
}
