// A minimal stand-in forge for the batch and download benchmarks, so that the server's own
// cost stays small next to the client's: HTTP/1.1 with keep-alive on 127.0.0.1, one thread per
// connection, each answer written with one send and TCP_NODELAY.
//
//   batch_forge FILE
//
// GET /api/v1/o/r/issues/N.json   -> the issue N with a subject and a description
// any other /api/v1/o/r/issues/.. -> {"status":0}
// GET /api/o/r/releases/big.json  -> a release whose one asset "big.bin" is FILE
// GET /files/big.bin              -> the bytes of FILE, streamed from disk
// Prints its origin on the first line, one line "connection" on standard error per accepted
// connection, and serves until it is killed.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string g_origin;
std::string g_file;

bool sendAll(int fd, const std::string& data) {
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n <= 0) return false;
    off += static_cast<size_t>(n);
  }
  return true;
}

bool answer(int fd, int status, const std::string& body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                     "\r\nContent-Type: application/json\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\n\r\n";
  return sendAll(fd, head + body);
}

bool serveFile(int fd) {
  int file = ::open(g_file.c_str(), O_RDONLY);
  if (file < 0) return answer(fd, 404, "Not Found");
  struct stat st;
  fstat(file, &st);
  std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                     std::to_string(st.st_size) + "\r\n\r\n";
  bool ok = sendAll(fd, head);
  off_t off = 0;
  while (ok && off < st.st_size) {
    ssize_t n = ::sendfile(fd, file, &off, static_cast<size_t>(st.st_size - off));
    if (n <= 0) ok = false;
  }
  ::close(file);
  return ok;
}

bool route(int fd, const std::string& method, const std::string& path) {
  const std::string issues = "/api/v1/o/r/issues/";
  if (path.rfind(issues, 0) == 0) {
    if (method != "GET") return answer(fd, 200, R"({"status":0})");
    std::string n = path.substr(issues.size(), path.size() - issues.size() - 5);
    return answer(fd, 200, R"({"status":0,"id":)" + n + R"(,"subject":"Issue )" + n +
                               R"(","description":"Found while testing"})");
  }
  if (path == "/api/o/r/releases/big.json") {
    return answer(fd, 200, R"({"id":1,"assets":[{"name":"big.bin","download_url":")" + g_origin +
                               R"(/files/big.bin"}]})");
  }
  if (path == "/files/big.bin") return serveFile(fd);
  return answer(fd, 404, "Not Found");
}

void serveConnection(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  std::string buf;
  char chunk[65536];
  for (;;) {
    size_t end;
    while ((end = buf.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    std::string head = buf.substr(0, end);
    size_t length = 0;
    for (size_t at = head.find("\r\n"); at != std::string::npos; at = head.find("\r\n", at + 2)) {
      if (strncasecmp(head.c_str() + at + 2, "content-length:", 15) == 0) {
        length = std::strtoul(head.c_str() + at + 17, nullptr, 10);
      }
    }
    while (buf.size() < end + 4 + length) {
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      buf.append(chunk, static_cast<size_t>(n));
    }
    buf.erase(0, end + 4 + length);
    size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
    std::string method = head.substr(0, sp1);
    std::string target = head.substr(sp1 + 1, sp2 - sp1 - 1);
    std::string path = target.substr(0, target.find('?'));
    if (!route(fd, method, path)) break;
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: batch_forge FILE\n");
    return 2;
  }
  g_file = argv[1];
  int srv = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(srv, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(srv, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(srv, 64) != 0) {
    std::perror("batch_forge");
    return 1;
  }
  socklen_t len = sizeof addr;
  getsockname(srv, reinterpret_cast<sockaddr*>(&addr), &len);
  g_origin = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  std::printf("%s\n", g_origin.c_str());
  std::fflush(stdout);
  for (;;) {
    int fd = ::accept(srv, nullptr, nullptr);
    if (fd < 0) continue;
    std::fprintf(stderr, "connection\n");  // one line per connection, for the scripts to count
    std::thread(serveConnection, fd).detach();
  }
}
