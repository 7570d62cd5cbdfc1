// Process-wide values of the four global flags, set by the parser and read-only afterwards.
#pragma once

#include <memory>
#include <string>

#include "output/jq_filter.h"
#include "util/result.h"

namespace qv::cmdutil {

extern std::string Owner;
extern std::string Repo;
extern std::string Format;
extern bool Debug;
extern std::string JQ;  // --jq

// The output format to use: the --format value, "json" when it is empty. Any value other than
// json, table and yaml is refused: the printer would take it for JSON without a word.
Result<std::string> ResolveFormat();

// The --jq program for output in `format`, compiled; null when --jq is not given. Fails (before
// any request) when the program does not compile, or with --format yaml or table, whose output
// it could not filter.
Result<std::shared_ptr<const jq::Program>> CompileFilter(const std::string& format);

}  // namespace qv::cmdutil
