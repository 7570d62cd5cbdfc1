#include "showcase/server.h"

#include <httplib.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "showcase/access_token.h"
#include "showcase/connection.h"
#include "showcase/logger.h"
#include "showcase/page.h"
#include "showcase/platform/system.h"
#include "showcase/request_guard.h"
#include "showcase/run_command.h"
#include "showcase/thread_per_connection.h"

namespace showcase {

namespace {

const char kListenHost[] = "127.0.0.1";
const char kJSONType[] = "application/json; charset=utf-8";
const char kHTMLType[] = "text/html; charset=utf-8";

// Commands running at once: enough for many browser tabs and scripts, few enough that a flood of
// requests cannot start processes without end.
constexpr size_t kMaxRunningCommands = 64;
// How long a closed connection still takes what its client sends, so that the client reads the
// answer before the system would reset the connection over unread bytes.
constexpr int kCloseLingerMs = 1000;

// Every response forbids framing: a page of another site that framed the dashboard could lure
// the user into pressing a run button.
const httplib::Headers kFrameDenyingHeaders = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
};

std::string runResultJSON(const std::string& error) {
  RunResult result;
  result.error = error;
  return EncodeRunResult(result);
}

// The request has arrived whole: its connection now serves it and is never ended to make room.
void markServing() {
  if (const ServedConnection* c = CurrentConnection()) c->table->MarkServing(c->socket);
}

// A place for one running command; none when kMaxRunningCommands run already.
class CommandSlot {
 public:
  CommandSlot() : taken_(running_.fetch_add(1) < kMaxRunningCommands) {
    if (!taken_) running_.fetch_sub(1);
  }
  ~CommandSlot() {
    if (taken_) running_.fetch_sub(1);
  }
  CommandSlot(const CommandSlot&) = delete;
  CommandSlot& operator=(const CommandSlot&) = delete;
  bool taken() const { return taken_; }

 private:
  static inline std::atomic<size_t> running_{0};
  bool taken_;
};

// Checked on the request head, before any byte of a body is read: a body is refused unless it
// announces its length, and that length is at most kMaxRequestBodyBytes. Without Content-Length
// (and without Transfer-Encoding) the body is empty, whatever the method.
std::string bodyProblem(const httplib::Request& req, int& status) {
  const std::string limit = std::to_string(kMaxRequestBodyBytes);
  if (req.has_header("Transfer-Encoding")) {
    status = 411;
    return "request body without Content-Length refused: send at most " + limit +
           " bytes with a Content-Length";
  }
  std::string length;
  for (size_t i = 0; i < req.get_header_value_count("Content-Length"); i++) {
    std::string value = req.get_header_value("Content-Length", i);
    bool digits = !value.empty() && value.size() <= 19 &&
                  value.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || (i > 0 && value != length)) {
      status = 400;
      return "invalid Content-Length";
    }
    length = value;
  }
  if (!length.empty() && std::stoull(length) > kMaxRequestBodyBytes) {
    status = 413;
    return "request body of " + length + " bytes refused: at most " + limit + " bytes";
  }
  return "";
}

// Sets the refusal on `res` and returns its status, or returns 0 when the body may come.
int refuseBadBody(const httplib::Request& req, httplib::Response& res) {
  int status = 0;
  std::string problem = bodyProblem(req, status);
  if (problem.empty()) return 0;
  res.status = status;
  res.set_content(runResultJSON(problem), kJSONType);
  return status;
}

// The answer to a connection refused on the accepting thread, written without reading anything.
void answerBusy(std::uintptr_t socket, const char* reason) {
  std::string body = runResultJSON(std::string("server busy: ") + reason + "; try again shortly");
  std::string head = "HTTP/1.1 503 Service Unavailable\r\n";
  for (const auto& [name, value] : kFrameDenyingHeaders) head += name + ": " + value + "\r\n";
  head += std::string("Content-Type: ") + kJSONType +
          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  std::string answer = head + body;
  platform::SendToSocket(socket, answer.data(), answer.size());
}

// The library's server, serving each connection the way connection.h describes: one request per
// connection, read through a ConnectionStream, with a place in the table until it is closed.
class DashboardServer : public httplib::Server {
 public:
  explicit DashboardServer(ConnectionTable& table) : table_(table) {}

  // Once bound: a burst of connections waits in the system's queue instead of being retried.
  void WidenListenQueue() { platform::WidenListenQueue(static_cast<std::uintptr_t>(svr_sock_)); }

 private:
  bool process_and_close_socket(socket_t sock) override {
    auto socket = static_cast<std::uintptr_t>(sock);
    if (const char* refusal = RefusedConnection(); *refusal) {
      answerBusy(socket, refusal);
      platform::CloseSocket(socket, 0);  // on the accepting thread: no waiting
      return false;
    }
    table_.Add(socket);
    bool served = false;
    {
      ServedConnectionScope current({&table_, socket});
      ConnectionStream stream(socket);
      bool closed = false;
      served = process_request(stream, /*close_connection=*/true, closed, nullptr);
    }
    table_.Remove(socket);
    platform::CloseSocket(socket, kCloseLingerMs);
    return served;
  }

  ConnectionTable& table_;
};

RequestOrigin originOf(const httplib::Request& req) {
  RequestOrigin origin;
  origin.host = req.get_header_value("Host");
  // An absent header reads as an empty string, so the has_ flags are what tells it from one sent
  // empty.
  origin.has_origin = req.has_header("Origin");
  origin.origin = req.get_header_value("Origin");
  origin.has_fetch_site = req.has_header("Sec-Fetch-Site");
  origin.fetch_site = req.get_header_value("Sec-Fetch-Site");
  return origin;
}

RunRequest runRequestOf(const httplib::Request& req) {
  RunRequest run;
  run.module = req.get_param_value("module");
  run.command = req.get_param_value("command");
  run.owner = req.get_param_value("owner");
  run.repo = req.get_param_value("repo");
  run.format = req.get_param_value("format");
  run.args = req.get_param_value("args");
  return run;
}

// Why a run request without the right token is refused; the token itself is never logged.
std::string tokenRefusal(const httplib::Request& req, const std::string& token) {
  if (req.get_header_value(kTokenHeader).empty()) return "missing access token";
  if (!TokenMatches(req.get_header_value(kTokenHeader), token)) return "wrong access token";
  return "";
}

void handleRun(const httplib::Request& req, httplib::Response& res, const std::string& cliPath,
               int port, const std::string& token) {
  markServing();
  std::string refusal = RefusalReason(originOf(req), port);
  if (refusal.empty()) refusal = tokenRefusal(req, token);
  if (!refusal.empty()) {
    LogLine("Refused: " + refusal);
    RunResult refused;
    refused.error = "request refused: " + refusal;
    if (refusal.ends_with("access token")) {
      refused.error += " (" + std::string(kTokenHeader) +
                       "): open the address with #token= that showcase printed at start-up";
    }
    res.status = 403;
    res.set_content(EncodeRunResult(refused), kJSONType);
    return;
  }
  RunRequest run = runRequestOf(req);
  if (std::string problem = RunRequestProblem(run); !problem.empty()) {
    RunResult invalid;
    invalid.error = problem;
    res.status = 400;
    res.set_content(EncodeRunResult(invalid), kJSONType);
    return;
  }
  CommandSlot slot;
  if (!slot.taken()) {
    LogLine("Refused: " + std::to_string(kMaxRunningCommands) + " commands are running already");
    res.status = 503;
    res.set_content(runResultJSON("server busy: " + std::to_string(kMaxRunningCommands) +
                                  " commands are running already; try again when one has ended"),
                    kJSONType);
    return;
  }
  const ServedConnection* connection = CurrentConnection();
  std::optional<std::uintptr_t> client;
  if (connection) client = connection->socket;
  res.set_content(EncodeRunResult(RunCommand(cliPath, run, client)), kJSONType);
}

void handlePage(const httplib::Request&, httplib::Response& res) {
  markServing();
  std::string_view page = IndexHTML();
  res.set_content(page.data(), page.size(), kHTMLType);
}

// Both routes answer every method. A body is never used, so it is never read: what there is (no
// more than kMaxRequestBodyBytes, see bodyProblem) goes when the connection closes, and a
// request without Content-Length has none, instead of being waited for until the connection ends.
void route(httplib::Server& server, const std::string& pattern, httplib::Server::Handler handler) {
  httplib::Server::HandlerWithContentReader unreadBody =
      [handler](const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader&) { handler(req, res); };
  server.Get(pattern, handler);
  server.Post(pattern, unreadBody);
  server.Put(pattern, unreadBody);
  server.Patch(pattern, unreadBody);
  server.Delete(pattern, unreadBody);
  server.Options(pattern, handler);
}

bool parsePort(const std::string& text, int& port) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  // from_chars stops at the first character it cannot use, so "9090x" fails because end falls
  // short, "" fails through ec, and "65536" fails the range check.
  return ec == std::errc() && end == text.data() + text.size() && port >= 0 && port <= 65535;
}

}  // namespace

std::string Serve(const ServerSettings& settings) {
  platform::WriteText(stdout,
                      "Showcase Dashboard running at http://localhost:" + settings.port + "\n");
  std::fflush(stdout);

  std::string address = std::string(kListenHost) + ":" + settings.port;
  int port = 0;
  if (!parsePort(settings.port, port)) return "listen tcp " + address + ": invalid port";

  // A fresh secret at every start; the page gets it from the address printed below.
  const std::string token = NewAccessToken();
  if (token.empty()) return "cannot make an access token: the system's random source failed";

  ConnectionTable connections(kMaxConnections);  // outlives the server and its threads
  DashboardServer server(connections);
  ThreadPerConnection::ThreadStarter starter = settings.startThread;
  server.new_task_queue = [&connections, starter] {
    return new ThreadPerConnection(connections, starter);
  };
  server.set_default_headers(kFrameDenyingHeaders);
  // A client that asks first (Expect: 100-continue, as curl does for large bodies) gets the
  // refusal instead of the go-ahead; every other one gets it before its body is read.
  server.set_expect_100_continue_handler([](const httplib::Request& req, httplib::Response& res) {
    int refused = refuseBadBody(req, res);
    return refused ? refused : 100;
  });
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    return refuseBadBody(req, res) ? httplib::Server::HandlerResponse::Handled
                                   : httplib::Server::HandlerResponse::Unhandled;
  });
  // The library's default would also set SO_REUSEPORT, letting a second server share the port
  // silently instead of failing to start.
  server.set_socket_options([](socket_t socket) {
    platform::ConfigureListeningSocket(static_cast<std::uintptr_t>(socket));
  });
  // The guard compares the Host header with the port actually bound (PORT=0 picks one).
  int boundPort = port;
  std::string cliPath = settings.cli_path;
  route(server, "/api/run",
        [cliPath, &boundPort, &token](const httplib::Request& req, httplib::Response& res) {
          handleRun(req, res, cliPath, boundPort, token);
        });
  route(server, ".*", handlePage);

  errno = 0;
  bool bound = true;
  if (port == 0) {
    boundPort = server.bind_to_any_port(kListenHost);
    bound = boundPort > 0;
  } else {
    bound = server.bind_to_port(kListenHost, port);
  }
  if (!bound) {
    std::string cause = platform::LastSocketErrorText();
    return "listen tcp " + address + ": " + (cause.empty() ? "cannot bind" : cause);
  }
  server.WidenListenQueue();
  // The address to open: the token travels in the fragment, which never reaches a server's log
  // or a Referer. Printed once the port is bound, so it names the port actually in use.
  std::printf("http://localhost:%d/#token=%s\n", boundPort, token.c_str());
  std::fflush(stdout);
  server.listen_after_bind();
  return "serve " + address + ": listening ended";
}

}  // namespace showcase
