// Turns the query of a run request into one run of quorvik-cli and its RunResult.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "showcase/run_result.h"

namespace showcase {

// The query values of a run request; absent keys are empty.
struct RunRequest {
  std::string module;
  std::string command;
  std::string owner;
  std::string repo;
  std::string format;
  std::string args;
};

// Why `request` must not run, or "" when it may: a non-empty `module` or `command` that is not a
// plain name (letters, digits, "-" and "_", not starting with "-"). Those two are the command
// words of the argument vector; anything else there could turn the fixed words after them into
// option values and let the argument text choose any command. Empty ones are RunCommand's case.
// Nor may the argument text name --profile: every run works in the profile showcase was started
// in (QUORVIK_PROFILE of its environment, which the runs inherit).
std::string RunRequestProblem(const RunRequest& request);

// The arguments after the program name: module, "+" + command, --owner, --repo and --format with
// their defaults applied, then the split argument text.
std::vector<std::string> BuildArgumentVector(const RunRequest& request);

// "quorvik-cli " followed by the arguments joined with single spaces, without quoting.
std::string DisplayCommand(const std::vector<std::string>& args);

// The command as the log shows it: like DisplayCommand, but every argument that holds anything
// beyond letters, digits and -_+./:,=@% is written in double quotes with escapes (as the
// "Refused:" lines quote header values), so that a request can neither split the log line nor
// make one argument look like several.
std::string LoggedCommand(const std::vector<std::string>& args);

// Runs the program at `cliPath` for the request and describes the outcome. A request without
// module or command runs nothing. The command is logged (LoggedCommand) before the program
// starts.
// With `client`, the connection the request came on, a client that goes away ends the run
// (platform::RunWithCombinedOutput). A program whose output passes 16 MiB is ended too, and the
// run fails with "output larger than 16 MiB: the command was ended".
RunResult RunCommand(const std::string& cliPath, const RunRequest& request,
                     std::optional<std::uintptr_t> client = std::nullopt);

}  // namespace showcase
