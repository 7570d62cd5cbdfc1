// testforge: starts a stand-in forge on 127.0.0.1 and a free port, prints its base URL on the
// first line of standard output and serves until it receives SIGINT or SIGTERM.
//
//   testforge [--https] [--ca-file PATH] [--demo] [--token T] [--password P] [--big-asset BYTES]
//             [--delay-ms MS] [--rate-limit K] [--slow PATH=MS] [--answer PATH=FILE]
//
// --https serves HTTPS with a certificate for 127.0.0.1 and localhost signed by a test CA made
// at start-up; --ca-file copies that CA's PEM file to PATH so that clients can trust it.
// --demo serves the stateful demonstration forge (account mirvo and its repositories), which
// accepts the API token T and, for the password login of mirvo, the password P;
// --big-asset adds a generated release asset of that many bytes (for download benchmarks).
// --delay-ms holds every answer back that many milliseconds (a distant forge); --rate-limit
// answers 429 with Retry-After once more than K requests arrive within a second (a busy one).
// --slow answers requests for the raw path PATH (e.g. /api/users/slow.json) of the demo forge
// only after MS milliseconds, so that a test can stop a request under way.
// --answer answers GET requests for the raw path PATH with the bytes of FILE as a JSON answer
// (for benchmarks of long answers); it may be given several times.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "forge/demo.h"
#include "forge/forge.h"

int main(int argc, char** argv) {
  bool https = false;
  bool demo = false;
  std::string caOut;
  forge::DemoOptions demoOptions;
  forge::Pacing pacing;
  // A whole number from 0 up, or -1.
  auto count = [](const char* text) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    return *text && *end == 0 && v >= 0 && v <= 1000000 ? static_cast<int>(v) : -1;
  };
  std::string slowPath;
  int slowMs = 0;
  std::vector<std::pair<std::string, std::string>> answers;  // raw path, file
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--https") {
      https = true;
    } else if (a == "--ca-file" && i + 1 < argc) {
      caOut = argv[++i];
    } else if (a == "--demo") {
      demo = true;
    } else if (a == "--token" && i + 1 < argc) {
      demoOptions.token = argv[++i];
    } else if (a == "--password" && i + 1 < argc) {
      demoOptions.password = argv[++i];
    } else if (a == "--big-asset" && i + 1 < argc) {
      demoOptions.big_asset_bytes = std::stoull(argv[++i]);
    } else if (a == "--delay-ms" && i + 1 < argc && count(argv[i + 1]) >= 0) {
      pacing.delay_ms = count(argv[++i]);
    } else if (a == "--rate-limit" && i + 1 < argc && count(argv[i + 1]) >= 0) {
      pacing.rate_limit = count(argv[++i]);
    } else if (a == "--slow" && i + 1 < argc && std::strchr(argv[i + 1], '=') != nullptr) {
      std::string spec = argv[++i];
      slowPath = spec.substr(0, spec.find('='));
      slowMs = std::stoi(spec.substr(spec.find('=') + 1));
    } else if (a == "--answer" && i + 1 < argc && std::strchr(argv[i + 1], '=') != nullptr) {
      std::string route = argv[++i];
      answers.emplace_back(route.substr(0, route.find('=')), route.substr(route.find('=') + 1));
    } else {
      std::fprintf(stderr,
                   "usage: testforge [--https] [--ca-file PATH] [--demo] [--token T] "
                   "[--password P] [--big-asset BYTES] [--delay-ms MS] [--rate-limit K] "
                   "[--slow PATH=MS] [--answer PATH=FILE]\n");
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
  f.SetPacing(pacing);
  std::unique_ptr<forge::Demo> demoForge;
  if (demo) {
    demoOptions.origin = f.Origin();
    demoForge = std::make_unique<forge::Demo>(demoOptions);
    f.SetHandler([&](const forge::Request& r) {
      forge::Response answer = demoForge->Handle(r);
      if (!slowPath.empty() && r.path == slowPath) answer.delay_ms = slowMs;
      return answer;
    });
  } else {
    f.On("GET", "/api/users/me.json",
         forge::Json(R"({"id":1,"login":"demo","name":"Demo User","email":"demo@example.test"})"));
  }
  for (const auto& [path, file] : answers) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "testforge: cannot read %s\n", file.c_str());
      return 1;
    }
    f.On("GET", path, forge::Json(std::string(std::istreambuf_iterator<char>(in), {})));
  }
  if (!caOut.empty()) {
    std::error_code ec;
    std::filesystem::copy_file(f.CAFile(), caOut, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
      std::fprintf(stderr, "testforge: cannot write %s: %s\n", caOut.c_str(), ec.message().c_str());
      return 1;
    }
  }
  std::printf("%s\n", f.BaseURL().c_str());
  std::fflush(stdout);

  int sig = 0;
  sigwait(&signals, &sig);
  return 0;
}
