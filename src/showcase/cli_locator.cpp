/*
 * Tries a fixed, ordered list of relative and executable-based paths and settles on the first that
 * exists.
 */
#include "showcase/cli_locator.h"

#include <filesystem>
#include <vector>

#include "showcase/platform.h"

namespace showcase {

namespace fs = std::filesystem;

std::string FindCLIBinary() {
  std::string ownDir = platform::ExecutableDirectory();
  // Without a known executable directory, the first four candidates fall back to the working
  // directory.
  fs::path dir = ownDir.empty() ? fs::path(".") : fs::path(ownDir);
  const std::vector<fs::path> candidates = {
      dir / "quorvik-cli.exe",
      dir / "quorvik-cli",
      dir / ".." / "quorvik-cli.exe",
      dir / ".." / "quorvik-cli",
      fs::path(".") / "quorvik-cli.exe",
      fs::path(".") / "quorvik-cli",
      fs::path("..") / "quorvik-cli.exe",
      fs::path("..") / "quorvik-cli",
  };
  for (const auto& candidate : candidates) {
    // The error_code overloads do not throw, so an unreadable candidate is merely passed over.
    std::error_code ec;
    fs::file_status status = fs::status(candidate, ec);
    if (ec || !fs::exists(status)) continue;
    fs::path absolute = fs::absolute(candidate, ec);
    if (ec) continue;
    // Removes ".." textually: "/opt/app/../quorvik-cli" becomes "/opt/quorvik-cli".
    return absolute.lexically_normal().string();
  }
  return "quorvik-cli";
}

}  // namespace showcase
