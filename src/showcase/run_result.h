// The answer of the run endpoint.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace showcase {

struct RunResult {
  bool ok = false;
  std::string command;              // "quorvik-cli " and the argument vector, as shown
  nlohmann::json output = nullptr;  // the parsed output, the output text, or null
  std::string error;                // the output text of a failed run; left out if ""
};

// One JSON object with the members ok, command, output and error in that order (error only when
// non-empty), followed by a newline.
std::string EncodeRunResult(const RunResult& result);

}  // namespace showcase
