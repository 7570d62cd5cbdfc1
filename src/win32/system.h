// Windows services shared by both programs: error texts, looking up a program, starting a
// child process that inherits exactly the handles meant for it.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace qv::win32 {

// The system's text for a Win32 or Winsock error code, first letter in lower case and without
// the final period ("the system cannot find the file specified").
std::string ErrorText(DWORD code);

// The console behind `stream`, or null when it is a pipe, a file or the NUL device.
HANDLE ConsoleOf(std::FILE* stream);
// Writes UTF-8 text to a console as UTF-16 characters, so that it shows whatever the console's
// code page. False when the console took not all of it.
bool WriteConsoleText(HANDLE console, std::string_view utf8);

// The full path of the program `name`: used as it is when it names a directory; otherwise the
// first NAME.exe (NAME when it ends in ".exe") in the absolute entries of PATH. Neither the
// current directory nor a relative PATH entry is searched (a program planted in a working copy
// is never run), and batch files are never run (cmd.exe would read their arguments again).
// Empty with `error` set when there is none.
std::wstring FindProgram(const std::string& name, DWORD& error);

// The standard handles of a child; a null handle leaves that stream closed.
struct ChildStreams {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
};

// Starts `application` with the command line of `program` and `args` (see command_line.h) and
// the given streams, which are the only handles it inherits. `environment` is a wide environment
// block, or null for this process's own. The caller waits for and closes `info`'s handles.
// Returns 0 or the error code.
DWORD StartChild(const std::wstring& application, const std::string& program,
                 const std::vector<std::string>& args, const ChildStreams& streams,
                 const wchar_t* environment, PROCESS_INFORMATION& info);

// Reads `pipe` until the writer closes it.
std::string ReadUntilClosed(HANDLE pipe);

// Waits for the process and closes its handles; its exit code.
DWORD WaitAndClose(PROCESS_INFORMATION& info);

}  // namespace qv::win32
