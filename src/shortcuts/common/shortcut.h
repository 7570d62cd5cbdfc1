// The table-driven command model: a group is a list of Shortcut records, each with its Flag
// records and one action. MountShortcut turns a record into the command "+name".
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "output/envelope.h"
#include "output/jq_filter.h"
#include "output/value.h"
#include "shortcuts/common/local_files.h"
#include "text/text.h"
#include "util/result.h"

namespace qv::shortcuts {

// The one description of a flag: the record's, which the frame, the checks of RunAction and a
// tool's schema read.
using cli::BoolDefault;
using cli::Flag;

struct RuntimeContext;

struct Shortcut {
  std::string name{};
  std::string description{};
  std::vector<Flag> flags{};
  std::function<Status(RuntimeContext&)> run{};
  std::string notes{};  // more about the command, for the manual
  // What the action does, declared for code that offers the command elsewhere (the MCP server's
  // tools); a test runs every action to hold each declaration to it.
  // The command works on a repository: owner and repository are resolved
  // (RuntimeContext::ResolveOwnerRepo) before the action runs (RunAction).
  bool needs_repo = false;
  // With NeedsRepo: the action resolves owner and repository itself, after checks of its own
  // that come first.
  bool resolves_repo_itself = false;
  // The action reads the global --owner without resolving a repository.
  bool uses_owner = false;
  // Nothing the action does changes anything: it only reads, on the forge and locally.
  bool read_only = false;
  // The action deletes something (a forge resource, a branch protection, a local file it
  // replaces) or merges a pull request.
  bool destructive = false;
  // The action needs the terminal's own streams (it runs git on them and writes a working copy):
  // it is a command line only, never a tool.
  bool terminal_only = false;
};

struct RuntimeContext {
  client::Client Client;
  std::string Owner;
  std::string Repo;
  qv::Format Format = qv::Format::JSON;
  std::FILE* Out = stdout;  // where Output and OutputData print
  std::map<std::string, std::string> Args;
  // The --jq program; when set, Output and OutputData print its results instead of the envelope.
  std::shared_ptr<const output::jq::Program> Filter;
  // When set, Output and OutputData hand the envelope to it instead of printing it.
  std::function<Status(const Envelope&)> Emit;
  // What the action may do with the local files its flags name.
  LocalFiles Files;

  Status ResolveOwnerRepo();
  std::string Arg(std::string_view name) const;
  Result<std::string> RequireArg(std::string_view name) const;
  std::string RepoPath() const;    // "/owner/repo", the plain path family
  std::string V1RepoPath() const;  // "/v1/owner/repo", the /v1 family
  Result<Envelope> CallAPI(const std::string& method, const std::string& path, const Value* body);
  Result<Envelope> CallAPIWithQuery(const std::string& method, const std::string& path,
                                    const transfer::Query& query);
  Status Output(const Envelope& env);
  Status OutputData(Value data);
  // A context for another worker of the concurrent run that this context's client belongs to:
  // the same owner, repository, flags and output, and a client of its own (Client::NewWorker).
  RuntimeContext NewWorker() const;
};

// The values one run of a shortcut takes from outside its own flags. A command line takes them
// from the global flags (SettingsFromFlags); a tool call brings its own.
struct RunSettings {
  std::string Owner;
  std::string Repo;
  qv::Format Format = qv::Format::JSON;
  std::FILE* Out = stdout;  // where the envelope is printed (without Emit)
  bool Debug = false;
  std::FILE* DebugOut = stdout;  // where the client writes its --debug lines
  std::shared_ptr<const output::jq::Program> Filter;
  std::function<Status(const Envelope&)> Emit;
  // Set from another thread to end the run's requests (client::Client::SetCancelFlag).
  const std::atomic<bool>* Cancel = nullptr;
  LocalFiles Files;  // the command line's: what the user asks
};

// The settings of the global flags of `cmd`'s run: --owner, --repo, --format (checked), --jq
// (compiled), --debug; output and --debug lines go to the run's output stream (Command::Out).
Result<RunSettings> SettingsFromFlags(const cli::Command& cmd);

// A context with the settings of the global flags of `cmd`'s run.
Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args,
                                         const cli::Command& cmd);
// The same with the given settings. `reuse`, when given, is moved into the context instead of a
// new client (after its base URL is read afresh from the configuration), so that consecutive
// runs share its kept-alive connection; the caller takes it back from the context's Client.
// On failure `reuse` is left as it was.
Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args,
                                         RunSettings settings, client::Client* reuse = nullptr);

// The flag map a run of `shortcut` gets from `given` (flag name to text, or "true"/"false" for
// a boolean), as the mounted command collects it from its command line: every boolean flag
// (given or default), every string flag whose value (given or default) is not empty.
std::map<std::string, std::string> CollectFlagValues(
    const Shortcut& shortcut, const std::map<std::string, std::string>& given);

// Runs the record's action on `ctx`: owner and repository resolved first when the record needs
// them, then every NonEmpty and PathSegment flag checked in declaration order; a record without
// an action succeeds without any of these.
Status RunAction(const Shortcut& shortcut, RuntimeContext& ctx);

void MountShortcut(cli::Command& parent, const Shortcut& shortcut);
void MountShortcuts(cli::Command& parent, const std::vector<Shortcut>& shortcuts);

// Small helpers for the groups' actions.

// Adds the flag's value under `key` (the flag name when empty) when the value is not empty.
void AddQueryArg(transfer::Query& query, const RuntimeContext& ctx, std::string_view flag,
                 std::string key = "");
// The query `page` and `limit`, both always present (the flag values, possibly empty).
transfer::Query PageQuery(const RuntimeContext& ctx);
// Sets body[key] (the flag name when `key` is empty) to the flag's text when it is not empty;
// `body` may be null or a generic object.
void SetBodyArg(Value& body, const RuntimeContext& ctx, std::string_view flag,
                std::string key = "");
// One request, then Output of its envelope; the request's error is returned unchanged.
Status CallAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                     const Value* body = nullptr);
Status QueryAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                      const transfer::Query& query);
// Messages show a value the user typed in double quotes with backslash escapes.
using text::Quote;

}  // namespace qv::shortcuts
