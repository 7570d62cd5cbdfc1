/*
 * Asks the kernel for a terminal's column count; null or non-terminal streams give nullopt, a
 * failed size query gives 0.
 */
#include "platform/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace qv::platform {

std::optional<int> TerminalColumns(std::FILE* stream) {
  if (stream == nullptr) return std::nullopt;
  int fd = ::fileno(stream);
  if (fd < 0 || !::isatty(fd)) return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return 0;
  return static_cast<int>(size.ws_col);
}

}  // namespace qv::platform
