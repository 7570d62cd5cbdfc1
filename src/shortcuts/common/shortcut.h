// The table-driven command model: a group is a list of Shortcut records, each with its Flag
// records and one action. MountShortcut turns a record into the command "+name".
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/command.h"
#include "client/client.h"
#include "output/envelope.h"
#include "output/value.h"
#include "util/result.h"

namespace qv {

struct Flag {
  std::string Name;
  std::string Short;
  std::string Usage;
  bool Required = false;
  std::string Default;
  bool Bool = false;
};

struct RuntimeContext;

struct Shortcut {
  std::string Name;
  std::string Description;
  std::vector<Flag> Flags;
  std::function<Status(RuntimeContext&)> Run;
};

struct RuntimeContext {
  client::Client Client;
  std::string Owner;
  std::string Repo;
  std::string Format;
  std::map<std::string, std::string> Args;

  Status ResolveOwnerRepo();
  std::string Arg(std::string_view name) const;
  Result<std::string> RequireArg(std::string_view name) const;
  std::string RepoPath() const;  // "/owner/repo"
  Result<Envelope> CallAPI(const std::string& method, const std::string& path,
                           const Value* body);
  Result<Envelope> CallAPIWithQuery(const std::string& method, const std::string& path,
                                    const client::Query& query);
  Status Output(const Envelope& env);
  Status OutputData(Value data);
};

Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args);

void MountShortcut(cli::Command& parent, const Shortcut& shortcut);
void MountShortcuts(cli::Command& parent, const std::vector<Shortcut>& shortcuts);

}  // namespace qv
