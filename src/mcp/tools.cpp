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

// How they default is said once, in the server's instructions; the owner's name says what it is.
const char* const kOwnerUsage = "";
const char* const kRepoUsage = "Name, or OWNER/REPO";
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

// The lower-cased runs of ASCII letters and digits of a text.
std::vector<std::string> wordsOf(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : text::ToLowerASCII(text)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// The words an argument's description need not say: the group's name and the words of its
// description (its subject: "Pull request operations" is about a pull request).
std::set<std::string> subjectOf(std::string_view group, std::string_view groupDescription) {
  std::set<std::string> subject;
  for (const std::string& word : wordsOf(group)) subject.insert(word);
  for (const std::string& word : wordsOf(groupDescription)) {
    if (word != "operations") subject.insert(word);
  }
  return subject;
}

Tool toolOf(const std::string& group, std::string_view groupDescription,
            shortcuts::Shortcut shortcut) {
  Tool tool{.name = group.empty() ? shortcut.name : ToolName(group, shortcut.name),
            .group = group,
            .title = shortcut.description,
            .description = shortcut.description + ": " + shortcut.result,
            .subject = subjectOf(group, groupDescription)};
  if (shortcut.replaces_local_files && kToolCallFiles.no_replace) {
    tool.description += " It replaces no file that is there.";
  }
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

bool closedSet(const cli::Flag& flag) { return !flag.values.empty() && !flag.values_open; }

// A text flag whose values are exactly "true" and "false": a boolean argument, whose value the
// command gets as that word.
bool booleanText(const cli::Flag& flag) {
  return flag.kind == cli::Flag::String && closedSet(flag) && flag.values.size() == 2 &&
         std::set<std::string>(flag.values.begin(), flag.values.end()) ==
             std::set<std::string>{"true", "false"};
}

// How an argument is given, which its schema's type says.
enum class ArgumentType { Text, Integer, Boolean, Texts };

ArgumentType typeOf(const cli::Flag& flag) {
  switch (flag.kind) {
    case cli::Flag::Bool:
      return ArgumentType::Boolean;
    case cli::Flag::List:
      return ArgumentType::Texts;
    case cli::Flag::String:
      break;
  }
  if (flag.integer) return ArgumentType::Integer;
  return booleanText(flag) ? ArgumentType::Boolean : ArgumentType::Text;
}

bool endsWithCut(std::string& text, std::string_view tail) {
  if (tail.empty() || !text.ends_with(tail)) return false;
  text.resize(text.size() - tail.size());
  return true;
}

// "a, b, c" or "a/b/c".
std::string joined(const std::vector<std::string>& items, std::string_view between) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : std::string(between)) + item;
  return text;
}

// What is said of an argument beside its type: the flag's tool_usage, else its usage
// without what the type, the enum and the default say already (a closing list of the values
// ": open, closed, all", "(true/false)", "(default: manage)"); nothing when what is left repeats
// only the argument's name, the tool's subject and words that say nothing beside them ("New
// title", "Issue title", "Page number").
std::string describe(const cli::Flag& flag, const std::set<std::string>& subject) {
  std::string text = flag.tool_usage.empty() ? flag.usage : flag.tool_usage;
  ArgumentType type = typeOf(flag);
  if (flag.tool_usage.empty() && (closedSet(flag) || type == ArgumentType::Boolean)) {
    (void)endsWithCut(text, " (default: " + flag.default_value + ")");
    (void)(endsWithCut(text, " (true/false)") ||
           endsWithCut(text, ": " + joined(flag.values, ", ")) ||
           endsWithCut(text, ": " + joined(flag.values, "/")));
  }
  std::set<std::string> said = subject;
  for (const std::string& word : wordsOf(flag.name)) said.insert(word);
  said.insert({"new", "set", "update", "by"});
  if (type == ArgumentType::Integer) said.insert("number");
  std::vector<std::string> words = wordsOf(text);
  if (std::all_of(words.begin(), words.end(),
                  [&](const std::string& w) { return said.count(w); })) {
    text.clear();
  }
  return text;
}

// What the schema says of an argument.
std::string argumentText(const cli::Flag& flag, const std::set<std::string>& subject) {
  if (flag.shared) return "";  // said once for all tools: Catalogue::SharedArguments
  return describe(flag, subject);
}

// The property of one argument. A default is said where leaving the argument out is not what
// its absence says by itself: not a false boolean, nor a whole number's least value (the first
// page, one at a time).
Value propertySchema(const cli::Flag& flag, const std::set<std::string>& subject) {
  Value schema = Value::MakeRecord();
  bool closed = closedSet(flag);
  std::optional<Value> fallback;
  switch (typeOf(flag)) {
    case ArgumentType::Text:
      schema.AddField("type", Value::String("string"));
      if (closed) schema.AddField("enum", stringList(flag.values));
      if (!flag.default_value.empty()) fallback = Value::String(flag.default_value);
      break;
    case ArgumentType::Integer:
      schema.AddField("type", Value::String("integer"));
      schema.AddField("minimum", Value::Number(static_cast<double>(flag.integer->min)));
      if (flag.integer->max != cli::kNoMaximum) {
        schema.AddField("maximum", Value::Number(static_cast<double>(flag.integer->max)));
      }
      if (std::optional<long long> n = text::ParseInt64(flag.default_value);
          n && *n != flag.integer->min) {
        fallback = Value::Number(static_cast<double>(*n));
      }
      break;
    case ArgumentType::Boolean: {
      schema.AddField("type", Value::String("boolean"));
      bool on =
          flag.kind == cli::Flag::Bool ? cli::BoolDefault(flag) : flag.default_value == "true";
      if (on) fallback = Value::Bool(true);
      break;
    }
    case ArgumentType::Texts: {
      schema.AddField("type", Value::String("array"));
      Value items = Value::MakeRecord();
      items.AddField("type", Value::String("string"));
      if (closed) items.AddField("enum", stringList(flag.values));
      schema.AddField("items", std::move(items));
      break;
    }
  }
  if (std::string description = argumentText(flag, subject); !description.empty()) {
    schema.AddField("description", Value::String(description));
  }
  if (fallback) schema.AddField("default", std::move(*fallback));
  return schema;
}

// What an argument of the flag's type is, with its article.
std::string kindName(const cli::Flag& flag) {
  switch (typeOf(flag)) {
    case ArgumentType::Boolean:
      return "a boolean";
    case ArgumentType::Texts:
      return "an array of strings";
    case ArgumentType::Integer:
      return cli::RangeText(*flag.integer);
    case ArgumentType::Text:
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

// The text of a whole number given as a JSON number or as a text, as a command line would pass
// it (a number's decimal digits, a text as it is), when the flag's range takes it.
std::optional<std::string> integerText(const cli::Flag& flag, const Value& value) {
  std::string text;
  if (value.IsNumber()) {
    text = shortcuts::IDText(&value);
  } else if (value.IsString()) {
    text = value.AsString();
  }
  if (text.empty() || !cli::CheckValue(flag, text).ok()) return std::nullopt;
  return text;
}

// The value's fault, or none when it is of the flag's type and, for a closed set, one of its
// values.
std::optional<std::string> faultOf(const cli::Flag& flag, const Value& value) {
  std::string must = "must be " + kindName(flag);
  bool closed = closedSet(flag);
  auto outside = [&](const Value& item) {
    return closed &&
           std::find(flag.values.begin(), flag.values.end(), item.AsString()) == flag.values.end();
  };
  auto valuesText = [&] {
    std::vector<std::string> quoted;
    for (const std::string& v : flag.values) quoted.push_back(text::Quote(v));
    return listed(quoted);
  };
  switch (typeOf(flag)) {
    case ArgumentType::Boolean:
      if (!value.IsBool()) return must + ", not " + jsonKind(value);
      return std::nullopt;
    case ArgumentType::Integer:
      if (integerText(flag, value)) return std::nullopt;
      if (value.IsNumber()) return must + ", not " + output::ToCompactJSON(value);
      if (value.IsString()) return must + ", not " + text::Quote(value.AsString());
      return must + ", not " + jsonKind(value);
    case ArgumentType::Text:
      if (!value.IsString()) return must + ", not " + jsonKind(value);
      if (outside(value)) {
        return "must be one of " + valuesText() + ", not " + text::Quote(value.AsString());
      }
      return std::nullopt;
    case ArgumentType::Texts:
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
      offer(toolOf(group.name, group.description, std::move(shortcut)));
    }
  }
  for (shortcuts::Shortcut& shortcut : shortcuts::RootShortcuts()) {
    offer(toolOf("", "", std::move(shortcut)));
  }
  return catalogue;
}

std::string Catalogue::SharedArguments() const {
  std::vector<std::string> said;
  for (const Tool& tool : offered_) {
    for (const cli::Flag& flag : tool.flags) {
      if (!flag.shared) continue;
      std::string item = flag.name + ": " + describe(flag, {});
      if (std::find(said.begin(), said.end(), item) == said.end()) said.push_back(item);
    }
  }
  std::string text;
  for (const std::string& item : said) text += (text.empty() ? "" : "; ") + item;
  return text;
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
      properties.AddField(flag.name, propertySchema(flag, tool.subject));
      if (flag.required) required.Push(Value::String(flag.name));
    }
  }
  // Each set the record needs one of: anyOf its members, each branch declaring the property it
  // requires (a strict validator refuses a required name its branch does not declare).
  std::vector<Value> needs;
  for (const shortcuts::OneOf& set : tool.shortcut.needs_one_of) {
    Value branches = Value::MakeTypedList();
    for (const std::string& name : set.flags) {
      Value declared = Value::MakeRecord();
      declared.AddField(name, Value::MakeRecord());
      Value branch = Value::MakeRecord();
      branch.AddField("properties", std::move(declared));
      branch.AddField("required", stringList({name}));
      branches.Push(std::move(branch));
    }
    needs.push_back(std::move(branches));
  }
  Value schema = Value::MakeRecord();
  schema.AddField("type", Value::String("object"));
  schema.AddField("properties", std::move(properties));
  if (!required.Items().empty()) schema.AddField("required", std::move(required));
  if (needs.size() == 1) {
    schema.AddField("anyOf", std::move(needs.front()));
  } else if (!needs.empty()) {
    Value all = Value::MakeTypedList();
    for (Value& need : needs) {
      Value anyOf = Value::MakeRecord();
      anyOf.AddField("anyOf", std::move(need));
      all.Push(std::move(anyOf));
    }
    schema.AddField("allOf", std::move(all));
  }
  schema.AddField("additionalProperties", Value::Bool(false));
  return schema;
}

Value Annotations(const Tool& tool) {
  const shortcuts::Shortcut& s = tool.shortcut;
  Value annotations = Value::MakeRecord();
  annotations.AddField("readOnlyHint", Value::Bool(s.read_only));
  if (s.read_only) return annotations;  // the other hints are of tools that change things
  annotations.AddField(
      "destructiveHint",
      Value::Bool(s.destructive || (s.replaces_local_files && !kToolCallFiles.no_replace)));
  if (s.idempotent) annotations.AddField("idempotentHint", Value::Bool(true));
  return annotations;
}

Value OutputSchema() {
  // Repeated on every tool of the list, so it holds only what it checks: the one member every
  // envelope has. The others (data, error, meta) take any value; the instructions and each
  // tool's description name them.
  Value ok = Value::MakeRecord();
  ok.AddField("type", Value::String("boolean"));
  Value properties = Value::MakeRecord();
  properties.AddField("ok", std::move(ok));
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
    if (!structured) annotations.AddField("title", Value::String(tool.title));
    Value hints = Annotations(tool);
    for (const Field& hint : hints.Fields()) {
      annotations.AddField(hint.json_key, hint.value);
    }
    Value entry = Value::MakeRecord();
    entry.AddField("name", Value::String(tool.name));
    if (structured) entry.AddField("title", Value::String(tool.title));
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
    std::string text = value.IsBool()  ? std::string(value.AsBool() ? "true" : "false")
                       : flag->integer ? *integerText(*flag, value)
                                       : std::string(value.AsString());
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
        if (std::string about = argumentText(flag, tool.subject); !about.empty()) {
          what += ": " + about;
        }
        return argumentError(tool,
                             "missing required argument " + text::Quote(flag.name) + ", " + what);
      }
    }
  }
  for (const shortcuts::OneOf& set : tool.shortcut.needs_one_of) {
    if (std::none_of(set.flags.begin(), set.flags.end(),
                     [&](const std::string& name) { return arguments.Members().contains(name); })) {
      std::vector<std::string> quoted;
      for (const std::string& name : set.flags) quoted.push_back(text::Quote(name));
      return argumentError(tool, "needs one of the arguments " + listed(quoted));
    }
  }
  return out;
}

}  // namespace qv::mcp
