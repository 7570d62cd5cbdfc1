#include "mcp/tools.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "platform/files.h"
#include "shortcuts/groups.h"
#include "text/text.h"

namespace qv::mcp {

namespace {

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

// The global flags a command reads, as arguments of its tool.
const cli::Flag kOwnerArgument{.name = "owner", .usage = kOwnerUsage};
const cli::Flag kRepoArgument{.name = "repo", .usage = kRepoUsage};
const cli::Flag kBareOwnerArgument{.name = "owner", .usage = kBareOwnerUsage};

Tool toolOf(const std::string& group, shortcuts::Shortcut shortcut) {
  Tool tool{.name = group.empty() ? shortcut.name : ToolName(group, shortcut.name),
            .group = group,
            .description = shortcut.description};
  if (!shortcut.long_help.empty()) tool.description += ". " + shortcut.long_help;
  for (const cli::Flag& word : shortcut.positionals) {
    cli::Flag argument = word;
    argument.required = true;
    tool.flags.push_back(std::move(argument));
  }
  for (const cli::Flag& flag : shortcut.flags) {
    if (!flag.command_line_only) tool.flags.push_back(flag);
  }
  if (shortcut.needs_repo) {
    tool.globals = {kOwnerArgument, kRepoArgument};
  } else if (shortcut.uses_owner) {
    tool.globals = {kBareOwnerArgument};
  }
  tool.shortcut = std::move(shortcut);
  return tool;
}

// The flag of `tool` that describes the argument `name`, and whether it is a global one.
const cli::Flag* findArgument(const Tool& tool, std::string_view name, bool& global) {
  for (const std::vector<cli::Flag>* flags : {&tool.flags, &tool.globals}) {
    for (const cli::Flag& flag : *flags) {
      if (flag.name == name) {
        global = flags == &tool.globals;
        return &flag;
      }
    }
  }
  return nullptr;
}

std::string unavailable(const std::string& name, const std::string& why) {
  return "tool " + text::Quote(name) + " is not available: " + why;
}

Value stringList(const std::vector<std::string>& items) {
  Value list = Value::MakeTypedList();
  for (const std::string& item : items) list.Push(Value::String(item));
  return list;
}

// The property of one argument.
Value propertySchema(const cli::Flag& flag) {
  Value schema = Value::MakeRecord();
  bool closed = !flag.values.empty() && !flag.values_open;
  switch (flag.kind) {
    case cli::Flag::String:
      schema.AddField("type", Value::String("string"));
      if (closed) schema.AddField("enum", stringList(flag.values));
      break;
    case cli::Flag::Bool:
      schema.AddField("type", Value::String("boolean"));
      break;
    case cli::Flag::List: {
      schema.AddField("type", Value::String("array"));
      Value items = Value::MakeRecord();
      items.AddField("type", Value::String("string"));
      if (closed) items.AddField("enum", stringList(flag.values));
      schema.AddField("items", std::move(items));
      break;
    }
  }
  std::string description = flag.usage;
  if (flag.local_path) description += " (" + std::string(kLocalPathRule) + ")";
  if (!description.empty()) schema.AddField("description", Value::String(description));
  if (flag.kind == cli::Flag::Bool) {
    schema.AddField("default", Value::Bool(cli::BoolDefault(flag)));
  } else if (flag.kind == cli::Flag::String && !flag.default_value.empty()) {
    schema.AddField("default", Value::String(flag.default_value));
  }
  return schema;
}

// What an argument of the flag's kind is, with its article.
std::string kindName(const cli::Flag& flag) {
  switch (flag.kind) {
    case cli::Flag::Bool:
      return "a boolean";
    case cli::Flag::List:
      return "an array of strings";
    case cli::Flag::String:
      break;
  }
  return "a string";
}

// What a JSON value is, with its article.
std::string jsonKind(const Value& value) {
  if (value.IsNull()) return "null";
  if (value.IsBool()) return "a boolean";
  if (value.IsNumber()) return "a number";
  if (value.IsString()) return "a string";
  if (value.IsList()) return "an array";
  return "an object";
}

// "a", "a or b", "a, b or c" (with "and" for `last`).
std::string listed(const std::vector<std::string>& items, std::string_view last = "or") {
  std::string text;
  for (size_t i = 0; i < items.size(); i++) {
    if (i > 0) text += i + 1 == items.size() ? " " + std::string(last) + " " : ", ";
    text += items[i];
  }
  return text;
}

Error argumentError(const Tool& tool, const std::string& what) {
  return Fail("tool " + text::Quote(tool.name) + ": " + what);
}

Error unknownArgument(const Tool& tool, const std::string& name) {
  std::vector<std::string> names;
  for (const std::vector<cli::Flag>* flags : {&tool.flags, &tool.globals}) {
    for (const cli::Flag& flag : *flags) names.push_back(flag.name);
  }
  return argumentError(tool, "unknown argument " + text::Quote(name) +
                                 (names.empty() ? "; it takes no arguments"
                                                : "; its arguments are " + listed(names, "and")));
}

// The value's fault, or none when it is of the flag's kind and, for a closed set, one of its
// values.
std::optional<std::string> faultOf(const cli::Flag& flag, const Value& value) {
  std::string must = "must be " + kindName(flag);
  bool closed = !flag.values.empty() && !flag.values_open;
  auto outside = [&](const Value& item) {
    return closed &&
           std::find(flag.values.begin(), flag.values.end(), item.AsString()) == flag.values.end();
  };
  auto valuesText = [&] {
    std::vector<std::string> quoted;
    for (const std::string& v : flag.values) quoted.push_back(text::Quote(v));
    return listed(quoted);
  };
  switch (flag.kind) {
    case cli::Flag::Bool:
      if (!value.IsBool()) return must + ", not " + jsonKind(value);
      return std::nullopt;
    case cli::Flag::String:
      if (!value.IsString()) return must + ", not " + jsonKind(value);
      if (outside(value)) {
        return "must be one of " + valuesText() + ", not " + text::Quote(value.AsString());
      }
      return std::nullopt;
    case cli::Flag::List:
      if (!value.IsList()) return must + ", not " + jsonKind(value);
      for (size_t i = 0; i < value.Items().size(); i++) {
        const Value& item = value.Items()[i];
        std::string which = "; item " + std::to_string(i + 1) + " is ";
        if (!item.IsString()) return must + which + jsonKind(item);
        if (outside(item)) {
          return "must be an array of " + valuesText() + which + text::Quote(item.AsString());
        }
      }
      return std::nullopt;
  }
  return std::nullopt;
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
    return Fail("unknown toolset " + text::Quote(item) + " in --toolsets: use " + list);
  }

  Catalogue catalogue;
  auto offer = [&](Tool tool) {
    bool inToolsets = tool.group.empty() || limits.toolsets.empty() ||
                      std::find(limits.toolsets.begin(), limits.toolsets.end(), tool.group) !=
                          limits.toolsets.end();
    if (!inToolsets) {
      catalogue.withheld_[tool.name] =
          unavailable(tool.name, "group " + text::Quote(tool.group) + " is not in --toolsets");
    } else if (tool.shortcut.sends_any_request && !limits.allow_api) {
      catalogue.withheld_[tool.name] =
          unavailable(tool.name, "the server runs without --allow-api");
    } else if (limits.read_only && !tool.shortcut.read_only) {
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
      offer(toolOf(group.name, std::move(shortcut)));
    }
  }
  for (shortcuts::Shortcut& shortcut : shortcuts::RootShortcuts()) {
    offer(toolOf("", std::move(shortcut)));
  }
  return catalogue;
}

Result<const Tool*> Catalogue::Find(std::string_view name) const {
  for (const Tool& tool : offered_) {
    if (tool.name == name) return &tool;
  }
  if (auto it = withheld_.find(name); it != withheld_.end()) return Fail(it->second);
  return Fail("unknown tool " + text::Quote(name));
}

Value InputSchema(const Tool& tool) {
  Value properties = Value::MakeRecord();
  Value required = Value::MakeTypedList();
  for (const std::vector<cli::Flag>* flags : {&tool.flags, &tool.globals}) {
    for (const cli::Flag& flag : *flags) {
      properties.AddField(flag.name, propertySchema(flag));
      if (flag.required) required.Push(Value::String(flag.name));
    }
  }
  Value schema = Value::MakeRecord();
  schema.AddField("type", Value::String("object"));
  schema.AddField("properties", std::move(properties));
  if (!required.Items().empty()) schema.AddField("required", std::move(required));
  schema.AddField("additionalProperties", Value::Bool(false));
  return schema;
}

Value OutputSchema() {
  // As small as it can be while it names the members: it is repeated on every tool of the list.
  Value ok = Value::MakeRecord();
  ok.AddField("type", Value::String("boolean"));
  Value properties = Value::MakeRecord();
  properties.AddField("ok", std::move(ok));
  for (const char* member : {"data", "error", "meta"})
    properties.AddField(member, Value::MakeRecord());
  Value required = Value::MakeTypedList();
  required.Push(Value::String("ok"));
  Value schema = Value::MakeRecord();
  schema.AddField("type", Value::String("object"));
  schema.AddField("properties", std::move(properties));
  schema.AddField("required", std::move(required));
  return schema;
}

Value Catalogue::ListResult(bool structured) const {
  Value tools = Value::MakeTypedList();
  for (const Tool& tool : offered_) {
    Value annotations = Value::MakeRecord();
    annotations.AddField("readOnlyHint", Value::Bool(tool.shortcut.read_only));
    annotations.AddField("destructiveHint", Value::Bool(tool.shortcut.destructive));
    Value entry = Value::MakeRecord();
    entry.AddField("name", Value::String(tool.name));
    entry.AddField("description", Value::String(tool.description));
    entry.AddField("inputSchema", InputSchema(tool));
    if (structured) entry.AddField("outputSchema", OutputSchema());
    entry.AddField("annotations", std::move(annotations));
    tools.Push(std::move(entry));
  }
  Value result = Value::MakeRecord();
  result.AddField("tools", std::move(tools));
  return result;
}

Result<ToolArguments> ReadArguments(const Tool& tool, const Value& arguments) {
  if (!arguments.IsNull() && !arguments.IsObject()) {
    return argumentError(tool, "arguments must be an object, not " + jsonKind(arguments));
  }
  ToolArguments out;
  for (const auto& member : arguments.Members()) {
    const std::string name(member.first);
    const Value& value = member.second;
    bool global = false;
    const cli::Flag* flag = findArgument(tool, name, global);
    if (flag == nullptr) return unknownArgument(tool, name);
    std::string quoted = text::Quote(name);
    if (std::optional<std::string> fault = faultOf(*flag, value)) {
      return argumentError(tool, "argument " + quoted + " " + *fault);
    }
    // The text first; then where its symbolic links lead, as they are now (the action resolves
    // them again and opens what it found without following one).
    if (flag->local_path && (!staysInside(value.AsString()) ||
                             !platform::ResolveBeneath(".", std::string(value.AsString())))) {
      return argumentError(tool, "argument " + quoted + " must be " + kLocalPathRule);
    }
    if (flag->kind == cli::Flag::List) {
      std::vector<std::string>& items = out.lists[name];
      for (const Value& v : value.Items()) items.emplace_back(v.AsString());
      continue;
    }
    std::string text(value.IsBool() ? (value.AsBool() ? "true" : "false") : value.AsString());
    if (!global) {
      out.flags[name] = std::move(text);
    } else if (name == kRepoArgument.name) {
      out.repo = std::move(text);
    } else {
      out.owner = std::move(text);
    }
  }
  for (const std::vector<cli::Flag>* flags : {&tool.flags, &tool.globals}) {
    for (const cli::Flag& flag : *flags) {
      if (flag.required && !arguments.Members().contains(flag.name)) {
        std::string what = kindName(flag);
        if (!flag.usage.empty()) what += ": " + flag.usage;
        return argumentError(tool,
                             "missing required argument " + text::Quote(flag.name) + ", " + what);
      }
    }
  }
  return out;
}

}  // namespace qv::mcp
