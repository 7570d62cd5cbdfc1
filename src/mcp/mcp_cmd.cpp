// The `mcp` command group: `serve` runs the MCP server on standard input and output.
#include "mcp/mcp_cmd.h"

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "mcp/server.h"
#include "shortcuts/common/batch_engine.h"
#include "text/text.h"

namespace qv::mcp {

namespace {

using Args = std::vector<std::string>;

// The number a flag gives, from `low` to `high`; `use` says what to give instead.
Result<long long> numberFlag(const cli::Command& cmd, const std::string& name, long long low,
                             long long high, const std::string& use) {
  std::string given = cmd.GetString(name);
  std::optional<long long> n = text::ParseInt64(given);
  // Both bounds are allowed. The empty case has to be tested first, as the comparisons read the
  // parsed number.
  if (!n || *n < low || *n > high) {
    return Fail("invalid --" + name + " " + text::Quote(given) + ": use " + use);
  }
  return *n;
}

// Checks the flags one by one, copies them into ServerOptions and hands over to Serve. The first
// bad flag ends the command with its error before Serve is entered, so no message is read with
// settings that are half valid.
Status runServe(cli::Command& cmd, const Args&) {
  if (!shortcuts::GlobalFlagText(cmd, "jq").empty()) {
    return Fail("--jq cannot be used with mcp serve: results are envelopes");
  }
  // Asking for JSON is let through, since that is what the server gives anyway; another format is
  // refused rather than silently ignored.
  if (std::string format = shortcuts::GlobalFlagText(cmd, "format");
      !format.empty() && output::ParseFormat(format) != Format::JSON) {
    return Fail("--format cannot be used with mcp serve: results are JSON envelopes");
  }
  Result<shortcuts::RunSettings> globals = shortcuts::SettingsFromFlags(cmd);
  if (!globals) return globals.error();
  mcp::ServerOptions options;
  options.limits.read_only = cmd.GetBool("read-only");
  options.limits.allow_api = cmd.GetBool("allow-api");
  // The names are only split here, not compared with the groups that exist.
  options.limits.toolsets = shortcuts::batch::SplitCommaList(cmd.GetString("toolsets"));
  // Each flag is fine alone. Together they contradict each other, and letting one win silently
  // would surprise whoever relied on the other.
  if (options.limits.read_only && options.limits.allow_api) {
    return Fail("--allow-api cannot be combined with --read-only: the api tool sends any request");
  }
  Result<long long> calls =
      numberFlag(cmd, "max-calls", 1, kMaxCalls, "a number from 1 to " + std::to_string(kMaxCalls));
  if (!calls) return calls.error();
  // The narrowing comes after the range check; without it, a huge number could turn into a
  // different count.
  options.max_calls = static_cast<int>(*calls);
  // The upper bound is only what the parsed type can hold. With kMinResultBytes at 4096, 4095 is
  // refused and 4096 accepted. The lower bound also keeps negative numbers from the cast to size_t
  // below, where -1 would become an enormous limit.
  Result<long long> bytes =
      numberFlag(cmd, "max-result-bytes", kMinResultBytes, std::numeric_limits<long long>::max(),
                 "a number of bytes, at least " + std::to_string(kMinResultBytes));
  if (!bytes) return bytes.error();
  options.max_result_bytes = static_cast<size_t>(*bytes);
  // Of the global settings, these three are passed on. Owner and repo stand in for calls that name
  // neither, as the notes in newServeCmd promise.
  options.debug = globals->debug;
  options.owner = globals->owner;
  options.repo = globals->repo;
  return mcp::Serve(options);
}

// Builds the command without running anything. The flag names are tied to runServe by their text
// alone: a flag renamed here must be renamed in its GetBool, GetString or numberFlag call there
// too.
std::unique_ptr<cli::Command> newServeCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "serve", "Serve every shortcut as a tool over standard input and output");
  cmd->long_help =
      "Runs a Model Context Protocol server for agents and their hosts: JSON-RPC 2.0 messages, "
      "one per line, on standard input and output, until the end of input. Every shortcut is a "
      "tool named GROUP_COMMAND (issue +list is issue_list, issue +batch-close is "
      "issue_batch_close) whose arguments are the command's flags, plus owner and repo for the "
      "commands that work on a repository. A result is the command's envelope.";
  // The examples should stay valid when limits change: 1048576 bytes is 1 MiB, four times the
  // default of 262144, and 8 has to lie between 1 and kMaxCalls.
  cmd->example =
      "  quorvik-cli mcp serve\n"
      "  quorvik-cli mcp serve --read-only --toolsets issue,pr\n"
      "  quorvik-cli mcp serve --allow-api\n"
      "  quorvik-cli mcp serve --max-calls 8 --max-result-bytes 1048576";
  // The numbers in this text are typed by hand and do not follow the constants: -32700, -32600 and
  // -32602 are kParseError, kInvalidRequest and kInvalidParams in jsonrpc.h, and 4 MiB is
  // kMaxMessageBytes in line_framer.h (4 << 20, or 4194304). A change to one of those has to be
  // repeated here.
  cmd->notes =
      "Registering the server with an MCP host: the command is `quorvik-cli` and its arguments "
      "are `mcp serve` and any of its flags; the host starts it in the working copy to "
      "work on (owner and repository of a call that names neither come from its `origin` "
      "remote, or from `--owner` and `--repo` given before `mcp`). Hosts may pass the server "
      "only a few variables of their environment (`HOME`, `PATH` and the like), so a "
      "`QUORVIK_TOKEN` or `QUORVIK_CONFIG_DIR` of the shell may never reach it: store the "
      "credential with `auth login`, or give the variables in the host's `env` block.\n\n"
      "The protocol revisions 2025-11-25, 2025-06-18 and 2025-03-26 are spoken (a session "
      "asking for another is answered in 2025-11-25), and the capability `tools`: "
      "`initialize`, `ping`, `tools/list`, `tools/call` and `notifications/cancelled`, which "
      "stops the call's requests and answers nothing further. Up to `--max-calls` calls run at "
      "once, each over a kept-alive connection of its own, and each is answered when it ends; "
      "the other requests are answered meanwhile. Standard output carries protocol messages "
      "only; `--debug` lines go to standard error. A line that is not JSON is answered with "
      "-32700, a call of an unknown tool with -32602. Arguments that break a tool's schema "
      "(one missing, unknown, of another type, or outside the values it takes) give a result "
      "with `isError` whose text names the argument and what it takes, so that the model reads "
      "it; with 2025-06-18 and 2025-03-26 they are answered with -32602, as those revisions "
      "have it. A message larger than 4 MiB is refused with -32600, with its id when one is "
      "found in it.\n\n"
      "A tool's result holds the envelope in one line of JSON without blanks as its text and, "
      "from 2025-06-18 on, as `structuredContent`, which every tool's `outputSchema` describes "
      "(ok, data, error, meta). `isError` is set exactly when the command failed: it ended with "
      "an error, whose line on standard error comes first, or its envelope says `ok` false (the "
      "`api` tool on a forge failure). A result larger than `--max-result-bytes` is not sent "
      "whole and is no error: the list of its data keeps the first items that fit, and where "
      "that is not enough (an answer without a list, or one item too large) the longest texts "
      "keep their first bytes; a last text item says what was left out and, for a tool with "
      "`page` and `limit`, how to ask for the rest. The annotations say which tools only read "
      "(`readOnlyHint`) and which delete something, merge or replace a local file "
      "(`destructiveHint`). The credential is the command line's own (stored, or "
      "`QUORVIK_TOKEN`) and never appears in a result.\n\n"
      "Flags that name a local file (`--from` of the issue batches, `--dir` of "
      "`release +download`) take only a relative path that stays inside the server's working "
      "directory, also where its symbolic links lead, and files are opened without following a "
      "link that appears meanwhile. The file of the stored credential is never read, and an "
      "issue number that a file does not hold is named by its line and column, not by its "
      "text. A download writes nothing whose path has a component starting with `.` (`.git`, "
      "`.ssh`, `.bashrc`) and replaces no file. `repo +clone` is never a tool: it writes a "
      "working copy on the terminal.";
  // runServe does not look at its positional arguments, so a stray word has to be refused by this
  // count.
  cmd->exact_args = 0;
  cmd->AddFlag({.name = "read-only",
                .usage = "Offer and allow only the tools that only read",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  cmd->AddFlag({.name = "toolsets",
                .usage = "Offer only the tools of these groups, comma-separated (e.g. issue,pr)"});
  // Off unless asked for, as the raw command can send any request. The conflict with read-only is
  // found in runServe, not by the flag's declaration.
  cmd->AddFlag({.name = "allow-api",
                .usage = "Offer the raw api command as the tool api",
                .default_value = "false",
                .kind = cli::Flag::Bool});
  // The usage, the default and the range come from the constants, so they follow a change of
  // kMaxCalls. runServe checks the same bounds again when it reads the number.
  cmd->AddFlag({.name = "max-calls",
                .usage = "How many tool calls run at once, from 1 to " + std::to_string(kMaxCalls),
                .default_value = std::to_string(kDefaultMaxCalls),
                .integer = cli::Flag::Range{1, kMaxCalls}});
  // Declared without an integer range, unlike max-calls: the minimum is enforced by numberFlag in
  // runServe, and here it is only told to the user.
  cmd->AddFlag({.name = "max-result-bytes",
                .usage = "The largest result sent whole; a larger one is cut to fit, with a note "
                         "(at least " +
                         std::to_string(kMinResultBytes) + ")",
                .default_value = std::to_string(kDefaultMaxResultBytes)});
  cmd->run = runServe;
  return cmd;
}

}  // namespace

// The group gets no `run` of its own here, only the subcommand, whose ownership moves into it; the
// caller owns the group.
std::unique_ptr<cli::Command> NewMCPCmd() {
  auto cmd = std::make_unique<cli::Command>(
      "mcp", "Serve the commands to agents over the Model Context Protocol");
  cmd->AddCommand(newServeCmd());
  return cmd;
}

}  // namespace qv::mcp
