// The Windows side of the platform seam.
#include <winsock2.h>
// These need the types of <winsock2.h>.
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "showcase/platform.h"
#include "win32/system.h"
#include "win32/unicode.h"

namespace showcase::platform {

namespace w32 = qv::win32;

// Standard output and error carry exactly the bytes written, as on Linux (no "\r" added). A
// client that hangs up mid-answer only fails that send on Windows.
void PrepareServerProcess() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

void ConfigureListeningSocket(std::uintptr_t socket) {
  // No other socket may bind this port while the dashboard listens, not even one that asks to
  // share it (SO_REUSEADDR would let it on Windows).
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

std::tm LocalTime(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

void WriteText(std::FILE* stream, std::string_view text) {
  if (HANDLE console = w32::ConsoleOf(stream)) {
    std::fflush(stream);
    w32::WriteConsoleText(console, text);
  } else {
    std::fwrite(text.data(), 1, text.size(), stream);
  }
}

std::string LastSocketErrorText() {
  int code = WSAGetLastError();
  return code ? w32::ErrorText(static_cast<DWORD>(code)) : "";
}

std::string ExecutableDirectory() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : w32::Narrow(path.substr(0, slash));
}

ChildOutcome RunWithCombinedOutput(const std::string& program,
                                   const std::vector<std::string>& args) {
  ChildOutcome outcome;
  DWORD err = 0;
  std::wstring application = w32::FindProgram(program, err);
  if (application.empty()) return outcome;
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, nullptr, 0)) return outcome;
  HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
  PROCESS_INFORMATION info{};
  // One pipe for standard output and error, so that they arrive in the order written.
  err = w32::StartChild(application, program, args, {input, write, write}, nullptr, info);
  CloseHandle(write);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (err) {
    CloseHandle(read);
    return outcome;
  }
  outcome.started = true;
  outcome.output = w32::ReadUntilClosed(read);
  CloseHandle(read);
  outcome.exit_code = static_cast<int>(w32::WaitAndClose(info));
  return outcome;
}

}  // namespace showcase::platform
