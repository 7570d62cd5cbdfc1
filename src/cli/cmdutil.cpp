/*
 * Defines the global flag values and the fallback output format.
 */
#include "cli/cmdutil.h"

namespace qv::cmdutil {

std::string Owner;
std::string Repo;
std::string Format;
bool Debug = false;

std::string ResolveFormat() { return Format.empty() ? "json" : Format; }

}  // namespace qv::cmdutil
