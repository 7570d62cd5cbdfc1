// The manual in Markdown, generated from the command tree: one page for the root (global flags,
// the list of commands, the help topics) and one for each command below it with all of its
// subcommands (usage, description, flags with their defaults and values, examples).
#pragma once

#include <string>
#include <vector>

#include "cli/command.h"

namespace qv::cli {

struct ManualPage {
  std::string file;  // e.g. "quorvik-cli_issue.md"
  std::string text;
};

// Pages for `root` and each of its commands, in file name order.
std::vector<ManualPage> GenerateManual(Command& root);

}  // namespace qv::cli
