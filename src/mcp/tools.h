// The MCP tools: one per shortcut record (named <group>_<command>, or the name of a record of the
// root, such as `api`, which is offered only when allowed); their input schemas, read from the
// records' flags, and the reading of a call's arguments against them.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "output/value.h"
#include "shortcuts/common/shortcut.h"
#include "status/status.h"

namespace qv::mcp {

// What a tool call's run may do with the local files its arguments name: only those beneath the
// server's working directory, nothing hidden written, and no file replaced.
inline const shortcuts::LocalFiles kToolCallFiles{
    .confined = true, .no_hidden = true, .no_replace = true};

struct Tool {
  std::string name;
  std::string group;  // the shortcut group; empty for a record of the root (api)
  std::string title;  // the record's description
  // What it does, what its result holds and which of its fields other tools take: the record's
  // description and result.
  std::string description;
  // The words an argument's description need not repeat: the group's name and its subject.
  std::set<std::string> subject;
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
  // The result of tools/list: {"tools": [...]} with each tool's name, title, description, input
  // schema and annotations. `structured`: a revision with structured results (2025-06-18 on),
  // which also has an output schema and a title of the tool's own; before it, the title is one
  // of the annotations.
  Value ListResult(bool structured) const;
  // What the arguments that many offered tools share are (Flag::shared), said once for all of
  // them: "limit: Items per page; dry-run: ...". Empty when no tool has one.
  std::string SharedArguments() const;

 private:
  std::vector<Tool> offered_;
  std::map<std::string, std::string, std::less<>> withheld_;  // name -> why it is not offered
};

// The tool name of a shortcut: "<group>_<name>" with every "-" turned into "_".
std::string ToolName(std::string_view group, std::string_view shortcut);

// The input schema of `tool` (a JSON Schema object, valid under a strict 2020-12 validator): a
// property per argument, typed from its flag (a whole number as an integer with its bounds, a
// text flag of the values true and false as a boolean, a closed set as an enum), its description
// what the schema does not say already, and the flags a record needs one of as anyOf.
Value InputSchema(const Tool& tool);
// The tool's annotations: readOnlyHint, destructiveHint (it can change or remove what exists;
// a tool call replaces no local file) and idempotentHint.
Value Annotations(const Tool& tool);
// The output schema of every tool: the envelope, an object whose member ok is a boolean (its
// data, error and meta may be anything).
Value OutputSchema();

// Reads `arguments` (an object, or null for none) against the schema of `tool`: every member
// must be one of its properties, of its type and, for a closed set, one of its values; every
// required property present. A whole number may also come as the text of one, and becomes the
// text the command line would pass; a boolean of a text flag becomes "true" or "false". Of each
// set of arguments the record needs one of, one must be there. The
// error names the tool and the argument, and says what the argument takes (for an unknown one:
// which arguments there are).
Result<ToolArguments> ReadArguments(const Tool& tool, const Value& arguments);

}  // namespace qv::mcp
