// testforge: starts a stand-in forge on 127.0.0.1 and a free port, prints its base URL on the
// first line of standard output and serves until it receives SIGINT or SIGTERM.
//
//   testforge [--https] [--ca-file PATH]
//
// --https serves HTTPS with a certificate for 127.0.0.1 and localhost signed by a test CA made
// at start-up; --ca-file copies that CA's PEM file to PATH so that clients can trust it.
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "forge/forge.h"

int main(int argc, char** argv) {
  bool https = false;
  std::string caOut;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--https") {
      https = true;
    } else if (a == "--ca-file" && i + 1 < argc) {
      caOut = argv[++i];
    } else {
      std::fprintf(stderr, "usage: testforge [--https] [--ca-file PATH]\n");
      return 2;
    }
  }

  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the server threads start so that only sigwait below sees them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);

  forge::Forge f(https ? forge::Forge::Scheme::Https : forge::Forge::Scheme::Http);
  f.On("GET", "/api/users/me.json",
       forge::Json(R"({"id":1,"login":"demo","name":"Demo User","email":"demo@example.test"})"));
  if (!caOut.empty()) {
    std::error_code ec;
    std::filesystem::copy_file(f.CAFile(), caOut,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      std::fprintf(stderr, "testforge: cannot write %s: %s\n", caOut.c_str(),
                   ec.message().c_str());
      return 1;
    }
  }
  std::printf("%s\n", f.BaseURL().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  return 0;
}
