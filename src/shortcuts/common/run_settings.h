// The values one run of a record takes from outside its own flags: the global flags of the
// command line, declared and read here, or the settings a tool call brings.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "output/envelope.h"
#include "output/printer.h"
#include "shortcuts/common/local_files.h"
#include "status/status.h"

namespace qv::shortcuts {

struct RunSettings {
  std::string owner;  // the target: --owner and --repo, or a tool call's own
  std::string repo;
  output::Printer printer;  // --format and --jq
  bool debug = false;
  std::FILE* out = stdout;        // where the envelope is printed (without `emit`)
  std::FILE* debug_out = stdout;  // where the client writes its --debug lines
  std::FILE* note_out = stderr;   // where a note beside the result goes (never into the result)
  // When set, the envelope is handed to it instead of being printed.
  std::function<Status(const Envelope&)> emit;
  // Set from another thread to end the run's requests (client::Client::SetCancelFlag).
  const std::atomic<bool>* cancel = nullptr;
  LocalFiles files;  // the command line's: what the user asks
};

// Declares the global flags on the root: every command accepts them, before or after its name.
// `profile_names`, when given, tells completion the names --profile may take.
void AddGlobalFlags(cli::Command& root,
                    std::function<std::vector<std::string>()> profile_names = {});

// The settings of the global flags of `cmd`'s run (the printer chosen, so a wrong --format or
// --jq fails here); output and --debug lines go to the run's output stream (Command::Out).
Result<RunSettings> SettingsFromFlags(const cli::Command& cmd);

// The text of the global flag `name` as the frame parsed it for `cmd`'s run.
std::string GlobalFlagText(const cli::Command& cmd, std::string_view name);

}  // namespace qv::shortcuts
