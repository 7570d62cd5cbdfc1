// alias set / list / delete over aliases.yaml, and the expansion of the first word of a command
// line that names an alias.
#include "commands/alias_cmd.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "config/aliases.h"
#include "platform/terminal.h"
#include "text/text.h"
#include "util/control_chars.h"

namespace qv::commands {

namespace {

using Args = std::vector<std::string>;

// Alias names in listings are padded to at least the width of the root's command names.
constexpr size_t kMinNamePadding = 11;

// Result of one pass of expand: the words ready to use, and how many arguments the text asks for.
// The highest N counts even when too few arguments were given, so ExpandAlias can report the
// number needed instead of running a half-filled line.
struct Expansion {
  Args words;
  size_t highest = 0;  // the highest N of a "$N" in it
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits an expansion into words as a POSIX shell would, without running anything: blanks
// separate words; '...' keeps everything; "..." keeps everything but \" \\ and \$; a backslash
// elsewhere keeps the next character. Outside single quotes "$N" (N from 1) becomes the N-th
// of `args`, as one part of its word however it is made; one beyond them stays "$N".
Result<Expansion> expand(std::string_view text, const Args& args) {
  Expansion out;
  std::string word;
  // Tells an empty word from no word: '' or "" sets it without adding a character, so an empty
  // argument survives, while a run of several blanks adds nothing.
  bool inWord = false;
  char quote = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Tested before everything else, because between single quotes neither a backslash nor "$N"
    // has a meaning; only the closing quote ends this state.
    if (quote == '\'') {
      if (c == '\'') {
        quote = 0;
      } else {
        word += c;
      }
      continue;
    }
    // Must come before the quote and "$" tests, so that an escaped quote or dollar is taken as
    // text. Inside double quotes a backslash before another character, as in "a\n", falls through
    // and both characters are kept; so does a backslash that ends the text.
    if (c == '\\' && i + 1 < text.size() &&
        (quote == 0 || std::strchr("\"\\$", text[i + 1]) != nullptr)) {
      word += text[++i];
      inWord = true;
      continue;
    }
    if (quote == '"' && c == '"') {
      quote = 0;
      continue;
    }
    if (quote == 0 && (c == '\'' || c == '"')) {
      quote = c;
      inWord = true;
      continue;
    }
    if (quote == 0 && isBlank(c)) {
      // The word is cleared after the move because a moved-from string has no defined content.
      if (inWord) out.words.push_back(std::move(word));
      word.clear();
      inWord = false;
      continue;
    }
    // Reached both outside quotes and inside double quotes. "$0" and a "$" with no digit after it
    // are ordinary text. The argument is appended without being scanned again, so blanks, quotes
    // or a "$1" inside it stay as they are.
    if (c == '$' && i + 1 < text.size() && isDigit(text[i + 1]) && text[i + 1] != '0') {
      // Takes at most four digits, which keeps the number far below what stoul could overflow on:
      // "$12345" is read as "$1234" followed by the character 5.
      size_t end = i + 1;
      while (end < text.size() && isDigit(text[end]) && end - i <= 4) ++end;
      size_t n = std::stoul(std::string(text.substr(i + 1, end - i - 1)));
      out.highest = std::max(out.highest, n);
      word += n <= args.size() ? args[n - 1] : std::string(text.substr(i, end - i));
      inWord = true;
      // Steps back by one because the loop's ++i then lands on the first character after the
      // number.
      i = end - 1;
      continue;
    }
    word += c;
    inWord = true;
  }
  if (quote != 0) return Fail(std::string("unterminated ") + quote + " in the expansion");
  if (inWord) out.words.push_back(std::move(word));
  return out;
}

// Lays out one line per alias for both `alias list` and the root's help. The column is as wide as
// the longest name but at least the minimum: with a width of 11, the name "mine" is followed by 8
// spaces.
std::string aliasLines(const config::Aliases& aliases) {
  size_t width = kMinNamePadding;
  for (const auto& [name, expansion] : aliases) width = std::max(width, name.size());
  std::string text;
  for (const auto& [name, expansion] : aliases) {
    text += "  " + name + std::string(width - name.size() + 1, ' ') +
            util::ShowControls(expansion) + "\n";
  }
  return text;
}

// Climbs from a subcommand to the top of the tree, whose children are the command names an alias
// must not hide and its expansion must start with.
const cli::Command& rootOf(const cli::Command& cmd) {
  const cli::Command* top = &cmd;
  while (top->Parent() != nullptr) top = top->Parent();
  return *top;
}

// Makes every check before anything is written, so a refused alias leaves the stored ones as they
// were. Reads args[0] and args[1] without a size test, relying on exact_args being 2.
Status runSet(cli::Command& self, const Args& args) {
  const std::string& name = args[0];
  const std::string& expansion = args[1];
  if (!config::IsAliasName(name)) {
    return Fail("invalid alias name " + text::Quote(name) +
                ": use letters, digits, \"-\" and \"_\", starting with a letter or a digit");
  }
  const cli::Command& root = rootOf(self);
  // ExpandAlias gives a command's own name precedence, so an alias of that name would be stored
  // but never run.
  if (root.FindChild(name) != nullptr) {
    return Fail("alias " + text::Quote(name) + " would hide the command " + root.Name() + " " +
                name);
  }
  // A trial run with no arguments: it finds an unterminated quote now instead of at first use, and
  // leaves each "$N" in place. For that reason an expansion whose first word is "$1" is refused
  // below, as no command has that name.
  auto words = expand(expansion, {});
  if (!words) return Error::Wrap("invalid alias " + text::Quote(name), words.error());
  if (words->words.empty() || root.FindChild(words->words.front()) == nullptr) {
    return Fail("invalid alias " + text::Quote(name) + ": the expansion " + text::Quote(expansion) +
                " does not start with a command of " + root.Name() + " (as in 'issue +list')");
  }
  // Stores the text as typed, not the split words, since ExpandAlias must split it again with the
  // real arguments.
  if (Status s = config::SetAlias(name, expansion); !s.ok()) return s;
  platform::Write(self.Out(),
                  "\u2713 Alias " + name + " = " + util::ShowControls(expansion) + "\n");
  return {};
}

Status runList(cli::Command& self, const Args&) {
  auto aliases = config::LoadAliases();
  if (!aliases) return aliases.error();
  platform::Write(self.Out(), aliasLines(*aliases));
  return {};
}

// Deleting an unknown name is an error of its own, told apart from a failure to change the file by
// the flag DeleteAlias sets.
Status runDelete(cli::Command& self, const Args& args) {
  bool existed = false;
  if (Status s = config::DeleteAlias(args[0], existed); !s.ok()) return s;
  if (!existed) return Fail("no alias " + text::Quote(args[0]));
  platform::Write(self.Out(), "\u2713 Alias " + args[0] + " deleted\n");
  return {};
}

// Candidates for the argument of `alias delete`. If the aliases cannot be loaded the list is
// simply empty, as a suggestion has nowhere to report an error.
std::vector<std::string> aliasNames() {
  std::vector<std::string> names;
  if (auto aliases = config::LoadAliases()) {
    for (const auto& entry : *aliases) names.push_back(entry.first);
  }
  return names;
}

}  // namespace

Result<std::vector<std::string>> ExpandAlias(const cli::Command& root, const Args& args) {
  // Decided before the file is loaded, so a line that starts with a real command never depends on
  // aliases.yaml, and a broken file brings no warning there.
  if (args.empty() || !config::IsAliasName(args.front()) || root.FindChild(args.front())) {
    return args;
  }
  auto aliases = config::LoadAliases();
  if (!aliases) {
    platform::Write(
        stderr, "warning: aliases not read: " + util::ShowControls(aliases.error().message) + "\n");
    // Going on with the unchanged words leaves it to the caller to deal with a first word that is
    // no command.
    return args;
  }
  auto found = aliases->find(args.front());
  if (found == aliases->end()) return args;
  const Args rest(args.begin() + 1, args.end());
  auto expanded = expand(found->second, rest);
  if (!expanded) return Error::Wrap("alias " + text::Quote(found->first), expanded.error());
  // Checked after expanding, because only then is the highest N known. An expansion with "$2"
  // called with one word fails here, before its leftover "$2" could reach a command.
  if (expanded->highest > rest.size()) {
    return Fail("alias " + text::Quote(found->first) + " takes " +
                std::to_string(expanded->highest) + " arg(s), received " +
                std::to_string(rest.size()));
  }
  // The words from position `highest` on are appended. With the expansion 'issue +close --number
  // $1', `close 12 --debug` has highest 1 and gives: issue, +close, --number, 12, --debug. The
  // result is not looked up again, so an alias is expanded once and cannot loop.
  Args words = std::move(expanded->words);
  words.insert(words.end(), rest.begin() + static_cast<std::ptrdiff_t>(expanded->highest),
               rest.end());
  return words;
}

std::string AliasesHelp() {
  auto aliases = config::LoadAliases();
  if (!aliases)
    return "Aliases:\n  (not read: " + util::ShowControls(aliases.error().message) + ")";
  if (aliases->empty()) return "";
  return "Aliases:\n" + aliasLines(*aliases);
}

std::unique_ptr<cli::Command> NewAliasCmd() {
  auto cmd =
      std::make_unique<cli::Command>("alias", "Manage aliases: short names for command lines");
  cmd->long_help =
      "An alias is a name for a command line: `quorvik-cli NAME ARGS...` runs its expansion, in "
      "which $1, $2, ... stand for the words after the name; the words no $N takes follow the "
      "expansion. Only the first word of a command line is looked up, and a command's own name "
      "never is: an alias cannot hide a command. Aliases are kept in aliases.yaml beside "
      "config.yaml in the configuration directory, one file for every profile (an expansion "
      "may name one with --profile).";
  cmd->example =
      "  quorvik-cli alias set mine 'issue +list --state open --assignee me'\n"
      "  quorvik-cli alias set close 'issue +close --number $1'\n"
      "  quorvik-cli close 12\n"
      "  quorvik-cli alias list";

  auto set = std::make_unique<cli::Command>("set <name> <expansion>", "Add or replace an alias");
  set->example =
      "  quorvik-cli alias set mine 'issue +list --state open'\n"
      "  quorvik-cli alias set close 'issue +close --number $1'";
  set->long_help =
      "Adds the alias NAME (letters, digits, \"-\" and \"_\") for EXPANSION, a command line "
      "that starts with a command of quorvik-cli; it is split into words as a shell splits them "
      "(quotes and backslashes), without running anything. An alias of the same name is "
      "replaced.";
  // runSet indexes both arguments, so this count must stay in step with it. An expansion of
  // several words has to be quoted to arrive as one argument.
  set->exact_args = 2;
  set->run = runSet;
  cmd->AddCommand(std::move(set));

  auto list = std::make_unique<cli::Command>("list", "List the aliases");
  list->example = "  quorvik-cli alias list";
  list->exact_args = 0;
  list->run = runList;
  cmd->AddCommand(std::move(list));

  auto remove = std::make_unique<cli::Command>("delete <name>", "Delete an alias");
  remove->example = "  quorvik-cli alias delete mine";
  remove->exact_args = 1;
  // Completion offers the stored names; they are loaded when the function is called, not when the
  // command is built.
  remove->suggest_args = aliasNames;
  remove->run = runDelete;
  cmd->AddCommand(std::move(remove));
  return cmd;
}

}  // namespace qv::commands
