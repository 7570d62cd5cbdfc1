/*
 * Assembles the answer piece by piece, which fixes the order of the members, and leaves the
 * escaping of strings and output to the json_writer functions.
 */
#include "showcase/run_result.h"

#include "showcase/json_writer.h"

namespace showcase {

std::string EncodeRunResult(const RunResult& result) {
  std::string out = "{\"ok\":";
  out += result.ok ? "true" : "false";
  out += ",\"command\":";
  AppendJSONString(out, result.command);
  out += ",\"output\":";
  AppendJSONValue(out, result.output);
  if (!result.error.empty()) {
    out += ",\"error\":";
    AppendJSONString(out, result.error);
  }
  out += "}\n";
  return out;
}

}  // namespace showcase
