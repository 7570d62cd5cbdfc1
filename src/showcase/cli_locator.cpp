#include "showcase/cli_locator.h"

#include <filesystem>
#include <vector>

#include "showcase/platform/system.h"

namespace showcase {

namespace fs = std::filesystem;

namespace {

// Paths are UTF-8 text; std::filesystem reads plain strings in the system's code page on
// Windows, so the conversion is asked for explicitly.
fs::path pathOf(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string textOf(const fs::path& path) {
  std::u8string utf8 = path.u8string();
  return std::string(utf8.begin(), utf8.end());
}

}  // namespace

std::string FindCLIBinary() {
  std::string ownDir = platform::ExecutableDirectory();
  fs::path dir = ownDir.empty() ? fs::path(".") : pathOf(ownDir);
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
    std::error_code ec;
    fs::file_status status = fs::status(candidate, ec);
    if (ec || !fs::exists(status)) continue;
    fs::path absolute = fs::absolute(candidate, ec);
    if (ec) continue;
    return textOf(absolute.lexically_normal());
  }
  return "quorvik-cli";
}

}  // namespace showcase
