// The Windows side of the platform seam.
#include <winsock2.h>
// These need the types of <winsock2.h>.
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>

#include "showcase/platform/system.h"
#include "win32/system.h"
#include "win32/unicode.h"

namespace showcase::platform {

namespace w32 = qv::win32;

// Standard output and error carry exactly the bytes written, as on Linux (no "\r" added). A
// client that hangs up mid-answer only fails that send on Windows.
void PrepareServerProcess() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  // Both the C runtime's copy and the process's own block, which CreateProcessW hands on.
  _putenv_s("NO_COLOR", "1");
}

void ConfigureListeningSocket(std::uintptr_t socket) {
  // No other socket may bind this port while the dashboard listens, not even one that asks to
  // share it (SO_REUSEADDR would let it on Windows).
  BOOL yes = TRUE;
  setsockopt(static_cast<SOCKET>(socket), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
             reinterpret_cast<const char*>(&yes), sizeof yes);
}

// Windows takes the length of the queue only from the first listen() (a second call changes
// nothing), so the Windows build has the HTTP library ask for SOMAXCONN at once
// (CPPHTTPLIB_LISTEN_BACKLOG, cmake/showcase.cmake).
void WidenListenQueue(std::uintptr_t) {}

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

bool SecureRandomBytes(unsigned char* out, size_t size) {
  while (size > 0) {
    ULONG chunk = size > ULONG_MAX ? ULONG_MAX : static_cast<ULONG>(size);
    if (BCryptGenRandom(nullptr, out, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) return false;
    out += chunk;
    size -= chunk;
  }
  return true;
}

// ---- Connections ----

namespace {

// Windows does not promise that shutdown() wakes a thread already waiting on the socket in
// WSAPoll, so the sockets ShutdownSocket has ended are also noted here, and waits are made in
// slices that look at the note in between. A socket leaves the note when it is closed, before
// its number can be given to a new connection.
class ShutDownSockets {
 public:
  void Add(SOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.insert(s);
  }
  void Remove(SOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    sockets_.erase(s);
  }
  bool Contains(SOCKET s) {
    std::lock_guard<std::mutex> lock(mutex_);
    return sockets_.count(s) != 0;
  }

 private:
  std::mutex mutex_;
  std::set<SOCKET> sockets_;
};

ShutDownSockets& shutDownSockets() {
  static ShutDownSockets sockets;
  return sockets;
}

constexpr int kWaitSliceMs = 100;

}  // namespace

int WaitForSocket(std::uintptr_t socket, bool forWriting, int timeoutMs) {
  const SOCKET s = static_cast<SOCKET>(socket);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int slice = timeoutMs < 0                 ? kWaitSliceMs  // no limit
                : left.count() <= 0           ? 0
                : left.count() < kWaitSliceMs ? static_cast<int>(left.count())
                                              : kWaitSliceMs;
    WSAPOLLFD p{s, static_cast<SHORT>(forWriting ? POLLWRNORM : POLLRDNORM), 0};
    int n = WSAPoll(&p, 1, slice);
    if (n != 0) return n > 0 ? 1 : -1;
    // Ended meanwhile: the next read or write says so.
    if (shutDownSockets().Contains(s)) return 1;
    if (timeoutMs >= 0 && (slice == 0 || left.count() <= slice)) return 0;
  }
}

long long ReceiveFromSocket(std::uintptr_t socket, char* buffer, size_t size) {
  int n = recv(static_cast<SOCKET>(socket), buffer,
               size > INT_MAX ? INT_MAX : static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

long long SendToSocket(std::uintptr_t socket, const char* data, size_t size) {
  int n =
      send(static_cast<SOCKET>(socket), data, size > INT_MAX ? INT_MAX : static_cast<int>(size), 0);
  return n == SOCKET_ERROR ? -1 : n;
}

void ShutdownSocket(std::uintptr_t socket) {
  shutDownSockets().Add(static_cast<SOCKET>(socket));
  shutdown(static_cast<SOCKET>(socket), SD_BOTH);
}

void CloseSocket(std::uintptr_t socket, int lingerMs) {
  // What is dropped is bounded too: a peer sending without end is not read to its end.
  constexpr size_t kMaxDropped = 256 * 1024;
  SOCKET s = static_cast<SOCKET>(socket);
  shutdown(s, SD_SEND);
  u_long nonBlocking = 1;  // the socket is closed below: reads never wait from here on
  ioctlsocket(s, FIONBIO, &nonBlocking);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(lingerMs);
  char scratch[16384];
  for (size_t dropped = 0; dropped < kMaxDropped;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    int wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
    if (WaitForSocket(socket, false, wait) != 1) break;
    int n = recv(s, scratch, sizeof scratch, 0);
    if (n <= 0) break;
    dropped += static_cast<size_t>(n);
  }
  shutDownSockets().Remove(s);
  closesocket(s);
}

namespace {

// Whether the peer of `socket` has closed or reset the connection. Windows has no event for "the
// peer closed its side" while bytes it sent are still unread, so such bytes are read and dropped
// here: the connection serves one request, which has been read, and whatever follows it would
// be dropped when the connection closes anyway. Bytes alone never count as going away.
bool peerGone(SOCKET socket) {
  for (int round = 0; round < 16; round++) {
    WSAPOLLFD p{socket, POLLRDNORM, 0};
    if (WSAPoll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    if (!(p.revents & POLLRDNORM)) return false;
    char scratch[4096];
    int got = recv(socket, scratch, sizeof scratch, 0);
    if (got <= 0) return true;  // the end of the stream, or a reset
  }
  return false;
}

// Reads the child's pipe on a thread of its own while the caller watches the client. It stops
// reading before `output` would pass `limit`, and sets `overflowed` then.
struct PipeReader {
  HANDLE pipe = nullptr;
  size_t limit = 0;
  std::string output;
  bool overflowed = false;
  std::atomic<bool> stop{false};
};

DWORD WINAPI readPipe(void* argument) {
  auto* reader = static_cast<PipeReader*>(argument);
  char buffer[65536];
  DWORD got = 0;
  while (!reader->stop && ReadFile(reader->pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (got > reader->limit - reader->output.size()) {
      reader->overflowed = true;
      break;
    }
    reader->output.append(buffer, got);
  }
  return 0;
}

// How often a running child's client is looked at.
constexpr DWORD kClientCheckMs = 100;

}  // namespace

ChildOutcome RunWithCombinedOutput(const std::string& program, const std::vector<std::string>& args,
                                   size_t maxOutput, std::optional<std::uintptr_t> client) {
  ChildOutcome outcome;
  const SOCKET clientSocket = client ? static_cast<SOCKET>(*client) : INVALID_SOCKET;
  if (client && peerGone(clientSocket)) {
    outcome.abandoned = true;
    return outcome;
  }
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

  PipeReader reader;
  reader.pipe = read;
  reader.limit = maxOutput;
  HANDLE thread = client ? CreateThread(nullptr, 0, readPipe, &reader, 0, nullptr) : nullptr;
  if (thread == nullptr) {
    // Nobody to watch (or no thread to watch with): read to the end here.
    readPipe(&reader);
  } else {
    while (WaitForSingleObject(thread, kClientCheckMs) == WAIT_TIMEOUT) {
      if (!peerGone(clientSocket)) continue;
      // Windows has no request to stop that a console program without a console of its own is
      // sure to get: the child is ended at once.
      TerminateProcess(info.hProcess, 1);
      WaitForSingleObject(info.hProcess, INFINITE);
      // A grandchild may still hold the pipe open: the read it waits in is cancelled.
      reader.stop = true;
      while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT) CancelSynchronousIo(thread);
      outcome.abandoned = true;
      break;
    }
    CloseHandle(thread);
  }
  // Nobody reads what it still writes: it is ended at once, as for a client that went away.
  if (reader.overflowed) TerminateProcess(info.hProcess, 1);
  CloseHandle(read);
  DWORD code = w32::WaitAndClose(info);
  if (outcome.abandoned) return outcome;
  if (reader.overflowed) {
    outcome.overflowed = true;
    return outcome;
  }
  outcome.output = std::move(reader.output);
  outcome.exit_code = static_cast<int>(code);
  return outcome;
}

}  // namespace showcase::platform
