// The Windows console. Text goes to it as UTF-16 (WriteConsoleW) and comes from it as UTF-16
// (ReadConsoleW), so that characters of any script survive whatever the console's code page;
// pipes and files get and give bytes unchanged.
#include "platform/terminal.h"

#include <io.h>
#include <windows.h>

#include "platform/errors.h"
#include "platform/windows/console_control.h"
#include "win32/unicode.h"

namespace qv::platform {

namespace {

// The console behind `stream`, or null when it is a pipe, a file or the NUL device.
HANDLE consoleOf(std::FILE* stream) {
  if (stream == nullptr) return nullptr;
  int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

bool writeConsole(HANDLE console, std::wstring_view text) {
  // Large writes fail on some consoles; a surrogate pair is never split between two writes.
  constexpr size_t kChunk = 8192;
  while (!text.empty()) {
    size_t n = text.size() < kChunk ? text.size() : kChunk;
    if (n < text.size() && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) n--;
    DWORD written = 0;
    if (!WriteConsoleW(console, text.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written == 0) {
      return false;
    }
    text.remove_prefix(written);
  }
  return true;
}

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

bool IsTerminal(std::FILE* stream) { return consoleOf(stream) != nullptr; }

bool Write(std::FILE* stream, std::string_view bytes) {
  HANDLE console = consoleOf(stream);
  if (console == nullptr) {
    return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size();
  }
  // Whatever the C runtime still buffers goes first.
  std::fflush(stream);
  return writeConsole(console, win32::Widen(bytes));
}

bool EnableEscapeSequences(std::FILE* stream) {
  HANDLE console = consoleOf(stream);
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
  if (HANDLE console = consoleOf(stdin)) return readConsoleLine(console);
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
    return Error{ErrorText(static_cast<ErrorCode>(err)), std::nullopt};
  }
  // Remembered first, so that Ctrl-C while the line is typed brings the echo back.
  console::RememberMode(input, mode);
  if (!SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT))) {
    DWORD err = GetLastError();
    console::Restore(input);
    return Error{ErrorText(static_cast<ErrorCode>(err)), std::nullopt};
  }
  std::string line = readConsoleLine(input);
  console::Restore(input);
  return line;
}

}  // namespace qv::platform
