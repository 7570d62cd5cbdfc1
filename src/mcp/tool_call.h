// Running one tool call: the record's action with the call's own
// settings, its envelope captured instead of printed, and the result of tools/call built from it.
#pragma once

#include <atomic>
#include <string>

#include "client/client.h"
#include "mcp/tools.h"
#include "output/value.h"

namespace qv::mcp {

struct CallSettings {
  // The server's global --owner and --repo: for calls that name neither owner nor repo.
  std::string owner;
  std::string repo;
  bool debug = false;  // the client's --debug lines, on standard error
  const std::atomic<bool>* cancel = nullptr;
};

// Runs the call and returns the result of tools/call: on success the envelope as
// structuredContent and its JSON form (as the command line prints it) as the one text item; on
// failure isError with the command's error line as the first text item, and the envelope too
// when the command printed one before it failed. Credentials the process holds never show.
// `client` is lent to the call and taken back, so that calls share its connection.
Value CallTool(const Tool& tool, const ToolArguments& arguments, const CallSettings& settings,
               client::Client& client);

}  // namespace qv::mcp
