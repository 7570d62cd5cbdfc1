// The dashboard server in-process, with a thread starter that fails: the connection it was meant
// for is answered 503 on the accepting thread, and the server goes on serving.
#include "showcase/server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "showcase/json_writer.h"
#include "showcase/page.h"
#include "showcase/thread_per_connection.h"

// The page is not embedded in this test program.
std::string_view showcase::IndexHTML() { return "<html>test page</html>"; }

namespace {

int connectTo(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(static_cast<uint16_t>(port));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  timeval tv{30, 0};  // a bound on a broken server, not a timing assertion
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

// The whole answer to one request for the page.
std::string getPage(int port) {
  int fd = connectTo(port);
  if (fd < 0) return "";
  std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string answer;
  char buf[4096];
  for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;)
    answer.append(buf, static_cast<size_t>(n));
  close(fd);
  return answer;
}

int freePort() {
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

TEST(ShowcaseThreads, ConnectionWhoseThreadCannotStartIsAnswered503) {
  static std::atomic<int> failuresLeft{0};
  const int port = freePort();
  showcase::ServerSettings settings;
  settings.port = std::to_string(port);
  settings.cli_path = "/nonexistent/quorvik-cli";
  settings.startThread = [](std::function<void()> body) {
    if (failuresLeft > 0) {
      failuresLeft--;
      return false;
    }
    return showcase::ThreadPerConnection::StartDetachedThread(std::move(body));
  };
  // Serves until the test program ends.
  std::thread([settings] { showcase::Serve(settings); }).detach();
  bool up = false;
  for (int i = 0; i < 500 && !up; i++) {
    up = getPage(port).find("test page") != std::string::npos;
    if (!up) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(up) << "the server did not start on port " << port;

  failuresLeft = 2;
  for (int i = 0; i < 2; i++) {
    std::string refused = getPage(port);
    EXPECT_EQ(refused.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << refused;
    EXPECT_NE(refused.find("\r\nConnection: close\r\n"), std::string::npos) << refused;
    EXPECT_NE(refused.find("\r\nX-Frame-Options: DENY\r\n"), std::string::npos) << refused;
    const std::string body =
        R"({"ok":false,"command":"","output":null,"error":"server busy: cannot start a thread )"
        R"(for the connection; try again shortly"})"
        "\n";
    EXPECT_TRUE(refused.ends_with("\r\n\r\n" + body)) << refused;
  }
  // Once threads start again, so does serving.
  std::string served = getPage(port);
  EXPECT_EQ(served.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << served;
  EXPECT_TRUE(served.ends_with("<html>test page</html>")) << served;
}

// Bytes that are not UTF-8 become U+FFFD one at a time: encoded surrogates, overlong forms and
// values above U+10FFFF included; the characters next to those ranges stay as they are.
TEST(ShowcaseJSON, StringsKeepOnlyValidUTF8) {
  const std::pair<std::string, std::string> cases[] = {
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xED\x9F\xBF", "\"\xED\x9F\xBF\""},  // U+D7FF
      {"\xE0\x80\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xE0\xA0\x80", "\"\xE0\xA0\x80\""},  // U+0800
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},  // U+10FFFF
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"a\xE2\x80\xA8"
       "z",
       R"("a\u2028z")"},
  };
  for (const auto& [text, json] : cases) {
    std::string out;
    showcase::AppendJSONString(out, text);
    EXPECT_EQ(out, json) << ::testing::PrintToString(text);
  }
}

}  // namespace
