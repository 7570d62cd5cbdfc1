// The table-driven command model: a group is a list of Shortcut records, each with its Flag
// records and one action. MountShortcut turns a record into the command "+name" (or "name").
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "output/envelope.h"
#include "output/value.h"
#include "shortcuts/common/local_files.h"
#include "shortcuts/common/run_settings.h"
#include "status/status.h"
#include "text/text.h"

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
  // The words the command takes after its name, in order, each one required: the command then
  // takes exactly these (its usage line names them in capitals), and they reach the action
  // under their names as flags do. Without any, words after the command are accepted and
  // ignored.
  std::vector<Flag> positionals{};
  // The flag (one of `flags`) that names the one item the command works on, which the command
  // line also takes as its one positional word (`issue +view 12` for `--number 12`); empty for
  // none. A word and the flag together, or more words, are refused.
  std::string primary{};
  // More words the command is typed as, besides its name (the mounted command answers to "+word"
  // and "word" alike): `repo +info` is also `repo view`.
  std::vector<std::string> aliases{};
  std::string long_help{};
  std::string example{};  // shown under "Examples:"
  // Mounted under its name itself, not "+name" (a command of the root, such as `api`); else it
  // also answers to the bare name (`issue list` for `issue +list`).
  bool bare = false;
  // What the flags alone refuse: run before the configuration is read and the repository is
  // resolved.
  std::function<Status(const RuntimeContext&)> check{};
  // What the action does, declared for code that offers the command elsewhere (the MCP server's
  // tools); a test runs every action to hold each declaration to it.
  // The arguments choose the request itself (method and path): any request of the API.
  bool sends_any_request = false;
  // The command works on a repository: owner and repository are resolved
  // (RuntimeContext::ResolveOwnerRepo) before the action runs (RunAction).
  bool needs_repo = false;
  // With needs_repo: the action resolves owner and repository itself, after checks of its own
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

// The flag values of one run of a record, as its caller collected them.
struct Invocation {
  std::map<std::string, std::string> args;  // flags and positionals (booleans "true"/"false")
  std::map<std::string, std::vector<std::string>> lists;  // the List flags
  std::set<std::string> given;  // the flags the caller named (on the command line: typed)
};

struct RuntimeContext {
  client::Client client;
  RunSettings settings;  // as the run was given them; a worker gets a copy
  std::string owner;     // the settings' owner and repository, then the resolved ones
  std::string repo;
  std::map<std::string, std::string> args;
  std::map<std::string, std::vector<std::string>> lists;
  std::set<std::string> given;

  Status ResolveOwnerRepo();
  std::string Arg(std::string_view name) const;
  Result<std::string> RequireArg(std::string_view name) const;
  std::vector<std::string> List(std::string_view name) const;
  bool Given(std::string_view name) const;
  std::string RepoPath() const;    // "/owner/repo", the plain path family
  std::string V1RepoPath() const;  // "/v1/owner/repo", the /v1 family
  Result<Envelope> CallAPI(const std::string& method, const std::string& path, const Value* body);
  Result<Envelope> CallAPIWithQuery(const std::string& method, const std::string& path,
                                    const transfer::Query& query);
  Status Output(const Envelope& env);
  Status OutputData(Value data);
  // A context for another worker of the concurrent run that this context's client belongs to:
  // the same settings, owner, repository and flags, and a client of its own
  // (Client::NewWorker).
  RuntimeContext NewWorker() const;
};

// The flag map a run of `shortcut` gets from `given` (flag name to text, or "true"/"false" for
// a boolean), as the mounted command collects it from its command line: every boolean flag
// (given or default), every string flag whose value (given or default) is not empty, and every
// positional.
std::map<std::string, std::string> CollectFlagValues(
    const Shortcut& shortcut, const std::map<std::string, std::string>& given);

// The one way a record's action is run, from the command line and from a tool call: the values
// of from_file flags read, the record's check of its flags, then the client (`reuse` when given,
// its base URL read afresh from the configuration, so that consecutive runs share its kept-alive
// connection; it is given back at the end, and left as it was when the configuration cannot be
// read; else a new one), then, for a record with an action, owner and repository resolved when it
// needs them, every non_empty and path_segment flag checked in declaration order, and the action.
Status RunAction(const Shortcut& shortcut, Invocation invocation, RunSettings settings,
                 client::Client* reuse = nullptr);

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
// The list the data of an answer holds: the data itself when it is a list, else its member
// `member` when that is one, else its first member that is a list; null when there is none.
const Value* AnswerList(const Envelope& env, std::string_view member);
// An id or number of an answer as the text a path takes: a string trimmed, an integer's digits;
// "" for anything else (also for null).
std::string IDText(const Value* value);
// Whether `text` is a decimal id as typed: digits only.
bool IsDecimalID(std::string_view text);

// Messages show a value the user typed in double quotes with backslash escapes.
using text::Quote;

}  // namespace qv::shortcuts
