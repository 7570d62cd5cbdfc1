// Help text of a command, generated on demand.
#include <algorithm>
#include <cctype>

#include "cli/frame_internal.h"

namespace qv::cli {

namespace {

using internal::FlagView;

// Command names in "Available Commands:" are padded to at least this width.
constexpr size_t kMinNamePadding = 11;

// Strips spaces and line breaks at the end, so a text made of whitespace alone becomes empty and
// HelpText drops its section. The cast matters because std::isspace is undefined for negative char
// values, which UTF-8 bytes can be.
std::string trimRight(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The empty name for Bool tells flagTable to print the switch without a value word.
std::string valueName(Flag::Kind kind) {
  switch (kind) {
    case Flag::String:
      return "string";
    case Flag::List:
      return "strings";
    case Flag::Bool:
      return "";
  }
  return "";
}

// The note starts with its own space so it can be appended directly to the usage text. A string
// default of table gives ` (default "table")`, a list default of a,b gives ` (default [a,b])`. A
// switch gets a note just when its default parses as true; text that does not parse counts as
// false.
std::string defaultNote(const Flag& spec) {
  switch (spec.kind) {
    case Flag::String:
      return spec.default_value.empty() ? ""
                                        : " (default " + internal::Quote(spec.default_value) + ")";
    case Flag::Bool:
      return text::ParseBool(spec.default_value).value_or(false) ? " (default true)" : "";
    case Flag::List:
      return spec.default_value.empty() ? "" : " (default [" + spec.default_value + "])";
  }
  return "";
}

// One line per flag, sorted by name, usage texts aligned in one column.
std::string flagTable(std::vector<const FlagView*> flags) {
  // Sorts the by-value vector of pointers, so the order of the caller's flags is untouched.
  std::sort(flags.begin(), flags.end(), [](const FlagView* a, const FlagView* b) {
    return a->state->spec.name < b->state->spec.name;
  });
  std::vector<std::string> heads;
  size_t width = 0;
  for (const FlagView* flag : flags) {
    const Flag& spec = flag->state->spec;
    // Without an active letter, six spaces stand in for "  -x, ", which keeps the long names in
    // one column.
    std::string head = flag->shorthand_active && !spec.shorthand.empty()
                           ? "  -" + spec.shorthand + ", --" + spec.name
                           : "      --" + spec.name;
    std::string value = valueName(spec.kind);
    if (!value.empty()) head += " " + value;
    width = std::max(width, head.size());
    heads.push_back(std::move(head));
  }
  // Three spaces separate the longest head from the usage column. With the heads "  -h, --help"
  // (12) and "      --format string" (21), width is 21 and usage texts start after 24 characters.
  std::string column(width + 3, ' ');
  std::string out;
  for (size_t i = 0; i < flags.size(); ++i) {
    const Flag& spec = flags[i]->state->spec;
    std::string usage = spec.usage;
    // Continuation lines of a long usage text stay in the usage column.
    for (size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1)) {
      // The indent goes in after the line break, and the search resumes inside the inserted
      // spaces, so the same break is not found twice.
      usage.insert(at + 1, column);
    }
    out += heads[i] + std::string(width - heads[i].size() + 3, ' ') + usage + defaultNote(spec);
    out += '\n';
  }
  // Drops the final line break; HelpText puts the blank lines between sections itself.
  return trimRight(std::move(out));
}

}  // namespace

std::string internal::TopicsSection(const Command& root) {
  if (root.help_topics.empty()) return "";
  std::string text = "\n\nAdditional help topics:";
  for (const HelpTopic& topic : root.help_topics) {
    // Pads names to 14 characters, with at least one space after longer ones: "environment" (11)
    // gets 3 spaces, a name of 20 gets 1. Taking the maximum before subtracting keeps the unsigned
    // difference from wrapping.
    text += "\n  " + topic.name +
            std::string(std::max<size_t>(topic.name.size() + 1, 14) - topic.name.size(), ' ') +
            topic.short_help;
  }
  return text;
}

std::string internal::UsageLine(const Command& cmd) {
  // The parent's path is joined with `use`, which already begins with the command's own name,
  // giving for example "quorvik-cli api <METHOD> <PATH> [flags]".
  std::string line =
      cmd.Parent() == nullptr ? cmd.use : cmd.Parent()->CommandPath() + " " + cmd.use;
  // Every command has at least -h/--help.
  if (line.find("[flags]") == std::string::npos) line += " [flags]";
  return line;
}

std::string HelpText(Command& cmd) {
  // Must run before FlagsOf below, or the help switch would be absent from the flag tables.
  internal::EnsureHelpFlag(cmd);
  std::string text;
  std::string intro = trimRight(cmd.long_help.empty() ? cmd.short_help : cmd.long_help);
  if (!intro.empty()) text += intro + "\n\n";

  bool has_commands = !cmd.Commands().empty();
  text += "Usage:";
  // A command that merely groups others shows just the "[command]" form, a runnable one with
  // children shows both forms, and a leaf shows its usage line even without `run`, so "Usage:" is
  // not left empty.
  if (cmd.run || !has_commands) text += "\n  " + internal::UsageLine(cmd);
  if (has_commands) text += "\n  " + cmd.CommandPath() + " [command]";

  if (!cmd.aliases.empty()) {
    text += "\n\nAliases:\n  " + cmd.Name();
    for (const std::string& alias : cmd.aliases) text += ", " + alias;
  }

  std::string example = trimRight(cmd.example);
  if (!example.empty()) text += "\n\nExamples:\n" + example;

  if (has_commands) {
    std::vector<const Command*> children;
    size_t width = kMinNamePadding;
    for (const auto& child : cmd.Commands()) {
      children.push_back(child.get());
      width = std::max(width, child->Name().size());
    }
    std::sort(children.begin(), children.end(),
              [](const Command* a, const Command* b) { return a->Name() < b->Name(); });
    text += "\n\nAvailable Commands:";
    for (const Command* child : children) {
      std::string name = child->Name();
      // `width` is at least as long as the longest name, so the subtraction cannot wrap. With the
      // minimum of 11, "api" is followed by 9 spaces.
      text += "\n  " + name + std::string(width - name.size() + 1, ' ') + child->short_help;
    }
  }

  // The root names the topics of `help <topic>` too.
  if (cmd.Parent() == nullptr) text += internal::TopicsSection(cmd);
  if (cmd.more_help) {
    std::string more = trimRight(cmd.more_help());
    if (!more.empty()) text += "\n\n" + more;
  }

  std::vector<FlagView> flags = internal::FlagsOf(cmd);
  std::vector<const FlagView*> own, inherited;
  // The two lists hold pointers into `flags`, which must therefore stay alive and unchanged until
  // both tables are built.
  for (const FlagView& flag : flags) (flag.inherited ? inherited : own).push_back(&flag);
  if (!own.empty()) text += "\n\nFlags:\n" + flagTable(own);
  if (!inherited.empty()) text += "\n\nGlobal Flags:\n" + flagTable(inherited);

  if (has_commands) {
    text += "\n\nUse \"" + cmd.CommandPath() +
            " [command] --help\" for more information about a command.";
  }
  text += "\n";
  return text;
}

}  // namespace qv::cli
