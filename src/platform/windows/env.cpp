// The Windows environment and command line, read as wide text and given as UTF-8.
#include "platform/env.h"

#include <windows.h>
// These need the types of <windows.h>.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>

#include "win32/unicode.h"

namespace qv::platform {

System ThisSystem() { return System::Windows; }

std::string GetEnv(const char* name) {
  std::wstring wide = win32::Widen(name);
  DWORD size = GetEnvironmentVariableW(wide.c_str(), nullptr, 0);
  if (size == 0) return "";
  std::wstring value(size, L'\0');
  value.resize(GetEnvironmentVariableW(wide.c_str(), value.data(), size));
  return win32::Narrow(value);
}

void PrepareProcess() {
  // The C runtime would write "\r\n" for every "\n" and read the reverse; the program's bytes go
  // out unchanged instead, as on Linux.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> CommandLineArguments(int, char**) {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 1; words != nullptr && i < count; i++) args.push_back(win32::Narrow(words[i]));
  if (words != nullptr) LocalFree(words);
  return args;
}

}  // namespace qv::platform
