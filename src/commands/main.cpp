// The program's entry: the process prepared, the secrets that redaction hides learned on first
// use, the command tree built, an alias in the first word expanded, and the command line run.
#include <string>
#include <vector>

#include "auth/transport.h"
#include "cli/command.h"
#include "commands/alias_cmd.h"
#include "commands/root.h"
#include "platform/env.h"
#include "platform/terminal.h"
#include "util/control_chars.h"
#include "util/redact.h"

int main(int argc, char** argv) {
  qv::platform::PrepareProcess();
  qv::util::redact::LearnSecretsWith(qv::auth::RememberCredentials);
  // The tree lives as long as the process: taking it apart at the exit would only cost time.
  static qv::cli::Command* const root = qv::commands::NewRootCmd().release();
  qv::cli::AddBuiltinCommands(*root);
  auto args = qv::commands::ExpandAlias(*root, qv::platform::CommandLineArguments(argc, argv));
  if (!args) {
    qv::platform::Write(
        stderr, qv::util::ShowControls(qv::util::redact::Redact(args.error().message)) + "\n");
    return 1;
  }
  return qv::cli::Execute(*root, *args).ok() ? 0 : 1;
}
