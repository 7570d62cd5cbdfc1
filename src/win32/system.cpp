/*
 * Finds a program in PATH, starts it with chosen standard handles, reads what it writes and
 * collects its exit code; two smaller parts word error codes and write UTF-8 to a console.
 * FindProgram's path goes into StartChild, whose PROCESS_INFORMATION is then used up by
 * WaitAndClose. Text is widened on its way into Windows calls and narrowed on its way out. A
 * caller that pipes a child's output must close its own write end after StartChild and call
 * ReadUntilClosed before WaitAndClose, since a child blocked on a full pipe does not exit.
 */
#include "win32/system.h"

#include <io.h>

#include <mutex>

#include "win32/command_line.h"
#include "win32/unicode.h"

namespace qv::win32 {

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the call store a new buffer's address through the cast
  // pointer, so LocalFree has to release it. IGNORE_INSERTS keeps a "%1" in the system's text from
  // asking for arguments that are not passed.
  DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n ? Narrow(std::wstring_view(buffer, n)) : "error " + std::to_string(code);
  if (buffer) LocalFree(buffer);
  // "Access is denied." with its line break loses the break and the period here and becomes
  // "access is denied" below.
  while (!text.empty() &&
         (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.')) {
    text.pop_back();
  }
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') {
    text[0] = static_cast<char>(text[0] - 'A' + 'a');
  }
  return text;
}

HANDLE ConsoleOf(std::FILE* stream) {
  if (stream == nullptr) return nullptr;
  int fd = _fileno(stream);
  if (fd < 0) return nullptr;
  // The handle still belongs to the C runtime, so callers must not close it. GetConsoleMode
  // succeeds only for a console, which makes it the actual test.
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? h : nullptr;
}

bool WriteConsoleText(HANDLE console, std::string_view utf8) {
  std::wstring text = Widen(utf8);
  std::wstring_view rest = text;
  // Large writes fail on some consoles; a surrogate pair is never split between two writes.
  constexpr size_t kChunk = 8192;
  while (!rest.empty()) {
    size_t n = rest.size() < kChunk ? rest.size() : kChunk;
    // A unit from D800 to DBFF opens a pair, so a chunk that would end on one shrinks from 8192 to
    // 8191 and the next write takes the whole pair.
    if (n < rest.size() && rest[n - 1] >= 0xD800 && rest[n - 1] <= 0xDBFF) n--;
    DWORD written = 0;
    if (!WriteConsoleW(console, rest.data(), static_cast<DWORD>(n), &written, nullptr) ||
        written == 0) {
      return false;
    }
    rest.remove_prefix(written);
  }
  return true;
}

namespace {

bool isFile(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isAbsolute(std::wstring_view dir) {
  // "C:\bin" and "C:/bin" pass. "C:bin" and "\bin" depend on the current directory or drive and
  // fail, as does an empty entry, so FindProgram can call dir.back() after this check.
  if (dir.size() >= 3 && dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/')) return true;
  return dir.size() >= 2 && (dir[0] == L'\\' || dir[0] == L'/') &&
         (dir[1] == L'\\' || dir[1] == L'/');
}

bool endsWithExe(const std::string& name) {
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".exe";
}

}  // namespace

std::wstring FindProgram(const std::string& name, DWORD& error) {
  if (name.find_first_of("/\\:") != std::string::npos) return Widen(name);
  std::wstring file = Widen(endsWithExe(name) ? name : name + ".exe");
  // The first call counts the terminating null and the second does not, so the resize drops it. An
  // unset PATH leaves a single empty entry, which isAbsolute rejects.
  DWORD size = GetEnvironmentVariableW(L"PATH", nullptr, 0);
  std::wstring path(size, L'\0');
  path.resize(GetEnvironmentVariableW(L"PATH", path.data(), size));
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    if (end == std::wstring::npos) end = path.size();
    std::wstring dir = path.substr(start, end - start);
    start = end + 1;
    if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"') {
      dir = dir.substr(1, dir.size() - 2);
    }
    if (!isAbsolute(dir)) continue;
    if (dir.back() != L'\\' && dir.back() != L'/') dir += L'\\';
    if (isFile(dir + file)) return dir + file;
  }
  error = ERROR_FILE_NOT_FOUND;
  return {};
}

DWORD StartChild(const std::wstring& application, const std::string& program,
                 const std::vector<std::string>& args, const ChildStreams& streams,
                 const wchar_t* environment, PROCESS_INFORMATION& info) {
  // Inheritable copies exist only while the child is created, and never while another thread
  // creates one: even a system that ignored the handle list below would hand a child nothing
  // but its own streams.
  static std::mutex starting;
  std::lock_guard<std::mutex> lock(starting);
  HANDLE self = GetCurrentProcess();
  std::vector<HANDLE> inherited;
  // Duplicating leaves the caller's handles as they were, and gives two distinct values when
  // output and error are the same handle.
  auto inheritable = [&](HANDLE h) -> HANDLE {
    if (h == nullptr || h == INVALID_HANDLE_VALUE) return nullptr;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(self, h, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS)) return nullptr;
    inherited.push_back(copy);
    return copy;
  };
  STARTUPINFOEXW si{};
  si.StartupInfo.cb = sizeof si;
  si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  si.StartupInfo.hStdInput = inheritable(streams.input);
  si.StartupInfo.hStdOutput = inheritable(streams.output);
  si.StartupInfo.hStdError = inheritable(streams.error);

  SIZE_T listSize = 0;
  // This call only reports the size needed. The list later points into `inherited`, which must not
  // grow or go away before the list is deleted.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
  std::vector<char> listBuffer(listSize);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listBuffer.data());
  bool haveList = InitializeProcThreadAttributeList(list, 1, 0, &listSize);
  if (haveList && !inherited.empty()) {
    UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                              inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  }
  si.lpAttributeList = haveList ? list : nullptr;

  std::wstring line = Widen(CommandLine(program, args));
  DWORD flags = CREATE_UNICODE_ENVIRONMENT | (haveList ? EXTENDED_STARTUPINFO_PRESENT : 0);
  BOOL started =
      CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, !inherited.empty(), flags,
                     const_cast<wchar_t*>(environment), nullptr, &si.StartupInfo, &info);
  // Read at once, before the cleanup calls below can overwrite it.
  DWORD error = started ? 0 : GetLastError();
  if (haveList) DeleteProcThreadAttributeList(list);
  // A write end left open here would keep ReadUntilClosed from seeing the end of the pipe.
  for (HANDLE h : inherited) CloseHandle(h);
  return error;
}

std::string ReadUntilClosed(HANDLE pipe) {
  std::string collected;
  char buffer[65536];
  DWORD got = 0;
  // A pipe whose writers are all gone makes ReadFile fail, so a failed read is the normal end; any
  // other error also returns what was collected so far.
  while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    collected.append(buffer, got);
  }
  return collected;
}

DWORD WaitAndClose(PROCESS_INFORMATION& info) {
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(info.hProcess, &code)) code = static_cast<DWORD>(-1);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return code;
}

}  // namespace qv::win32
