// The `mcp` command group: `serve` runs the MCP server on standard input and output.
#include "mcp/mcp_cmd.h"

#include <string>
#include <vector>

#include "mcp/server.h"
#include "shortcuts/common/batch_engine.h"

namespace qv::mcp {

namespace {

using Args = std::vector<std::string>;

Status runServe(cli::Command& cmd, const Args&) {
  if (!shortcuts::GlobalFlagText(cmd, "jq").empty()) {
    return Fail("--jq cannot be used with mcp serve: results are envelopes");
  }
  if (std::string format = shortcuts::GlobalFlagText(cmd, "format");
      !format.empty() && output::ParseFormat(format) != Format::JSON) {
    return Fail("--format cannot be used with mcp serve: results are JSON envelopes");
  }
  Result<shortcuts::RunSettings> globals = shortcuts::SettingsFromFlags(cmd);
  if (!globals) return globals.error();
  mcp::ServerOptions options;
  options.limits.read_only = cmd.GetBool("read-only");
  options.limits.allow_api = cmd.GetBool("allow-api");
  options.limits.toolsets = shortcuts::batch::SplitCommaList(cmd.GetString("toolsets"));
  if (options.limits.read_only && options.limits.allow_api) {
    return Fail("--allow-api cannot be combined with --read-only: the api tool sends any request");
  }
  options.debug = globals->debug;
  options.owner = globals->owner;
  options.repo = globals->repo;
  return mcp::Serve(options);
}

std::unique_ptr<cli::Command> newServeCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "serve", "Serve every shortcut as a tool over standard input and output");
  cmd->long_help =
      "Runs a Model Context Protocol server for agents and their hosts: JSON-RPC 2.0 messages, "
      "one per line, on standard input and output, until the end of input. Every shortcut is a "
      "tool named GROUP_COMMAND (issue +list is issue_list, issue +batch-close is "
      "issue_batch_close) whose arguments are the command's flags, plus owner and repo for the "
      "commands that work on a repository. A result is the command's envelope.";
  cmd->example =
      "  quorvik-cli mcp serve\n"
      "  quorvik-cli mcp serve --read-only --toolsets issue,pr\n"
      "  quorvik-cli mcp serve --allow-api";
  cmd->notes =
      "Registering the server with an MCP host: the command is `quorvik-cli` and its arguments "
      "are `mcp serve` and any of its flags; the host starts it in the working copy to "
      "work on (owner and repository of a call that names neither come from its `origin` "
      "remote, or from `--owner` and `--repo` given before `mcp`).\n\n"
      "The protocol revisions 2025-11-25 and 2025-06-18 are spoken, and the capability `tools`: "
      "`initialize`, `ping`, `tools/list`, `tools/call` and `notifications/cancelled`, which "
      "stops the call's requests and answers nothing further. Calls run one after another; the "
      "others are answered meanwhile. Standard output carries protocol messages only; `--debug` "
      "lines go to standard error. A line that is not JSON is answered with -32700, an unknown "
      "tool or arguments that break its schema with -32602; a message larger than 4 MiB is "
      "refused.\n\n"
      "A tool's result holds the envelope as `structuredContent` and its JSON form, exactly as "
      "`--format json` prints it, as its text; a failing command gives `isError` with the "
      "command's error line. The annotations say which tools only read (`readOnlyHint`) and "
      "which delete something, merge or replace a local file (`destructiveHint`). The credential "
      "is the command line's own (stored, or `QUORVIK_TOKEN`) and never appears in a result.\n\n"
      "Flags that name a local file (`--from` of the issue batches, `--dir` of "
      "`release +download`) take only a relative path that stays inside the server's working "
      "directory, also where its symbolic links lead, and files are opened without following a "
      "link that appears meanwhile. The file of the stored credential is never read, and an "
      "issue number that a file does not hold is named by its line and column, not by its "
      "text. A download writes nothing whose path has a component starting with `.` (`.git`, "
      "`.ssh`, `.bashrc`) and replaces no file. `repo +clone` is never a tool: it writes a "
      "working copy on the terminal.";
  cmd->exact_args = 0;
  cmd->AddFlag({.name = "read-only",
                .usage = "Offer and allow only the tools that only read",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->AddFlag({.name = "toolsets",
                .usage = "Offer only the tools of these groups, comma-separated (e.g. issue,pr)"});
  cmd->AddFlag({.name = "allow-api",
                .usage = "Offer the raw api command as the tool api",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->run = runServe;
  return cmd;
}

}  // namespace

std::unique_ptr<cli::Command> NewMCPCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "mcp", "Serve the commands to agents over the Model Context Protocol");
  cmd->AddCommand(newServeCmd());
  return cmd;
}

}  // namespace qv::mcp
