// showcase: a local web dashboard that runs quorvik-cli commands from the browser.
#include <cstdlib>
#include <string>

#include "showcase/cli_locator.h"
#include "showcase/logger.h"
#include "showcase/platform/system.h"
#include "showcase/server.h"
#include "showcase/text.h"

int main() {
  const char* portVariable = std::getenv("PORT");
  std::string port = portVariable ? portVariable : "";
  showcase::platform::PrepareServerProcess();
  showcase::ServerSettings settings;
  settings.cli_path = showcase::FindCLIBinary();
  settings.port = port.empty() ? "9090" : port;
  // The runs inherit the environment: all of them work in this profile.
  if (const char* profile = std::getenv("QUORVIK_PROFILE"); profile && *profile) {
    showcase::LogLine("Commands run in the profile " + showcase::Quote(profile));
  }
  showcase::LogLine(showcase::Serve(settings));
  return 1;
}
