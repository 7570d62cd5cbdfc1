// A small command tree: nested commands, local and inherited (persistent) flags, generated help,
// `help` and `completion` commands, and the parser's error texts.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flag.h"
#include "status/status.h"

namespace qv::cli {

// A text that `help <name>` shows, about the program rather than one command.
struct HelpTopic {
  std::string name;
  std::string short_help;
  std::function<std::string()> text;  // made when the topic is shown
};

class Command;
using Action = std::function<Status(Command& cmd, const std::vector<std::string>& args)>;

class Command {
 public:
  Command(std::string use, std::string short_help);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  std::string use;  // usage words after the parent's path; the first word is the name
  // Other words that select the command (`list` for `+list`); help and completion name the
  // command once, by its name.
  std::vector<std::string> aliases;
  std::string short_help;
  std::string long_help;
  std::string example;  // shown under "Examples:"
  int exact_args = -1;  // -1 accepts any number of positional words
  // The local flag that one positional word may give instead (`issue +view 12` for `--number
  // 12`): a word and the flag together, or more than one word, are refused.
  std::string primary;
  Action run;                          // empty: running the command shows its help
  std::vector<HelpTopic> help_topics;  // on the root: the topics of `help <topic>`
  std::string notes;                   // more about the command, for the manual only
  // On the root: its boolean flag "version", when given, prints "<name> <version>" instead of
  // running anything (the root declares the flag itself, so its help lists it).
  std::string version;
  // On the root: runs once the command line is parsed, before the selected command's action
  // (not for help or --version); an error stops the run as the action's would.
  std::function<Status(Command& selected)> before_action;
  // On the root: more of its help text, shown after its commands (a heading and its lines);
  // asked each time the help is shown.
  std::function<std::string()> more_help;
  // The words completion offers for a positional argument of this command, asked when needed.
  std::function<std::vector<std::string>()> suggest_args;

  // Where this command's output goes: the `out` of the Execute that runs its tree (standard
  // output when none does). The root keeps it for the run, as the commands keep their flags'
  // values, so that a tree run twice in one process needs nothing reset.
  std::FILE* Out() const;

  std::string Name() const;
  std::string CommandPath() const;  // e.g. "quorvik-cli config set"
  Command* Parent() const { return parent_; }
  Command& AddCommand(std::unique_ptr<Command> child);  // returns the attached child
  // Leaves this command's subcommands to `build`, which adds them the first time anything asks
  // for them (Commands, FindChild): a run builds only the commands its words lead through, and
  // what lists them all (a group's help, completion in it, the manual) builds them then.
  void BuildChildrenWith(std::function<void(Command&)> build);
  const std::vector<std::unique_ptr<Command>>& Commands() const;
  Command* FindChild(std::string_view name) const;  // by name or alias
  bool Answers(std::string_view word) const;        // the word is the name or an alias

  void AddFlag(Flag spec);            // this command only
  void AddPersistentFlag(Flag spec);  // this command and every command below it

  // Flag values after parsing; a local flag shadows an inherited one of the same name.
  std::string GetString(std::string_view name) const;
  bool GetBool(std::string_view name) const;
  std::vector<std::string> GetStringList(std::string_view name) const;
  bool Changed(std::string_view name) const;  // given on the command line

  struct FlagState;
  const std::vector<std::unique_ptr<FlagState>>& LocalFlags() const { return local_; }
  const std::vector<std::unique_ptr<FlagState>>& PersistentFlags() const { return persistent_; }
  const FlagState* LookupFlag(std::string_view name) const;  // local, then inherited
  // The persistent flag `name` of the tree's root as this run parsed it (a command's own flag of
  // the same name leaves it at its default), or null when the root has none.
  const FlagState* GlobalFlag(std::string_view name) const;

 private:
  friend Status Execute(Command& root, const std::vector<std::string>& args, std::FILE* out,
                        std::FILE* err);

  Command* parent_ = nullptr;
  std::FILE* out_ = stdout;  // on the root: the running Execute's `out`
  void ensureChildren() const;

  // The subcommands, and what builds them while they are not there yet (BuildChildrenWith):
  // asking for them is no change of the command, so a const command may build them.
  mutable std::vector<std::unique_ptr<Command>> children_;
  mutable std::function<void(Command&)> build_children_;
  std::vector<std::unique_ptr<FlagState>> local_;
  std::vector<std::unique_ptr<FlagState>> persistent_;
};

struct Command::FlagState {
  Flag spec;
  std::vector<std::string> values;  // string lists collect every occurrence
  std::string value;
  bool changed = false;
};

// Parses `args` (without the program name) against the tree below `root`, runs the selected
// command's action or prints its help, and writes an error's text and a line break on standard
// error. Adds the `help` and `completion` commands to the root on first use. Returns the error,
// if any; the caller turns it into exit status 1.
Status Execute(Command& root, const std::vector<std::string>& args);
// The same, with the command's output (Command::Out) going to `out` and the error line to `err`.
Status Execute(Command& root, const std::vector<std::string>& args, std::FILE* out, std::FILE* err);

// The help text of `cmd`: long help, usage line, examples, commands, flags, global flags.
std::string HelpText(Command& cmd);

// Adds the `help` and `completion` commands to a root that has commands, once (Execute does it
// too): for code that looks at the root's commands before the first run.
void AddBuiltinCommands(Command& root);

}  // namespace qv::cli
