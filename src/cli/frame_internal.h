// Pieces of the command frame shared by its source files; not for use outside src/cli.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/command.h"
#include "status/status.h"
#include "text/text.h"

namespace qv::cli::internal {

// One flag as a given command sees it: its own flags first, then those inherited from above.
struct FlagView {
  Command::FlagState* state;
  bool inherited;
  bool shorthand_active;  // false when a closer flag already uses the same letter
};

// Every flag `cmd` accepts; a flag shadows any later one of the same long name.
std::vector<FlagView> FlagsOf(const Command& cmd);
const FlagView* FindLong(const std::vector<FlagView>& flags, std::string_view name);
const FlagView* FindShort(const std::vector<FlagView>& flags, char letter);

// The usage line of `cmd`: its parent's path and its use words, with "[flags]".
std::string UsageLine(const Command& cmd);

// "\n\nAdditional help topics:" and one line per help topic of `root`; "" when it has none.
std::string TopicsSection(const Command& root);

// Adds the -h/--help switch to `cmd` unless it already has a flag named "help".
void EnsureHelpFlag(Command& cmd);

// Walks the leading command words of `args` from `root`; returns the deepest command reached
// and the remaining words with the command words taken out.
std::pair<Command*, std::vector<std::string>> FindCommand(Command& root,
                                                          const std::vector<std::string>& args);

// Positions in `args` of the words that are neither flags nor flag values, judged by the flags
// of `cmd`; a flag unknown to `cmd` is taken to have a value. Stops at "--".
std::vector<size_t> CommandWordPositions(const Command& cmd, const std::vector<std::string>& args);

// Sets every flag of `flags` to its default, then applies the flags in `args`. Returns the
// positional words.
Result<std::vector<std::string>> ParseFlags(const std::vector<FlagView>& flags,
                                            const std::vector<std::string>& args);

// Error messages show names and words in double quotes with backslash escapes.
using text::Quote;

// The items of a string-list value: split at commas; an empty text has none.
std::vector<std::string> SplitList(std::string_view text);

// Names of the commands of `parent` close to a mistyped word (to the name or an alias), sorted
// by name.
std::vector<std::string> Suggestions(const Command& parent, std::string_view typed);

// Completion: candidates ("word\tdescription" lines) for the word `current` after `words`.
std::string CompletionCandidates(Command& root, const std::vector<std::string>& words,
                                 std::string_view current);
// The completion script for `shell` ("bash", "zsh", "fish", "powershell").
std::string CompletionScript(std::string_view program, std::string_view shell);

// Adds the `completion` command tree to `root`.
void AddCompletionCommand(Command& root);

}  // namespace qv::cli::internal
