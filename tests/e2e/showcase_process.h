// A running copy of `showcase` for load and fault tests: the server in a temporary directory with
// a program of the test's choice as the quorvik-cli beside it, its output in .log files (scanned
// for secrets like every captured log), and plain-socket HTTP requests that can also break off.
#pragma once
#ifdef SHOWCASE_PATH

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/spawn.h"

namespace e2e {

struct HttpReply {
  int status = 0;  // 0: no complete answer
  std::string headers;  // the raw header block
  std::string body;
  std::string Header(const std::string& name) const {
    std::smatch m;
    std::regex line("(^|\r\n)" + name + ": ([^\r]*)", std::regex::icase);
    return std::regex_search(headers, m, line) ? m[2].str() : "";
  }
};

inline int ConnectLoopback(int port, const char* address = "127.0.0.1") {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, address, &sa.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  // A bound on a broken server, not a timing assertion: a read never blocks the suite forever.
  timeval tv{60, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// Reads the answer on `fd` until the server closes the connection, then closes `fd`.
inline HttpReply ReadReply(int fd) {
  HttpReply reply;
  std::string raw;
  char buf[65536];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) raw.append(buf, static_cast<size_t>(n));
  close(fd);
  size_t split = raw.find("\r\n\r\n");
  if (raw.size() < 12 || split == std::string::npos) return reply;
  reply.status = std::stoi(raw.substr(9, 3));
  reply.headers = raw.substr(0, split);
  reply.body = raw.substr(split + 4);
  return reply;
}

// Sends `bytes` as they are on a connection of their own and reads the answer.
inline HttpReply HttpExchange(int port, const std::string& bytes) {
  int fd = ConnectLoopback(port);
  if (fd < 0) return HttpReply{};
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  return ReadReply(fd);
}

// One request on its own connection; `headers` are complete lines without CRLF, and a Host line
// among them replaces the default one.
inline HttpReply HttpRequest(int port, const std::string& method, const std::string& target,
                             const std::vector<std::string>& headers = {}) {
  bool hasHost = false;
  for (const auto& h : headers) hasHost |= h.rfind("Host:", 0) == 0;
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  if (!hasHost) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& h : headers) text += h + "\r\n";
  text += "Connection: close\r\nContent-Length: 0\r\n\r\n";
  return HttpExchange(port, text);
}

inline HttpReply HttpGet(int port, const std::string& target,
                         const std::vector<std::string>& headers = {}) {
  return HttpRequest(port, "GET", target, headers);
}

// The access token in a showcase's standard output: its second line is the address to open,
// "http://localhost:PORT/#token=TOKEN". "" until that line is complete.
inline std::string TokenFromStartOutput(const std::string& out) {
  size_t first = out.find('\n');
  if (first == std::string::npos) return "";
  size_t second = out.find('\n', first + 1);
  if (second == std::string::npos) return "";
  std::string line = out.substr(first + 1, second - first - 1);
  size_t at = line.find("/#token=");
  return at == std::string::npos ? "" : line.substr(at + 8);
}

inline int FreeLoopbackPort() {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa);
  socklen_t len = sizeof sa;
  getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
  close(fd);
  return ntohs(sa.sin_port);
}

// The server at app/showcase, the program it runs at app/quorvik-cli, working directory work/
// (with ".exe" for the Windows build, which runs under the runner of ShowcasePath).
class ShowcaseProcess {
 public:
  ShowcaseProcess() {
    std::filesystem::create_directories(dir_.Join("app"));
    std::filesystem::create_directories(dir_.Join("work"));
    std::filesystem::copy_file(ShowcasePath(), program("showcase"));
  }
  ~ShowcaseProcess() { Stop(); }
  ShowcaseProcess(const ShowcaseProcess&) = delete;
  ShowcaseProcess& operator=(const ShowcaseProcess&) = delete;

  std::string Join(const std::string& rel) const { return dir_.Join(rel); }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }

  // A shell script as the command-line program. The Windows build gets the Windows stand-in
  // instead (QUORVIK_E2E_CLI_STUB), which acts as the load tests' script does when its
  // environment holds STUB_SET=load.
  void PlaceScript(const std::string& script) {
    if (TargetIsWindows()) {
      const char* stub = std::getenv("QUORVIK_E2E_CLI_STUB");
      if (stub != nullptr) std::filesystem::copy_file(stub, program("quorvik-cli"));
      windowsStub_ = true;
      return;
    }
    WriteFile(program("quorvik-cli"), script);
    std::filesystem::permissions(program("quorvik-cli"), std::filesystem::perms::owner_all);
  }
  // The real command-line program.
  void PlaceRealCli() { std::filesystem::copy_file(CliPath(), program("quorvik-cli")); }

  // Starts on a free port (trying again if another process took it meanwhile); false when it
  // never accepted a connection.
  bool Start(std::map<std::string, std::string> env) {
    for (int attempt = 0; attempt < 3; attempt++) {
      Stop();
      port_ = FreeLoopbackPort();
      env["PORT"] = std::to_string(port_);
      if (!env.count("PATH")) env["PATH"] = "/usr/bin:/bin";
      if (windowsStub_) env["STUB_SET"] = "load";
      AddRunnerEnvironment(env);
      std::string out = dir_.Join("stdout.log");
      pid_ = Spawn(Launch(program("showcase")), env,
                   {Stream::ReadFrom("/dev/null"), Stream::WriteTo(out),
                    Stream::WriteTo(dir_.Join("stderr.log")), dir_.Join("work")});
      if (pid_ < 0) return false;
      // The address with the token is printed once the port is bound.
      for (int i = 0; i < 500; i++) {
        if (!Alive()) break;
        token_ = TokenFromStartOutput(ReadFile(out));
        if (!token_.empty()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return false;
  }

  bool Alive() {
    if (pid_ <= 0) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;
    return pid_ > 0;
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

  // The access token of this start.
  const std::string& token() const { return token_; }
  // A request that carries the access token, as the page sends it.
  HttpReply Get(const std::string& target, std::vector<std::string> headers = {}) const {
    headers.insert(headers.begin(), "X-Showcase-Token: " + token_);
    return HttpGet(port_, target, headers);
  }
  std::string Log() const { return ReadFile(dir_.Join("stderr.log")); }

  // Open descriptors and threads of the server, from /proc.
  size_t OpenFiles() const {
    size_t n = 0;
    std::error_code ec;
    for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/fd", ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      n++;
    }
    return n;
  }
  int Threads() const {
    std::string status = ReadFile("/proc/" + std::to_string(pid_) + "/status");
    size_t at = status.find("Threads:");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 8));
  }

 private:
  std::string program(const std::string& name) const {
    return dir_.Join("app/" + ProgramName(name));
  }

  TempDir dir_;
  bool windowsStub_ = false;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

}  // namespace e2e

#endif  // SHOWCASE_PATH
