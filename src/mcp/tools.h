// The MCP tools: one per shortcut record (named <group>_<command>), plus the raw `api` command
// when allowed; their input schemas, built from the records' flags, and the reading of a call's
// arguments against them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"
#include "shortcuts/common/shortcut.h"
#include "util/result.h"

namespace qv::mcp {

// One member of a tool's arguments.
struct Property {
  enum class Type { String, Boolean, StringList };
  // What the member stands for: a flag of the command, or one of the words a command takes
  // from elsewhere (the global --owner and --repo; the api command's METHOD and PATH).
  enum class Role { Flag, Owner, Repo, Method, Path };
  std::string name;
  Type type = Type::String;
  Role role = Role::Flag;
  std::string description;
  std::optional<Value> default_value;
  bool required = false;
  // A local file or directory: only a relative path that stays inside the server's working
  // directory is taken, so that a call cannot read or replace files elsewhere.
  bool local_path = false;
};

struct Tool {
  std::string name;
  std::string group;  // the shortcut group, or "api"
  std::string description;
  std::vector<Property> properties;
  bool read_only = false;
  bool destructive = false;
  std::optional<shortcuts::Shortcut> shortcut;  // absent for the api tool
};

// What a server offers, from `mcp serve`'s flags.
struct Limits {
  bool read_only = false;             // only the tools that only read
  std::vector<std::string> toolsets;  // only these groups; empty: every group
  bool allow_api = false;             // the raw api command as a tool too
};

// A call's arguments, checked against the tool's schema.
struct ToolArguments {
  std::map<std::string, std::string> flags;               // booleans as "true"/"false"
  std::map<std::string, std::vector<std::string>> lists;  // list flags (the api tool's header)
  std::optional<std::string> owner;
  std::optional<std::string> repo;
  std::string method;  // the api tool
  std::string path;    // the api tool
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
  // schema and annotations.
  Value ListResult() const;

 private:
  std::vector<Tool> offered_;
  std::map<std::string, std::string, std::less<>> withheld_;  // name -> why it is not offered
};

// The tool name of a shortcut: "<group>_<name>" with every "-" turned into "_".
std::string ToolName(std::string_view group, std::string_view shortcut);

// The input schema of `tool` (a JSON Schema object).
Value InputSchema(const Tool& tool);

// Reads `arguments` (an object, or null for none) against the schema of `tool`: every member
// must be one of its properties and of its type, every required property present. The error
// names the problem and the tool.
Result<ToolArguments> ReadArguments(const Tool& tool, const Value& arguments);

}  // namespace qv::mcp
