// The values of the global flags for one run, read from the command tree the frame parsed.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "output/jq_filter.h"
#include "util/result.h"

namespace qv::cmdutil {

struct GlobalFlags {
  std::string owner;
  std::string repo;
  std::string format;
  bool debug = false;
  std::string jq;  // --jq
};

// The global flags as the frame parsed them on the root of `cmd`'s tree for this run (a
// command's own flag of the same name leaves the global one at its default).
GlobalFlags GlobalsOf(const cli::Command& cmd);

// The output format to use: the --format value, "json" when it is empty. Any value other than
// json, table and yaml is refused: the printer would take it for JSON without a word.
Result<std::string> ResolveFormat(const GlobalFlags& globals);

// The --jq program for output in `format`, compiled; null when --jq is not given. Fails (before
// any request) when the program does not compile, or with --format yaml or table, whose output
// it could not filter.
Result<std::shared_ptr<const jq::Program>> CompileFilter(const GlobalFlags& globals,
                                                         const std::string& format);

}  // namespace qv::cmdutil
