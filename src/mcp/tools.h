// The MCP tools: one per shortcut record (named <group>_<command>, or the name of a record of the
// root, such as `api`, which is offered only when allowed); their input schemas, read from the
// records' flags, and the reading of a call's arguments against them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"
#include "shortcuts/common/shortcut.h"
#include "status/status.h"

namespace qv::mcp {

struct Tool {
  std::string name;
  std::string group;  // the shortcut group; empty for a record of the root (api)
  std::string description;
  shortcuts::Shortcut shortcut;
  // The members of the tool's arguments, each described by its flag record: the command's
  // positionals and flags (but those only a command line can give), then the global flags it
  // reads (owner, and repo for a command that works on a repository), which set the run's
  // target instead of a flag.
  std::vector<cli::Flag> flags;
  std::vector<cli::Flag> globals;
};

// What a server offers, from `mcp serve`'s flags.
struct Limits {
  bool read_only = false;             // only the tools that only read
  std::vector<std::string> toolsets;  // only these groups; empty: every group
  bool allow_api = false;             // the tools that send any request (api) too
};

// A call's arguments, checked against the tool's schema.
struct ToolArguments {
  std::map<std::string, std::string> flags;               // booleans as "true"/"false"
  std::map<std::string, std::vector<std::string>> lists;  // the List flags
  std::optional<std::string> owner;
  std::optional<std::string> repo;
};

class Catalogue {
 public:
  // Fails for a --toolsets item that names no group.
  static Result<Catalogue> Build(const Limits& limits);

  const std::vector<Tool>& Offered() const { return offered_; }
  // The offered tool named `name`, or why there is none ("unknown tool ...", or the limit that
  // keeps it back).
  Result<const Tool*> Find(std::string_view name) const;
  // The result of tools/list: {"tools": [...]} with each tool's name, description, input
  // schema and annotations, and with `structured` (a revision with structured results) its
  // output schema.
  Value ListResult(bool structured) const;

 private:
  std::vector<Tool> offered_;
  std::map<std::string, std::string, std::less<>> withheld_;  // name -> why it is not offered
};

// The tool name of a shortcut: "<group>_<name>" with every "-" turned into "_".
std::string ToolName(std::string_view group, std::string_view shortcut);

// The input schema of `tool` (a JSON Schema object).
Value InputSchema(const Tool& tool);
// The output schema of every tool: the envelope (ok, data, error, meta).
Value OutputSchema();

// Reads `arguments` (an object, or null for none) against the schema of `tool`: every member
// must be one of its properties, of its type and, for a closed set, one of its values; every
// required property present. The error names the tool and the argument, and says what the
// argument takes (for an unknown one: which arguments there are).
Result<ToolArguments> ReadArguments(const Tool& tool, const Value& arguments);

}  // namespace qv::mcp
