// Aliases: `alias set/list/delete`, the expansion of a command line's first word, and the
// heading of the root's help that lists them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/command.h"
#include "status/status.h"

namespace qv::commands {

std::unique_ptr<cli::Command> NewAliasCmd();

// `args` with its first word replaced by the words of that alias's expansion, when it names an
// alias and no command of `root` (whose help and completion commands must be added already):
// "$1", "$2", ... in the expansion stand for the words after the alias, and the words no "$N"
// took follow the expansion. Anything else comes back unchanged. An aliases.yaml that cannot be
// read leaves the words as they are, after a warning on standard error that names the file.
Result<std::vector<std::string>> ExpandAlias(const cli::Command& root,
                                             const std::vector<std::string>& args);

// The "Aliases:" heading of the root's help with a line per alias; "" when there is none.
std::string AliasesHelp();

}  // namespace qv::commands
