// The POSIX terminal.
#include "platform/terminal.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "platform/errors.h"

namespace qv::platform {

bool IsTerminal(std::FILE* stream) { return stream != nullptr && ::isatty(::fileno(stream)); }

std::optional<int> TerminalColumns(std::FILE* stream) {
  if (!IsTerminal(stream)) return std::nullopt;
  winsize size{};
  if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
  return static_cast<int>(size.ws_col);
}

bool Write(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
}

bool EnableEscapeSequences(std::FILE*) { return true; }

std::string ReadLine() {
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return line;
}

namespace {

// While echo is off, an interrupt (Ctrl-C, SIGTERM, a closed terminal) must not leave the
// user's terminal without echo: these signals restore the saved settings first and then take
// their default action. A signal inherited as ignored stays ignored.
constexpr int kRestoreSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
termios g_savedTerminal;

extern "C" void restoreTerminalAndRaise(int sig) {
  tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerminal);
  signal(sig, SIG_DFL);
  raise(sig);
}

void guardTerminal(const termios& saved) {
  g_savedTerminal = saved;
  for (int sig : kRestoreSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL) continue;
    struct sigaction sa {};
    sa.sa_handler = restoreTerminalAndRaise;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

void unguardTerminal() {
  for (int sig : kRestoreSignals) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == restoreTerminalAndRaise) {
      signal(sig, SIG_DFL);
    }
  }
}

}  // namespace

Result<std::string> ReadLineWithoutEcho() {
  termios old{};
  if (tcgetattr(STDIN_FILENO, &old) != 0) return Fail(ErrorText(errno));
  termios quiet = old;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  guardTerminal(old);
  if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
    int err = errno;
    unguardTerminal();
    return Fail(ErrorText(err));
  }
  std::string line = ReadLine();
  tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
  unguardTerminal();
  return line;
}

}  // namespace qv::platform
