#include "showcase/server.h"

#include <httplib.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "showcase/logger.h"
#include "showcase/page.h"
#include "showcase/platform.h"
#include "showcase/request_guard.h"
#include "showcase/run_command.h"
#include "showcase/thread_per_connection.h"

namespace showcase {

namespace {

const char kListenHost[] = "127.0.0.1";
const char kJSONType[] = "application/json; charset=utf-8";
const char kHTMLType[] = "text/html; charset=utf-8";

// Every response forbids framing: a page of another site that framed the dashboard could lure
// the user into pressing a run button.
const httplib::Headers kFrameDenyingHeaders = {
    {"X-Frame-Options", "DENY"},
    {"Content-Security-Policy", "frame-ancestors 'none'"},
};

RequestOrigin originOf(const httplib::Request& req) {
  RequestOrigin origin;
  origin.host = req.get_header_value("Host");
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

void handleRun(const httplib::Request& req, httplib::Response& res, const std::string& cliPath,
               int port) {
  std::string refusal = RefusalReason(originOf(req), port);
  if (!refusal.empty()) {
    LogLine("Refused: " + refusal);
    RunResult refused;
    refused.error = "request refused: " + refusal;
    res.status = 403;
    res.set_content(EncodeRunResult(refused), kJSONType);
    return;
  }
  res.set_content(EncodeRunResult(RunCommand(cliPath, runRequestOf(req))), kJSONType);
}

void handlePage(const httplib::Request&, httplib::Response& res) {
  std::string_view page = IndexHTML();
  res.set_content(page.data(), page.size(), kHTMLType);
}

// Both routes answer every method.
void route(httplib::Server& server, const std::string& pattern, httplib::Server::Handler handler) {
  server.Get(pattern, handler);
  server.Post(pattern, handler);
  server.Put(pattern, handler);
  server.Patch(pattern, handler);
  server.Delete(pattern, handler);
  server.Options(pattern, handler);
}

bool parsePort(const std::string& text, int& port) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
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

  httplib::Server server;
  server.new_task_queue = [] { return new ThreadPerConnection; };
  server.set_default_headers(kFrameDenyingHeaders);
  // The library's default would also set SO_REUSEPORT, letting a second server share the port
  // silently instead of failing to start.
  server.set_socket_options([](socket_t socket) {
    platform::ConfigureListeningSocket(static_cast<std::uintptr_t>(socket));
  });
  // The guard compares the Host header with the port actually bound (PORT=0 picks one).
  int boundPort = port;
  std::string cliPath = settings.cliPath;
  route(server, "/api/run",
        [cliPath, &boundPort](const httplib::Request& req, httplib::Response& res) {
          handleRun(req, res, cliPath, boundPort);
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
  server.listen_after_bind();
  return "serve " + address + ": listening ended";
}

}  // namespace showcase
