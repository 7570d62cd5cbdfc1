// The Windows console. Text goes to it as UTF-16 (WriteConsoleW) and comes from it as UTF-16
// (ReadConsoleW), so that characters of any script survive whatever the console's code page;
// pipes and files get and give bytes unchanged.
#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#include "platform/errors.h"
#include "platform/windows/console_control.h"
#include "win32/system.h"
#include "win32/unicode.h"

namespace qv::platform {

namespace {

using win32::ConsoleOf;

std::string readConsoleLine(HANDLE console) {
  std::wstring line;
  wchar_t buffer[256];
  for (;;) {
    DWORD got = 0;
    if (!ReadConsoleW(console, buffer, 256, &got, nullptr) || got == 0) break;
    line.append(buffer, got);
    if (line.back() == L'\n') break;
  }
  return win32::Narrow(line);
}

}  // namespace

bool IsTerminal(std::FILE* stream) { return ConsoleOf(stream) != nullptr; }

std::optional<int> TerminalColumns(std::FILE* stream) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) return std::nullopt;
  // The visible window, not the screen buffer, which is often far wider than what is shown.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(console, &info)) return 0;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

bool Write(std::FILE* stream, std::string_view bytes) {
  HANDLE console = ConsoleOf(stream);
  if (console == nullptr) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  }
  // Whatever the C runtime still buffers goes first.
  std::fflush(stream);
  return win32::WriteConsoleText(console, bytes);
}

bool EnableEscapeSequences(std::FILE* stream) {
  HANDLE console = ConsoleOf(stream);
  DWORD mode = 0;
  if (console == nullptr || !GetConsoleMode(console, &mode)) return false;
  if (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) return true;
  if (!SetConsoleMode(console,
                      mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
    return false;  // a console from before Windows 10
  }
  console::RememberMode(console, mode);
  return true;
}

std::string ReadLine() {
  if (HANDLE console = ConsoleOf(stdin)) return readConsoleLine(console);
  std::string line;
  int c;
  while ((c = std::fgetc(stdin)) != EOF) {
    line += static_cast<char>(c);
    if (c == '\n') break;
  }
  return line;
}

Result<std::string> ReadLineWithoutEcho() {
  HANDLE input = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdin)));
  DWORD mode = 0;
  if (input == INVALID_HANDLE_VALUE || !GetConsoleMode(input, &mode)) {
    DWORD err = input == INVALID_HANDLE_VALUE ? ERROR_INVALID_HANDLE : GetLastError();
    return Fail(ErrorText(static_cast<ErrorCode>(err)));
  }
  // Remembered first, so that Ctrl-C while the line is typed brings the echo back.
  console::RememberMode(input, mode);
  if (!SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    DWORD err = GetLastError();
    console::Restore(input);
    return Fail(ErrorText(static_cast<ErrorCode>(err)));
  }
  std::string line = readConsoleLine(input);
  console::Restore(input);
  return line;
}

}  // namespace qv::platform
