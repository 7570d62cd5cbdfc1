// Process-wide values of the four global flags, set by the parser and read-only afterwards.
#pragma once

#include <string>

#include "util/result.h"

namespace qv::cmdutil {

extern std::string Owner;
extern std::string Repo;
extern std::string Format;
extern bool Debug;

// The output format to use: the --format value, "json" when it is empty. Any value other than
// json, table and yaml is refused: the printer would take it for JSON without a word.
Result<std::string> ResolveFormat();

}  // namespace qv::cmdutil
