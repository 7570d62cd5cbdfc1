/*
 * Reserves the original standard output for protocol bytes. Take moves it to a private descriptor
 * and points descriptor 1 at standard error, so stray prints cannot mix into the protocol. Read
 * and Write then use the raw descriptors, retrying when a signal interrupts them.
 */
#include "platform/protocol_streams.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace qv::platform {

namespace {

std::string cause() {
  std::string text = std::strerror(errno);
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] + 32);
  return text;
}

}  // namespace

Result<ProtocolStreams> ProtocolStreams::Take() {
  // Text already buffered must leave through the original output before descriptor 1 is
  // redirected.
  std::fflush(stdout);
  int out = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (out < 0) return Fail("take standard output: " + cause());
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    ::close(out);
    return Fail("take standard output: " + cause());
  }
  // A client that closes its end gets EPIPE on the next write, not a signal that ends us.
  ::signal(SIGPIPE, SIG_IGN);
  return ProtocolStreams(STDIN_FILENO, out);
}

Result<size_t> ProtocolStreams::Read(char* buffer, size_t size) {
  for (;;) {
    ssize_t n = ::read(in_, buffer, size);
    if (n >= 0) return static_cast<size_t>(n);
    if (errno != EINTR) return Fail("read standard input: " + cause());
  }
}

Status ProtocolStreams::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(out_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Fail("write standard output: " + cause());
    // A write may be partial: if 4 of 10 bytes went out, the loop sends the other 6.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return {};
}

}  // namespace qv::platform
