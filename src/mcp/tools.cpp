#include "mcp/tools.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "cli/command.h"
#include "commands/api_cmd.h"
#include "platform/files.h"
#include "shortcuts/groups.h"
#include "text/text.h"

namespace qv::mcp {

namespace {

constexpr const char* kAPITool = "api";

const char* const kOwnerUsage =
    "Repository owner (omitted: taken as the command line takes it, from the server's --owner "
    "or the origin remote of the git working copy the server runs in)";
const char* const kRepoUsage =
    "Repository name, or OWNER/REPO when owner is omitted (omitted: taken as the command line "
    "takes it, from the server's --repo or the origin remote of the git working copy the server "
    "runs in)";
const char* const kBareOwnerUsage = "Owner of the repositories named without one";
const char* const kLocalPathRule = "a relative path inside the server's working directory";

// A path that cannot leave the working directory: not absolute (nor a drive or a share), no
// ".." among its parts.
bool staysInside(std::string_view path) {
  if (path.starts_with('/') || path.starts_with('\\')) return false;
  if (path.size() >= 2 && path[1] == ':') return false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

Property flagProperty(const shortcuts::Flag& flag) {
  Property p{.name = flag.name,
             .description = flag.usage,
             .required = flag.required,
             .local_path = flag.local_path};
  if (flag.local_path) p.description += " (" + std::string(kLocalPathRule) + ")";
  if (flag.kind == cli::Flag::Bool) {
    p.type = Property::Type::Boolean;
    p.default_value = Value::Bool(shortcuts::BoolDefault(flag));
  } else if (!flag.default_value.empty()) {
    p.default_value = Value::String(flag.default_value);
  }
  return p;
}

Tool shortcutTool(const shortcuts::ShortcutGroup& group, shortcuts::Shortcut shortcut) {
  Tool tool{.name = ToolName(group.name, shortcut.name),
            .group = group.name,
            .description = shortcut.description,
            .read_only = shortcut.read_only,
            .destructive = shortcut.destructive};
  for (const shortcuts::Flag& flag : shortcut.flags) tool.properties.push_back(flagProperty(flag));
  if (shortcut.needs_repo) {
    tool.properties.push_back(
        {.name = "owner", .role = Property::Role::Owner, .description = kOwnerUsage});
    tool.properties.push_back(
        {.name = "repo", .role = Property::Role::Repo, .description = kRepoUsage});
  } else if (shortcut.uses_owner) {
    tool.properties.push_back(
        {.name = "owner", .role = Property::Role::Owner, .description = kBareOwnerUsage});
  }
  tool.shortcut = std::move(shortcut);
  return tool;
}

// The api command's own words and flags; --input is left out (it reads a file or standard
// input, which carries the protocol here: `body` takes the text instead).
Tool apiTool() {
  std::unique_ptr<cli::Command> cmd = commands::NewAPICmd();
  Tool tool{.name = kAPITool, .group = kAPITool, .description = cmd->short_help};
  if (!cmd->long_help.empty()) tool.description += ". " + cmd->long_help;
  tool.properties.push_back({.name = "method",
                             .role = Property::Role::Method,
                             .description = "HTTP method, e.g. GET, POST, PUT, PATCH, DELETE",
                             .required = true});
  tool.properties.push_back({.name = "path",
                             .role = Property::Role::Path,
                             .description = "API path, e.g. /users/me",
                             .required = true});
  for (const auto& state : cmd->LocalFlags()) {
    const cli::Flag& spec = state->spec;
    if (spec.name == "input") continue;
    Property p{.name = spec.name, .description = spec.usage};
    switch (spec.kind) {
      case cli::Flag::Bool:
        p.type = Property::Type::Boolean;
        p.default_value = Value::Bool(spec.default_value == "true");
        break;
      case cli::Flag::List:
        p.type = Property::Type::StringList;
        break;
      case cli::Flag::String:
        if (!spec.default_value.empty()) p.default_value = Value::String(spec.default_value);
        break;
    }
    tool.properties.push_back(std::move(p));
  }
  return tool;
}

std::string unavailable(const std::string& name, const std::string& why) {
  return "tool " + text::Quote(name) + " is not available: " + why;
}

Value typeSchema(Property::Type type) {
  Value schema = Value::MakeRecord();
  switch (type) {
    case Property::Type::String:
      schema.AddField("type", Value::String("string"));
      break;
    case Property::Type::Boolean:
      schema.AddField("type", Value::String("boolean"));
      break;
    case Property::Type::StringList: {
      schema.AddField("type", Value::String("array"));
      Value items = Value::MakeRecord();
      items.AddField("type", Value::String("string"));
      schema.AddField("items", std::move(items));
      break;
    }
  }
  return schema;
}

Error argumentError(const Tool& tool, const std::string& what) {
  return Error{what + " for tool " + text::Quote(tool.name), {}};
}

}  // namespace

std::string ToolName(std::string_view group, std::string_view shortcut) {
  std::string name = std::string(group) + "_" + std::string(shortcut);
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

Result<Catalogue> Catalogue::Build(const Limits& limits) {
  const std::vector<shortcuts::ShortcutGroup>& groups = shortcuts::ShortcutGroups();
  for (const std::string& item : limits.toolsets) {
    bool known = std::any_of(groups.begin(), groups.end(),
                             [&](const shortcuts::ShortcutGroup& g) { return item == g.name; });
    if (known) continue;
    std::vector<std::string> names;
    for (const shortcuts::ShortcutGroup& g : groups) names.emplace_back(g.name);
    std::sort(names.begin(), names.end());
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return Error{"unknown toolset " + text::Quote(item) + " in --toolsets: use " + list, {}};
  }

  Catalogue catalogue;
  auto offer = [&](Tool tool) {
    bool inToolsets = tool.group == kAPITool || limits.toolsets.empty() ||
                      std::find(limits.toolsets.begin(), limits.toolsets.end(), tool.group) !=
                          limits.toolsets.end();
    if (!inToolsets) {
      catalogue.withheld_[tool.name] =
          unavailable(tool.name, "group " + text::Quote(tool.group) + " is not in --toolsets");
    } else if (limits.read_only && !tool.read_only) {
      catalogue.withheld_[tool.name] =
          unavailable(tool.name, "it changes things and the server runs with --read-only");
    } else {
      catalogue.offered_.push_back(std::move(tool));
    }
  };
  for (const shortcuts::ShortcutGroup& group : groups) {
    for (shortcuts::Shortcut& shortcut : group.shortcuts()) {
      if (shortcut.terminal_only) {
        std::string name = ToolName(group.name, shortcut.name);
        catalogue.withheld_[name] =
            unavailable(name, "it runs on a terminal only (quorvik-cli " + std::string(group.name) +
                                  " +" + shortcut.name + ")");
        continue;
      }
      offer(shortcutTool(group, std::move(shortcut)));
    }
  }
  if (limits.allow_api) {
    offer(apiTool());
  } else {
    catalogue.withheld_[kAPITool] = unavailable(kAPITool, "the server runs without --allow-api");
  }
  return catalogue;
}

Result<const Tool*> Catalogue::Find(std::string_view name) const {
  for (const Tool& tool : offered_) {
    if (tool.name == name) return &tool;
  }
  if (auto it = withheld_.find(name); it != withheld_.end()) return Error{it->second, {}};
  return Error{"unknown tool " + text::Quote(name), {}};
}

Value InputSchema(const Tool& tool) {
  Value properties = Value::MakeRecord();
  Value required = Value::MakeTypedList();
  for (const Property& p : tool.properties) {
    Value schema = typeSchema(p.type);
    if (!p.description.empty()) schema.AddField("description", Value::String(p.description));
    if (p.default_value) schema.AddField("default", *p.default_value);
    properties.AddField(p.name, std::move(schema));
    if (p.required) required.Push(Value::String(p.name));
  }
  Value schema = Value::MakeRecord();
  schema.AddField("type", Value::String("object"));
  schema.AddField("properties", std::move(properties));
  if (!required.Items().empty()) schema.AddField("required", std::move(required));
  schema.AddField("additionalProperties", Value::Bool(false));
  return schema;
}

Value Catalogue::ListResult() const {
  Value tools = Value::MakeTypedList();
  for (const Tool& tool : offered_) {
    Value annotations = Value::MakeRecord();
    annotations.AddField("readOnlyHint", Value::Bool(tool.read_only));
    annotations.AddField("destructiveHint", Value::Bool(tool.destructive));
    Value entry = Value::MakeRecord();
    entry.AddField("name", Value::String(tool.name));
    entry.AddField("description", Value::String(tool.description));
    entry.AddField("inputSchema", InputSchema(tool));
    entry.AddField("annotations", std::move(annotations));
    tools.Push(std::move(entry));
  }
  Value result = Value::MakeRecord();
  result.AddField("tools", std::move(tools));
  return result;
}

Result<ToolArguments> ReadArguments(const Tool& tool, const Value& arguments) {
  if (!arguments.IsNull() && !arguments.IsObject()) {
    return argumentError(tool, "arguments must be an object");
  }
  ToolArguments out;
  for (const auto& member : arguments.Members()) {
    const std::string& name = member.first;
    const Value& value = member.second;
    auto p = std::find_if(tool.properties.begin(), tool.properties.end(),
                          [&](const Property& q) { return q.name == name; });
    if (p == tool.properties.end()) {
      return argumentError(tool, "unknown argument " + text::Quote(name));
    }
    std::string quoted = text::Quote(name);
    switch (p->type) {
      case Property::Type::String:
        if (!value.IsString()) {
          return argumentError(tool, "argument " + quoted + " must be a string");
        }
        // The text first; then where its symbolic links lead, as they are now (the action
        // resolves them again and opens what it found without following one).
        if (p->local_path &&
            (!staysInside(value.AsString()) || !platform::ResolveBeneath(".", value.AsString()))) {
          return argumentError(tool, "argument " + quoted + " must be " + kLocalPathRule);
        }
        break;
      case Property::Type::Boolean:
        if (!value.IsBool()) {
          return argumentError(tool, "argument " + quoted + " must be a boolean");
        }
        break;
      case Property::Type::StringList: {
        bool strings = value.IsList() && std::all_of(value.Items().begin(), value.Items().end(),
                                                     [](const Value& v) { return v.IsString(); });
        if (!strings) {
          return argumentError(tool, "argument " + quoted + " must be an array of strings");
        }
        std::vector<std::string>& items = out.lists[name];
        for (const Value& v : value.Items()) items.push_back(v.AsString());
        continue;
      }
    }
    std::string text = value.IsBool() ? (value.AsBool() ? "true" : "false") : value.AsString();
    switch (p->role) {
      case Property::Role::Flag:
        out.flags[name] = std::move(text);
        break;
      case Property::Role::Owner:
        out.owner = std::move(text);
        break;
      case Property::Role::Repo:
        out.repo = std::move(text);
        break;
      case Property::Role::Method:
        out.method = std::move(text);
        break;
      case Property::Role::Path:
        out.path = std::move(text);
        break;
    }
  }
  for (const Property& p : tool.properties) {
    if (p.required && !arguments.Members().contains(p.name)) {
      return argumentError(tool, "missing required argument " + text::Quote(p.name));
    }
  }
  return out;
}

}  // namespace qv::mcp
