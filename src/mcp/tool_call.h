// Running one tool call: the record's action with the call's own settings, its envelope captured
// instead of printed, and the result of tools/call built from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <string_view>

#include "client/client.h"
#include "mcp/result_fit.h"
#include "mcp/tools.h"
#include "output/value.h"

namespace qv::mcp {

struct CallSettings {
  // The server's global --owner and --repo: for calls that name neither owner nor repo.
  std::string owner;
  std::string repo;
  bool debug = false;  // the client's --debug lines, on standard error
  const std::atomic<bool>* cancel = nullptr;
  // The session's revision has structured results: the envelope is the structuredContent too.
  bool structured = true;
  size_t max_result_bytes = kDefaultMaxResultBytes;
};

// Runs the call and returns the result of tools/call as compact JSON. Its text items: the
// command's error line when it failed, then the envelope's compact JSON form when it printed
// one (also as structuredContent, where the revision has it), then, when the result was larger
// than max_result_bytes and so was cut to fit (result_fit.h), the note that says what was left
// out. isError is true exactly when the command failed: it returned an error, or its envelope
// says ok false. Credentials the process holds never show. `client` is lent to the call and
// taken back, so that the calls of one worker share its connection.
std::string CallTool(const Tool& tool, const ToolArguments& arguments, const CallSettings& settings,
                     client::Client& client);

// The result of a call refused before it ran (its arguments break the tool's schema), as
// compact JSON: isError with `why` as its text.
std::string RefusedCallResult(std::string_view why);

}  // namespace qv::mcp
