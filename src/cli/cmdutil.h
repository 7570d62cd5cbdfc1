// Process-wide values of the four global flags, set by the parser and read-only afterwards.
#pragma once

#include <string>

namespace qv::cmdutil {

extern std::string Owner;
extern std::string Repo;
extern std::string Format;
extern bool Debug;

// The output format to use: the --format value, "json" when it is empty.
std::string ResolveFormat();

}  // namespace qv::cmdutil
