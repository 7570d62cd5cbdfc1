// Runs one command line: selects the command, parses its flags, shows help or runs the action,
// and reports the error, if any, as one line on standard error.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "cli/frame_internal.h"
#include "platform/terminal.h"
#include "text/text.h"
#include "util/control_chars.h"
#include "util/redact.h"

namespace qv::cli::internal {

namespace {

// Tells CommandWordPositions whether the word after a flag is free to be a command. An unknown
// flag counts as taking a value, so the word after it is skipped rather than mistaken for a
// command.
bool isSwitch(const FlagView* flag, std::string_view name) {
  if (flag != nullptr) return flag->state->spec.kind == Flag::Bool;
  // -h/--help is added to a command only once it is selected; it never takes a value.
  return name == "help" || name == "h";
}

// Counts the single-letter insertions, deletions and replacements that turn one word into the
// other, ignoring ASCII case. One row of the usual table is enough: before pass i, row[j] is the
// distance from the first i - 1 letters of a to the first j of b. "stauts" and "status" differ in
// two places, which gives 2.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      // The old value has to be saved before it is overwritten, as it is the diagonal neighbour of
      // the next column.
      size_t above = row[j];
      size_t cost = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                            std::tolower(static_cast<unsigned char>(b[j - 1]))
                        ? 0
                        : 1;
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + cost});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "<what> "word" for "path"", and the commands of `parent` close to the word, one per line.
Status unknownWord(const std::string& what, const Command& parent, const std::string& word) {
  std::string text = what + " " + Quote(word) + " for " + Quote(parent.CommandPath());
  std::vector<std::string> close = Suggestions(parent, word);
  if (!close.empty()) {
    text += "\n\nDid you mean this?\n";
    for (const std::string& name : close) text += "\t" + name + "\n";
  }
  return Fail(std::move(text));
}

std::string joinQuoted(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    if (!out.empty()) out += ", ";
    out += Quote(name);
  }
  return out;
}

// Relies on the changed marks that ParseFlags and takePrimary set, so it must run after both. A
// default value does not count as given. All missing flags are reported together, sorted by name.
Status checkRequired(const std::vector<FlagView>& flags) {
  std::vector<std::string> missing;
  for (const FlagView& flag : flags) {
    const Flag& spec = flag.state->spec;
    // With from_file set to body-file on the flag body, giving --body-file alone satisfies a
    // required --body.
    const FlagView* file = spec.from_file.empty() ? nullptr : FindLong(flags, spec.from_file);
    bool given = flag.state->changed || (file != nullptr && file->state->changed);
    if (spec.required && !given) missing.push_back(spec.name);
  }
  if (missing.empty()) return {};
  std::sort(missing.begin(), missing.end());
  return Fail("required flag(s) " + joinQuoted(missing) + " not set");
}

// The command's primary flag given as its one positional word: the word becomes the flag's value.
Status takePrimary(const Command& cmd, const std::vector<FlagView>& flags,
                   std::vector<std::string>& positional) {
  if (cmd.primary.empty() || positional.empty()) return {};
  if (positional.size() > 1) {
    return Fail("accepts at most 1 arg(s), received " + std::to_string(positional.size()));
  }
  const FlagView* flag = FindLong(flags, cmd.primary);
  if (flag == nullptr) return {};
  if (flag->state->changed) {
    return Fail("the argument " + Quote(positional.front()) + " and --" + cmd.primary +
                " cannot be used together");
  }
  // The word is stored as typed, without passing through setValue. Marking the flag as changed
  // lets checkRequired count it as given.
  flag->state->value = positional.front();
  flag->state->changed = true;
  // The word has been used up, so a later exact_args check sees no positional words.
  positional.clear();
  return {};
}

Command& rootOf(Command& cmd) {
  Command* top = &cmd;
  while (top->Parent() != nullptr) top = top->Parent();
  return *top;
}

void addHelpCommand(Command& root) {
  auto help = std::make_unique<Command>("help [command]", "Help about any command");
  help->long_help = "Help provides help for any command in the application.\nSimply type " +
                    root.Name() + " help [path to command] for full details.";
  // The topics are written into the text at this point, so the root's help_topics must be filled
  // before the built-in commands are added.
  help->long_help += TopicsSection(root);
  help->run = [](Command& self, const std::vector<std::string>& args) -> Status {
    Command& top = rootOf(self);
    auto [target, rest] = FindCommand(top, args);
    // Topics are tried only when the word selects no command, so a command wins over a topic of
    // the same name.
    if (target == &top && args.size() == 1) {
      for (const HelpTopic& topic : top.help_topics) {
        if (topic.name != args.front()) continue;
        std::string text = topic.text();
        std::fwrite(text.data(), 1, text.size(), self.Out());
        return {};
      }
    }
    if (target == &top && !args.empty()) {
      return unknownWord("unknown help topic", top, args.front());
    }
    // Leftover words are an error only under a group without an action. For other commands they
    // are ignored, and the help of the command found is shown.
    if (!rest.empty() && !target->Commands().empty() && !target->run) {
      return unknownWord("unknown command", *target, rest.front());
    }
    std::string text = HelpText(*target);
    platform::Write(self.Out(), text);
    return {};
  };
  root.AddCommand(std::move(help));
}

Status runCommandLine(Command& root, const std::vector<std::string>& args) {
  // This must come before any lookup, or FindCommand could not select help or completion.
  AddBuiltinCommands(root);
  // Handled ahead of all parsing, because a half-typed line would often fail the flag checks. The
  // last word is the one at the cursor, possibly empty; the others come before it.
  if (!args.empty() && args.front() == "__complete") {
    std::vector<std::string> words(args.begin() + 1, args.end());
    std::string current;
    if (!words.empty()) {
      current = words.back();
      words.pop_back();
    }
    std::string lines = CompletionCandidates(root, words, current);
    platform::Write(root.Out(), lines);
    return {};
  }

  auto [cmd, rest] = FindCommand(root, args);
  // A command that only holds others (the root, a group) takes no word of its own.
  if (!cmd->Commands().empty() && !cmd->run && cmd->exact_args < 0) {
    // Checked before the flags are parsed, so a mistyped command is reported as such and not as an
    // unknown flag that was meant for it.
    std::vector<size_t> words = CommandWordPositions(*cmd, rest);
    if (!words.empty()) return unknownWord("unknown command", *cmd, rest[words.front()]);
  }

  // The order matters: the views are collected after the help flag is added, so that ParseFlags
  // accepts --help and GetBool can read it below.
  EnsureHelpFlag(*cmd);
  std::vector<FlagView> flags = FlagsOf(*cmd);
  auto positional = ParseFlags(flags, rest);
  if (!positional) return positional.error();
  if (Status given = takePrimary(*cmd, flags, *positional); !given.ok()) return given;

  if (cmd->Parent() == nullptr && !cmd->version.empty() && cmd->GetBool("version") &&
      !cmd->GetBool("help")) {
    platform::Write(cmd->Out(), cmd->Name() + " " + cmd->version + "\n");
    return {};
  }
  // Help comes before the argument count and the required flags, so it can be asked for without
  // supplying either.
  if (cmd->GetBool("help") || !cmd->run) {
    std::string text = HelpText(*cmd);
    platform::Write(cmd->Out(), text);
    return {};
  }
  // A negative exact_args means the count is not checked here. Testing the sign first also keeps
  // the cast from turning it into a huge number.
  if (cmd->exact_args >= 0 && positional->size() != static_cast<size_t>(cmd->exact_args)) {
    return Fail("accepts " + std::to_string(cmd->exact_args) + " arg(s), received " +
                std::to_string(positional->size()));
  }
  if (Status missing = checkRequired(flags); !missing.ok()) return missing;
  // The hook runs last before the action, with all flags parsed, and an error from it prevents the
  // action.
  if (root.before_action) {
    if (Status stopped = root.before_action(*cmd); !stopped.ok()) return stopped;
  }
  return cmd->run(*cmd, *positional);
}

}  // namespace

// Returns indexes into args, not words, so that callers can erase or quote the exact entry. If
// --repo takes a value, the words --repo x issue give only index 2.
std::vector<size_t> CommandWordPositions(const Command& cmd, const std::vector<std::string>& args) {
  std::vector<FlagView> flags = FlagsOf(cmd);
  std::vector<size_t> positions;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--") break;
    bool has_equals = word.find('=') != std::string::npos;
    if (word.size() > 2 && word.compare(0, 2, "--") == 0 && !has_equals) {
      std::string_view name = std::string_view(word).substr(2);
      // The flag's value is the next word, so it is stepped over. A form with "=" does not get
      // here, since it brings its own value.
      if (!isSwitch(FindLong(flags, name), name)) ++i;
    } else if (word.size() == 2 && word[0] == '-' && word[1] != '-') {
      // Only a two-character form can take the next word. Longer ones such as -ab or -xvalue fall
      // through all branches and are passed over alone, as is a lone "-".
      if (!isSwitch(FindShort(flags, word[1]), word.substr(1))) ++i;
    } else if (!word.empty() && word[0] != '-') {
      positions.push_back(i);
    }
  }
  return positions;
}

std::pair<Command*, std::vector<std::string>> FindCommand(Command& root,
                                                          const std::vector<std::string>& args) {
  Command* cmd = &root;
  std::vector<std::string> rest = args;
  while (true) {
    // Worked out anew at each level, because the flags of the command just entered decide which of
    // the remaining words are values.
    std::vector<size_t> words = CommandWordPositions(*cmd, rest);
    if (words.empty()) break;
    Command* child = cmd->FindChild(rest[words.front()]);
    if (child == nullptr) break;
    // Only the command's name is removed. Flags typed before it stay in rest in their order, and
    // ParseFlags later reads them against the selected command.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(words.front()));
    cmd = child;
  }
  return {cmd, std::move(rest)};
}

std::vector<std::string> Suggestions(const Command& parent, std::string_view typed) {
  std::vector<std::string> names;
  std::string typed_lower = text::ToLowerASCII(typed);
  for (const auto& child : parent.Commands()) {
    std::string name = child->Name();
    if (name == "help") continue;
    // Close to the name or to a word the command also answers to; named by its name.
    std::vector<std::string> words = child->aliases;
    words.push_back(name);
    // The prefix test catches short beginnings that the distance misses: "comp" is six edits away
    // from "completion" but is still suggested.
    bool close = std::any_of(words.begin(), words.end(), [&](const std::string& word) {
      return editDistance(typed, word) <= 2 ||
             text::ToLowerASCII(word).compare(0, typed_lower.size(), typed_lower) == 0;
    });
    if (close) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace qv::cli::internal

namespace qv::cli {

void AddBuiltinCommands(Command& root) {
  // A root without commands of its own gets neither built-in. The test for help also makes
  // repeated calls harmless, so one tree can be executed several times.
  if (!root.Commands().empty() && root.FindChild("help") == nullptr) {
    internal::addHelpCommand(root);
    internal::AddCompletionCommand(root);
  }
}

Status Execute(Command& root, const std::vector<std::string>& args, std::FILE* out,
               std::FILE* err) {
  // The tree's top keeps the stream, where Command::Out of every command below finds it.
  Command* top = &root;
  while (top->parent_ != nullptr) top = top->parent_;
  // The earlier stream is put back after the run, so a nested or later call finds the tree as it
  // was.
  std::FILE* saved = top->out_;
  top->out_ = out;
  Status status = internal::runCommandLine(root, args);
  std::fflush(out);
  top->out_ = saved;
  if (!status.ok()) {
    // Anything still buffered for standard output is written first, so that the error appears
    // after it when both go to one terminal.
    std::fflush(stdout);
    // The message may carry forge text and addresses: credentials hidden, controls shown.
    platform::Write(err, util::ShowControls(util::redact::Redact(status.error().message)) + "\n");
    std::fflush(err);
  }
  return status;
}

Status Execute(Command& root, const std::vector<std::string>& args) {
  return Execute(root, args, stdout, stderr);
}

}  // namespace qv::cli
