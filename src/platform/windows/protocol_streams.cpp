// Standard input and output of the MCP server on Windows: the C runtime's descriptors in binary
// mode (no CR inserted before LF, no ^Z taken for the end), and the process's own standard
// output pointed at standard error, for the runtime and for the handles children inherit.
#include "platform/protocol_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "win32/system.h"

namespace qv::platform {

namespace {

std::string cause() { return win32::ErrorText(GetLastError()); }

}  // namespace

Result<ProtocolStreams> ProtocolStreams::Take() {
  std::fflush(stdout);
  int out = _dup(_fileno(stdout));
  if (out < 0) return Fail("take standard output: " + cause());
  if (_dup2(_fileno(stderr), _fileno(stdout)) != 0) {
    _close(out);
    return Fail("take standard output: " + cause());
  }
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  int in = _fileno(stdin);
  _setmode(in, _O_BINARY);
  _setmode(out, _O_BINARY);
  return ProtocolStreams(in, out);
}

Result<size_t> ProtocolStreams::Read(char* buffer, size_t size) {
  unsigned chunk = size > 0x10000000u ? 0x10000000u : static_cast<unsigned>(size);
  int n = _read(in_, buffer, chunk);
  // The runtime reports the writer's end of a pipe as the end of input (0).
  if (n < 0) return Fail("read standard input: " + cause());
  return static_cast<size_t>(n);
}

Status ProtocolStreams::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    unsigned chunk = bytes.size() > 0x10000000u ? 0x10000000u : static_cast<unsigned>(bytes.size());
    int n = _write(out_, bytes.data(), chunk);
    if (n <= 0) return Fail("write standard output: " + cause());
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace qv::platform
