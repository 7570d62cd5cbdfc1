// Standard input and output of a process that speaks a line protocol on them (the MCP server):
// raw bytes in, whole messages out, and nothing else on the output.
#pragma once

#include <cstddef>
#include <string_view>

#include "status/status.h"

namespace qv::platform {

class ProtocolStreams {
 public:
  // Takes standard input and output for the protocol. Standard output is kept for protocol
  // messages alone: from now on the process's own standard output (stdout, and what child
  // processes inherit) goes to standard error, so that no stray line can reach the protocol.
  // A reader that has gone away makes a write fail instead of ending the process.
  static Result<ProtocolStreams> Take();

  // Reads what standard input has, up to `size` bytes; 0 at the end of input.
  Result<size_t> Read(char* buffer, size_t size);
  // Writes all of `bytes` to the protocol output.
  Status Write(std::string_view bytes);

 private:
  ProtocolStreams(int in, int out) : in_(in), out_(out) {}
  int in_;
  int out_;
};

}  // namespace qv::platform
