// The dashboard's HTTP server: the page on every path, and /api/run.
#pragma once

#include <string>

namespace showcase {

struct ServerSettings {
  std::string port;     // as given in PORT; the start line shows it unchanged
  std::string cliPath;  // the quorvik-cli executable, found once at start-up
};

// Prints the start line, then serves on 127.0.0.1 until listening fails. Returns the failure's
// text; the server never ends otherwise.
std::string Serve(const ServerSettings& settings);

}  // namespace showcase
