// The few operating-system services the dashboard needs, kept behind one seam so that another
// system needs only its own implementation of this header (platform_posix.cpp is Linux's).
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace showcase::platform {

// Prepares the process for serving: a client that hangs up mid-answer must not end the server.
void PrepareServerProcess();

// Options for the listening socket: the address may be reused right after an earlier server
// ended, but a port in use by another listener is never shared (binding then fails).
void ConfigureListeningSocket(std::uintptr_t socket);

// `moment` broken down in the local time zone; safe to call from several threads.
std::tm LocalTime(std::time_t moment);

// Writes UTF-8 text to `stream`: on a Windows console as characters, so that any script shows
// whatever its code page; everywhere else the bytes unchanged.
void WriteText(std::FILE* stream, std::string_view text);

// The system's text for the error of the last failed socket call of this thread; "" when none
// was recorded.
std::string LastSocketErrorText();

// The directory of the running executable, or "" when it cannot be determined.
std::string ExecutableDirectory();

struct ChildOutcome {
  bool started = false;  // false: the program could not be started at all
  int exit_code = -1;    // the exit status; -1 when the child ended by a signal
  std::string output;    // standard output and standard error together, in the order written
};

// Starts `program` (a path, or a bare name looked up through the executable search path) with
// `args` after the program name: no shell, this process's environment and working directory,
// empty standard input. Waits for the child to exit; there is no time limit.
ChildOutcome RunWithCombinedOutput(const std::string& program,
                                   const std::vector<std::string>& args);

}  // namespace showcase::platform
