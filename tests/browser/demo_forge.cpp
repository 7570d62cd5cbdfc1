// Serves the stateful demonstration forge over HTTP on 127.0.0.1 for the dashboard's browser
// test: prints the base URL on the first line of standard output, then serves until SIGINT or
// SIGTERM.
//
//   showcase_demo_forge TOKEN
//
// TOKEN is the API token the forge accepts.
#include <signal.h>

#include <cstdio>
#include <string>

#include "forge/demo.h"
#include "forge/forge.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: showcase_demo_forge TOKEN\n");
    return 2;
  }
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server threads start so that only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  forge::Forge server(forge::Forge::Scheme::Http);
  forge::DemoOptions options;
  options.origin = server.Origin();
  options.token = argv[1];
  forge::Demo demo(options);
  server.SetHandler([&demo](const forge::Request& request) { return demo.Handle(request); });
  std::printf("%s\n", server.BaseURL().c_str());
  std::fflush(stdout);

  int signal = 0;
  sigwait(&signals, &signal);
  return 0;
}
