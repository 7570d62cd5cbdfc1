// The few operating-system services the dashboard needs, kept behind one seam so that another
// system needs only its own implementation of this header (platform/posix/system.cpp is Linux's).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace showcase::platform {

// Prepares the process for serving: a client that hangs up mid-answer must not end the server,
// the runs it starts are its own to wait for (on POSIX systems, even under a starter that ignores
// SIGCHLD), and they, inheriting its environment, print no colour codes (NO_COLOR): the page
// shows their output as text or as a table, whatever the user's environment asks for.
void PrepareServerProcess();

// Options for the listening socket: the address may be reused right after an earlier server
// ended, but a port in use by another listener is never shared (binding then fails).
void ConfigureListeningSocket(std::uintptr_t socket);

// Lets the system queue many connections that are not yet accepted, on a socket that listens
// already (the HTTP library asks for a queue of 5, and connections beyond it wait a second or
// more for the system to retry).
void WidenListenQueue(std::uintptr_t socket);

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

// Fills `out` with `size` bytes from the system's cryptographically secure random source (on
// Linux getrandom, on Windows BCryptGenRandom); false when that source fails.
bool SecureRandomBytes(unsigned char* out, size_t size);

// ---- Connections ----
// A connection is the socket the HTTP library accepted, passed as its integer value (as for
// ConfigureListeningSocket).

// Waits at most `timeoutMs` (0: not at all) until `socket` has bytes to read, has reached its end
// or failed (`forWriting` false), or can take more bytes (`forWriting` true). Returns 1 when it
// is ready, 0 when the time ran out, -1 on failure.
int WaitForSocket(std::uintptr_t socket, bool forWriting, int timeoutMs);

// Reads what has arrived, at most `size` bytes: their number, 0 at the end of the stream (the
// peer closed its side), -1 on failure.
long long ReceiveFromSocket(std::uintptr_t socket, char* buffer, size_t size);

// Sends at most `size` bytes: the number sent, or -1 on failure. A peer that went away raises no
// signal.
long long SendToSocket(std::uintptr_t socket, const char* data, size_t size);

// Ends both directions of the connection without closing the socket, so that a thread waiting on
// it wakes up and gives up.
void ShutdownSocket(std::uintptr_t socket);

// Ends sending, then reads and drops what the peer still sends, until it closes its side or
// `lingerMs` have passed (0: only what has already arrived), and closes the socket. Without this,
// unread request bytes would make the system reset the connection, and the peer could lose the
// answer that was just sent.
void CloseSocket(std::uintptr_t socket, int lingerMs);

struct ChildOutcome {
  bool started = false;     // false: the program could not be started at all
  int exit_code = -1;       // the exit status; -1 when the child ended by a signal
  std::string output;       // standard output and standard error together, in the order written
  bool abandoned = false;   // the client went away: the child was ended, or never started
  bool overflowed = false;  // it wrote more than allowed: the child was ended, `output` is empty
};

// Starts `program` (a path, or a bare name looked up through the executable search path) with
// `args` after the program name: no shell, this process's environment and working directory,
// empty standard input. Waits for the child to exit; there is no time limit.
//
// At most `maxOutput` bytes of output are kept: a child that writes more is ended (as below),
// what it wrote is dropped and `overflowed` is set, so that a child writing without end cannot
// make this process grow without end.
//
// With `client` (the connection the run was asked on): when the client goes away (closes or
// resets the connection) before the child has ended, the child is ended (asked to stop, and
// killed if it has not stopped after a few seconds) and the call returns without waiting for
// its output to end; a client that is gone already starts nothing. Only the end of the
// connection counts: bytes the client sends meanwhile do not.
ChildOutcome RunWithCombinedOutput(const std::string& program, const std::vector<std::string>& args,
                                   size_t maxOutput,
                                   std::optional<std::uintptr_t> client = std::nullopt);

}  // namespace showcase::platform
