// The dashboard's HTTP server: the page on every path, and /api/run.
#pragma once

#include <functional>
#include <string>

namespace showcase {

struct ServerSettings {
  std::string port;      // as given in PORT; the start line shows it unchanged
  std::string cli_path;  // the quorvik-cli executable, found once at start-up
  // How a connection's thread is started (false: it could not be); empty for a detached
  // std::thread. Tests put a failing one here.
  std::function<bool(std::function<void()> body)> startThread;
};

// Prints the start line, makes a fresh access token, binds 127.0.0.1 at the port, prints the
// address to open (http://localhost:PORT/#token=TOKEN, with the port actually bound) and serves
// until listening fails. Returns the failure's text; the server never ends otherwise.
std::string Serve(const ServerSettings& settings);

}  // namespace showcase
