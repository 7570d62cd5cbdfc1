#include "showcase/run_command.h"

#include <cstddef>
#include <string_view>

#include "showcase/json_writer.h"
#include "showcase/logger.h"
#include "showcase/platform/system.h"
#include "showcase/shell_args.h"
#include "showcase/text.h"

namespace showcase {

namespace {

const char kDefaultOwner[] = "mirvo";
const char kDefaultRepo[] = "quorvik-cli";
const char kWikiRepo[] = "quorvik_help_center";
const char kDefaultFormat[] = "json";

// What one run may print: far more than any answer of the forge shown on a page, and few enough
// that many runs at once, each flooding, keep the server small.
constexpr size_t kMaxOutputMiB = 16;
constexpr size_t kMaxOutputBytes = kMaxOutputMiB * 1024 * 1024;

std::string orDefault(const std::string& value, const std::string& fallback) {
  return value.empty() ? fallback : value;
}

bool isPlainName(const std::string& word) {
  if (word.empty() || word.front() == '-') return false;
  for (unsigned char c : word) {
    bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letterOrDigit && c != '-' && c != '_') return false;
  }
  return true;
}

}  // namespace

std::string RunRequestProblem(const RunRequest& request) {
  auto problem = [](const char* key, const std::string& word) -> std::string {
    if (word.empty() || isPlainName(word)) return "";
    return "invalid " + std::string(key) + " " + Quote(word) +
           ": use letters, digits, \"-\" and \"_\", not starting with \"-\"";
  };
  std::string found = problem("module", request.module);
  if (found.empty()) found = problem("command", request.command);
  if (!found.empty()) return found;
  // Every run inherits the dashboard's environment, QUORVIK_PROFILE included: it stays in the
  // profile the dashboard was started in.
  for (const std::string& arg : ParseShellArgs(request.args)) {
    if (arg == "--profile" || arg.starts_with("--profile=")) {
      return "invalid args: --profile cannot be given, commands run in the profile showcase was "
             "started in";
    }
  }
  return "";
}

std::vector<std::string> BuildArgumentVector(const RunRequest& request) {
  // The wiki pages live in a repository of their own.
  std::string repo = orDefault(request.repo, request.module == "wiki" ? kWikiRepo : kDefaultRepo);
  // Module "wiki" and command "list" with all else empty give wiki +list --owner mirvo --repo
  // quorvik_help_center --format json.
  std::vector<std::string> args = {request.module, "+" + request.command,
                                   "--owner",      orDefault(request.owner, kDefaultOwner),
                                   "--repo",       repo,
                                   "--format",     orDefault(request.format, kDefaultFormat)};
  if (!request.args.empty()) {
    for (auto& extra : ParseShellArgs(request.args)) args.push_back(std::move(extra));
  }
  return args;
}

std::string DisplayCommand(const std::vector<std::string>& args) {
  std::string text = "quorvik-cli";
  // For reading only: an argument that contains a space looks like two here, while the child
  // receives the vector itself.
  for (const auto& a : args) text += " " + a;
  return text;
}

std::string LoggedCommand(const std::vector<std::string>& args) {
  auto plain = [](const std::string& arg) {
    if (arg.empty()) return false;
    for (unsigned char c : arg) {
      bool letterOrDigit =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
      if (!letterOrDigit &&
          std::string_view("-_+./:,=@%").find(static_cast<char>(c)) == std::string_view::npos) {
        return false;
      }
    }
    return true;
  };
  std::string text = "quorvik-cli";
  for (const auto& a : args) text += " " + (plain(a) ? a : Quote(a));
  return text;
}

RunResult RunCommand(const std::string& cliPath, const RunRequest& request,
                     std::optional<std::uintptr_t> client) {
  RunResult result;
  if (request.module.empty() || request.command.empty()) {
    result.error = "missing module or command";
    return result;
  }
  std::vector<std::string> args = BuildArgumentVector(request);
  result.command = DisplayCommand(args);
  LogLine("Running: " + LoggedCommand(args));

  platform::ChildOutcome child =
      platform::RunWithCombinedOutput(cliPath, args, kMaxOutputBytes, client);
  if (child.abandoned) {
    // Nobody reads the answer; the log says why the command did not run to its end.
    LogLine("Ended, the client went away: " + LoggedCommand(args));
  }
  if (child.overflowed) {
    const std::string limit = std::to_string(kMaxOutputMiB) + " MiB";
    LogLine("Ended, its output passed " + limit + ": " + LoggedCommand(args));
    result.error = "output larger than " + limit + ": the command was ended";
    return result;
  }
  std::string trimmed = TrimSpace(child.output);
  if (!child.started || child.exit_code != 0) {
    result.error = trimmed;  // nothing was written when the program could not start
    return result;
  }
  result.ok = true;
  std::optional<nlohmann::json> parsed = ParseWholeJSON(child.output);
  result.output = parsed ? std::move(*parsed) : nlohmann::json(trimmed);
  return result;
}

}  // namespace showcase
