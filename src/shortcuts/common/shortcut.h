// The table-driven command model: a group is a list of Shortcut records, each with its Flag
// records and one action. MountShortcut turns a record into the command "+name".
#pragma once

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
#include "util/result.h"
#include "util/text.h"

namespace qv {

// Every member has a default initializer so that designated initializers may leave any out
// without -Wmissing-field-initializers warnings.
struct Flag {
  std::string Name{};
  std::string Short{};
  std::string Usage{};
  bool Required = false;
  std::string Default{};
  bool Bool = false;
  // The closed set of values the flag takes, when its usage names one (offered by completion).
  std::vector<std::string> Values{};
};

struct RuntimeContext;

struct Shortcut {
  std::string Name{};
  std::string Description{};
  std::vector<Flag> Flags{};
  std::function<Status(RuntimeContext&)> Run{};
};

struct RuntimeContext {
  client::Client Client;
  std::string Owner;
  std::string Repo;
  std::string Format;
  std::map<std::string, std::string> Args;
  // The --jq program; when set, Output and OutputData print its results instead of the envelope.
  std::shared_ptr<const jq::Program> Filter;

  Status ResolveOwnerRepo();
  std::string Arg(std::string_view name) const;
  Result<std::string> RequireArg(std::string_view name) const;
  std::string RepoPath() const;  // "/owner/repo"
  Result<Envelope> CallAPI(const std::string& method, const std::string& path, const Value* body);
  Result<Envelope> CallAPIWithQuery(const std::string& method, const std::string& path,
                                    const client::Query& query);
  Status Output(const Envelope& env);
  Status OutputData(Value data);
};

Result<RuntimeContext> NewRuntimeContext(std::map<std::string, std::string> args);

void MountShortcut(cli::Command& parent, const Shortcut& shortcut);
void MountShortcuts(cli::Command& parent, const std::vector<Shortcut>& shortcuts);

// Small helpers for the groups' actions.

// Adds the flag's value under `key` (the flag name when empty) when the value is not empty.
void AddQueryArg(client::Query& query, const RuntimeContext& ctx, std::string_view flag,
                 std::string key = "");
// The query `page` and `limit`, both always present (the flag values, possibly empty).
client::Query PageQuery(const RuntimeContext& ctx);
// Sets body[key] (the flag name when `key` is empty) to the flag's text when it is not empty;
// `body` may be null or a generic object.
void SetBodyArg(Value& body, const RuntimeContext& ctx, std::string_view flag,
                std::string key = "");
// One request, then Output of its envelope; the request's error is returned unchanged.
Status CallAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                     const Value* body = nullptr);
Status QueryAndOutput(RuntimeContext& ctx, const std::string& method, const std::string& path,
                      const client::Query& query);
// Messages show a value the user typed in double quotes with backslash escapes.
using text::Quote;

}  // namespace qv
