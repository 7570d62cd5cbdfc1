// The values of the global flags for one run, read from the command tree the frame parsed.
#pragma once

#include <memory>
#include <string>

#include "cli/command.h"
#include "output/envelope.h"
#include "output/jq_filter.h"
#include "util/result.h"

namespace qv::cli::cmdutil {

struct GlobalFlags {
  std::string owner;
  std::string repo;
  std::string format;  // --format as given; ResolveFormat decides the form
  bool debug = false;
  std::string jq;  // --jq
};

// The global flags as the frame parsed them on the root of `cmd`'s tree for this run (a
// command's own flag of the same name leaves the global one at its default).
GlobalFlags GlobalsOf(const cli::Command& cmd);

// The output form to use: the one --format names, JSON when it is empty. Any value other than
// json, table and yaml is refused, so that no form is ever taken for another without a word.
Result<Format> ResolveFormat(const GlobalFlags& globals);

// The --jq program for output in `format`, compiled; null when --jq is not given. Fails (before
// any request) when the program does not compile, or with --format yaml or table, whose output
// it could not filter.
Result<std::shared_ptr<const output::jq::Program>> CompileFilter(const GlobalFlags& globals,
                                                                 Format format);

}  // namespace qv::cli::cmdutil
