// Child processes on Windows: CreateProcessW with a command line quoted for the C runtime's
// rules, never through cmd.exe.
#include "platform/process.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <thread>

#include "platform/errors.h"
#include "win32/system.h"
#include "win32/unicode.h"

namespace qv::platform {

namespace {

Error startError(const ChildSpec& spec, DWORD err) {
  return Fail("cannot start " + spec.program + ": " + win32::ErrorText(err));
}

// FindProgram finds nothing only for a bare name that no absolute PATH entry has.
Error notOnPath(const ChildSpec& spec) { return Fail(spec.program + " was not found on PATH"); }

bool sameName(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  }
  return true;
}

// This process's environment block without the variables the child must not see (names are
// compared as Windows does, ignoring case).
std::wstring childEnvironment(const std::vector<std::string>& drop) {
  std::vector<std::wstring> names;
  for (const std::string& name : drop) names.push_back(win32::Widen(name));
  std::wstring block;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; entry && *entry; entry += wcslen(entry) + 1) {
    std::wstring_view text(entry);
    size_t eq = text.find(L'=', 1);  // names like "=C:" start with "="
    bool dropped = false;
    for (const std::wstring& name : names) dropped |= sameName(text.substr(0, eq), name);
    if (dropped) continue;
    block.append(text);
    block.push_back(L'\0');
  }
  if (strings) FreeEnvironmentStringsW(strings);
  if (block.empty()) block.push_back(L'\0');
  block.push_back(L'\0');
  return block;
}

HANDLE openNullInput() {
  return CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, 0, nullptr);
}

}  // namespace

Result<ChildOutput> RunCaptured(const ChildSpec& spec) {
  DWORD err = 0;
  std::wstring application = win32::FindProgram(spec.program, err);
  if (application.empty()) return notOnPath(spec);
  HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
  if (!CreatePipe(&outRead, &outWrite, nullptr, 0)) return startError(spec, GetLastError());
  if (!CreatePipe(&errRead, &errWrite, nullptr, 0)) {
    err = GetLastError();
    CloseHandle(outRead);
    CloseHandle(outWrite);
    return startError(spec, err);
  }
  HANDLE input = openNullInput();
  std::wstring environment = childEnvironment(spec.drop_env);
  PROCESS_INFORMATION info{};
  err = win32::StartChild(application, spec.program, spec.args, {input, outWrite, errWrite},
                          environment.c_str(), info);
  CloseHandle(outWrite);
  CloseHandle(errWrite);
  if (input != INVALID_HANDLE_VALUE) CloseHandle(input);
  if (err) {
    CloseHandle(outRead);
    CloseHandle(errRead);
    return startError(spec, err);
  }
  ChildOutput result;
  // Both pipes are read at once, so that neither child stream can block.
  std::thread errors([&] { result.err = win32::ReadUntilClosed(errRead); });
  result.out = win32::ReadUntilClosed(outRead);
  errors.join();
  CloseHandle(outRead);
  CloseHandle(errRead);
  result.exit_status = static_cast<int>(win32::WaitAndClose(info));
  return result;
}

Status RunAttached(const ChildSpec& spec) {
  // Whatever this process has buffered must reach the console before the child writes to it.
  std::fflush(stdout);
  std::fflush(stderr);
  DWORD err = 0;
  std::wstring application = win32::FindProgram(spec.program, err);
  if (application.empty()) return notOnPath(spec);
  std::wstring environment = childEnvironment(spec.drop_env);
  PROCESS_INFORMATION info{};
  err = win32::StartChild(application, spec.program, spec.args,
                          {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                           GetStdHandle(STD_ERROR_HANDLE)},
                          environment.c_str(), info);
  if (err) return startError(spec, err);
  DWORD code = win32::WaitAndClose(info);
  if (code == 0) return {};
  return Fail("exit status " + std::to_string(code));
}

}  // namespace qv::platform
