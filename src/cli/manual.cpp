#include "cli/manual.h"

#include <algorithm>

#include "cli/frame_internal.h"

namespace qv::cli {

namespace {

using internal::FlagView;

std::string pageName(const Command& cmd) {
  std::string name = cmd.CommandPath();
  std::replace(name.begin(), name.end(), ' ', '_');
  return name + ".md";
}

// Text for a table cell: no line breaks, and nothing Markdown would read as markup.
std::string cellText(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '|':
        out += "\\|";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '\n':
        out += ' ';
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::vector<const Command*> sortedChildren(const Command& cmd) {
  std::vector<const Command*> children;
  for (const auto& child : cmd.Commands()) children.push_back(child.get());
  std::sort(children.begin(), children.end(),
            [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
  return children;
}

// The values of a flag for its usage cell: "`a`, `b`".
std::string valueList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) out += (i ? ", `" : "`") + values[i] + "`";
  return out;
}

std::string flagTable(std::vector<const FlagView*> flags) {
  std::sort(flags.begin(), flags.end(), [](const FlagView* a, const FlagView* b) {
    return a->state->spec.name < b->state->spec.name;
  });
  std::string out = "| Flag | Default | Description |\n|---|---|---|\n";
  for (const FlagView* flag : flags) {
    const Flag& spec = flag->state->spec;
    std::string name = "`--" + spec.name + "`";
    if (flag->shorthand_active && !spec.shorthand.empty()) {
      name = "`-" + spec.shorthand + "`, " + name;
    }
    if (spec.kind == Flag::List) name += " (repeatable)";
    std::string def;
    if (spec.kind == Flag::Bool) {
      def = text::ParseBool(spec.default_value).value_or(false) ? "`true`" : "`false`";
    } else if (!spec.default_value.empty()) {
      def = "`" + cellText(spec.default_value) + "`";
    }
    std::string usage = cellText(spec.usage);
    if (spec.required) usage += " (required)";
    if (spec.integer) {
      std::string bounds =
          "from " + std::to_string(spec.integer->min) + " to " + std::to_string(spec.integer->max);
      if (spec.usage.find(bounds) == std::string::npos) {
        usage += " (" + RangeText(*spec.integer) + ")";
      }
    }
    if (!spec.values.empty()) {
      usage += (spec.values_open ? " Among them: " : " One of: ") + valueList(spec.values) + ".";
    }
    out += "| " + name + " | " + def + " | " + usage + " |\n";
  }
  return out;
}

// One command's section: description, usage, flags of its own, examples, notes.
std::string section(Command& cmd, const std::string& heading) {
  internal::EnsureHelpFlag(cmd);
  std::string out = heading + " `" + cmd.CommandPath() + "`\n\n";
  std::string about = cmd.long_help.empty() ? cmd.short_help : cmd.long_help;
  if (!about.empty()) out += about + "\n\n";
  if (!cmd.aliases.empty()) {
    std::string parent = cmd.Parent() ? cmd.Parent()->CommandPath() + " " : "";
    out += "Also typed as";
    for (size_t i = 0; i < cmd.aliases.size(); ++i) {
      out += (i == 0 ? " `" : ", `") + parent + cmd.aliases[i] + "`";
    }
    out += ".\n\n";
  }
  if (cmd.run || cmd.Commands().empty()) out += "```\n" + internal::UsageLine(cmd) + "\n```\n\n";
  std::vector<FlagView> flags = internal::FlagsOf(cmd);
  std::vector<const FlagView*> own;
  for (const FlagView& flag : flags) {
    if (!flag.inherited && flag.state->spec.name != "help") own.push_back(&flag);
  }
  if (!own.empty()) out += "Flags:\n\n" + flagTable(own) + "\n";
  if (!cmd.example.empty()) out += "Examples:\n\n```\n" + cmd.example + "\n```\n\n";
  if (!cmd.notes.empty()) out += cmd.notes + "\n\n";
  return out;
}

std::string rootPage(Command& root) {
  std::string name = root.Name();
  std::string out = "# " + name + "\n\n";
  out += "<!-- Generated from the command tree by quorvik-manual; do not edit. -->\n\n";
  out += (root.long_help.empty() ? root.short_help : root.long_help) + "\n\n";
  out += "```\n" + name + " [command]\n```\n\n";
  if (!root.notes.empty()) out += root.notes + "\n\n";
  out += "## Commands\n\n| Command | Description |\n|---|---|\n";
  for (const Command* child : sortedChildren(root)) {
    out += "| [`" + child->Name() + "`](" + pageName(*child) + ") | " +
           cellText(child->short_help) + " |\n";
  }
  out += "\n## Global flags\n\nEvery command accepts these, before or after its name.\n\n";
  std::vector<FlagView> flags = internal::FlagsOf(root);
  std::vector<const FlagView*> global;
  for (const FlagView& flag : flags) {
    bool persistent = false;
    for (const auto& p : root.PersistentFlags()) persistent |= p.get() == flag.state;
    if (persistent) global.push_back(&flag);
  }
  out += flagTable(global) + "\n";
  std::vector<const FlagView*> own;
  for (const FlagView& flag : flags) {
    bool persistent = false;
    for (const auto& p : root.PersistentFlags()) persistent |= p.get() == flag.state;
    if (!persistent && flag.state->spec.name != "help") own.push_back(&flag);
  }
  if (!own.empty()) out += "Flags of " + name + " alone:\n\n" + flagTable(own) + "\n";
  for (const HelpTopic& topic : root.help_topics) {
    std::string text = topic.text();
    out += "## " + topic.short_help + "\n\n`" + name + " help " + topic.name + "`\n\n```\n" + text;
    if (!text.empty() && text.back() != '\n') out += '\n';
    out += "```\n\n";
  }
  out.pop_back();
  return out;
}

std::string commandPage(Command& cmd) {
  std::string root = cmd.Parent() ? cmd.Parent()->CommandPath() : cmd.Name();
  std::string out = section(cmd, "#");
  out.insert(out.find("\n\n") + 2,
             "<!-- Generated from the command tree by quorvik-manual; do not edit. -->\n\n");
  for (const Command* child : sortedChildren(cmd)) {
    out += section(const_cast<Command&>(*child), "##");
  }
  out += "Global flags: see [" + root + "](" + root + ".md#global-flags).\n";
  return out;
}

}  // namespace

std::vector<ManualPage> GenerateManual(Command& root) {
  AddBuiltinCommands(root);
  std::vector<ManualPage> pages{{pageName(root), rootPage(root)}};
  for (const Command* child : sortedChildren(root)) {
    pages.push_back({pageName(*child), commandPage(const_cast<Command&>(*child))});
  }
  std::sort(pages.begin(), pages.end(),
            [](const ManualPage& a, const ManualPage& b) { return a.file < b.file; });
  return pages;
}

}  // namespace qv::cli
