// Shell completion. The scripts are thin: on every completion request the shell runs
// `<program> __complete <words before the cursor> <current word>`, and the program answers
// with one candidate per line ("word<TAB>description") from its own command tree, so the
// candidates always match the installed program.
#include <algorithm>
#include <cctype>

#include "cli/frame_internal.h"
#include "platform/terminal.h"

namespace qv::cli::internal {

namespace {

// A text shorter than the prefix compares unequal, because substr stops at its end. An empty
// prefix matches everything, so an empty current word makes CompletionCandidates offer the whole
// list of the case it picks.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

// First line of a help text, with tabs made blanks so it fits the line protocol.
std::string oneLine(std::string_view text) {
  // Without a newline find gives npos, and substr then takes the whole text.
  std::string line(text.substr(0, text.find('\n')));
  std::replace(line.begin(), line.end(), '\t', ' ');
  return line;
}

// The flag that the last word leaves waiting for its value, or nullptr.
const FlagView* awaitingValue(const std::vector<FlagView>& flags, const std::string& last) {
  // A lone "-" is no flag, and a word such as --state=open already carries its value, so neither
  // waits for the next word.
  if (last.size() < 2 || last[0] != '-' || last.find('=') != std::string::npos) return nullptr;
  auto takesValue = [](const FlagView* flag) {
    return flag != nullptr && flag->state->spec.kind != Flag::Bool;
  };
  if (last[1] == '-') {
    const FlagView* flag = FindLong(flags, std::string_view(last).substr(2));
    return takesValue(flag) ? flag : nullptr;
  }
  // In a group of one-letter forms (-ab, -xvalue) a flag with a value takes the rest.
  for (size_t i = 1; i < last.size(); ++i) {
    const FlagView* flag = FindShort(flags, last[i]);
    if (flag == nullptr) return nullptr;
    // The first letter that takes a value ends the scan. If it is the last letter, its value is
    // the word being typed; otherwise the letters after it are the value and nothing is awaited.
    // With a switch a and a value flag x, -ax waits but -axfoo does not.
    if (takesValue(flag)) return i + 1 == last.size() ? flag : nullptr;
  }
  return nullptr;
}

// The values completion offers for a flag: its fixed ones, or every number of a short range.
std::vector<std::string> offeredValues(const Flag& spec) {
  // The test compares max - min, so at most 32 numbers are listed. A range from 1 to 16 differs by
  // 15 and gives sixteen candidates; one from 1 to kNoMaximum gives none.
  constexpr long long kLongestOffered = 32;
  std::vector<std::string> values = spec.values;
  if (values.empty() && spec.integer && spec.integer->max - spec.integer->min < kLongestOffered) {
    for (long long n = spec.integer->min; n <= spec.integer->max; ++n) {
      values.push_back(std::to_string(n));
    }
  }
  return values;
}

// Inside the script, the line is cut at the cursor, so text after it plays no part. Its last word
// becomes the current one unless a blank follows it: "prog issue li" sends issue and then li,
// while "prog issue " sends issue and an empty word. IFS is a newline so that descriptions with
// blanks do not split into extra candidates, and the part from the tab on is then cut off. With no
// candidates, -o default falls back to file names.
std::string bashScript(const std::string& program, const std::string& fn) {
  return "# bash completion for " + program + R"(
# Load it with:  source <()" +
         program + R"( completion bash)
)" + fn + R"(() {
    local line="${COMP_LINE:0:COMP_POINT}"
    local -a words
    read -r -a words <<< "$line"
    local current=""
    if [[ -n "$line" && "${line: -1}" != [[:space:]] && ${#words[@]} -gt 0 ]]; then
        current="${words[${#words[@]}-1]}"
        unset 'words[${#words[@]}-1]'
    fi
    (( ${#words[@]} > 0 )) || return 0
    COMPREPLY=()
    local IFS=$'\n'
    local candidate
    for candidate in $("${words[0]}" __complete "${words[@]:1}" "$current" 2>/dev/null); do
        COMPREPLY+=("${candidate%%$'\t'*}")
    done
    return 0
}
complete -o default -F )" +
         fn + " " + program + "\n";
}

// In zsh, _describe splits each entry at its first unescaped colon, so colons in the word are
// escaped before the description is joined on. An empty answer falls back to _files. The closing
// test lets one script serve two uses: autoloaded from $fpath, the function is already running and
// calls its new definition at once; sourced, it is registered with compdef. The function name has
// to be "_" plus the program for the autoloaded case.
std::string zshScript(const std::string& program) {
  std::string fn = "_" + program;
  return "#compdef " + program + "\n# zsh completion for " + program + R"(
# Load it with:  source <()" +
         program + R"( completion zsh)
)" + fn + R"(() {
  local -a lines described
  local line
  lines=("${(@f)$("${words[1]}" __complete "${(@)words[2,CURRENT-1]}" "${words[CURRENT]}" 2>/dev/null)}")
  for line in "${lines[@]}"; do
    [[ -z "$line" ]] && continue
    if [[ "$line" == *$'\t'* ]]; then
      described+=("${${line%%$'\t'*}//:/\\:}:${line#*$'\t'}")
    else
      described+=("${line//:/\\:}")
    fi
  done
  if (( ${#described[@]} )); then
    _describe ')" +
         program + R"(' described
  else
    _files
  fi
}
if [ "$funcstack[1]" = ")" +
         fn + R"(" ]; then
  )" + fn +
         R"( "$@"
else
  compdef )" +
         fn + " " + program + R"(
fi
)";
}

// The lines are printed unchanged, since fish itself reads the text after a tab as the
// description. The first complete call erases earlier rules for the program, so loading the script
// again does not pile them up. The second turns off fish's own file completion with -f, which is
// why the function must call __fish_complete_path itself when there are no candidates.
std::string fishScript(const std::string& program, const std::string& fn) {
  return "# fish completion for " + program + R"(
# Load it with:  )" +
         program + R"( completion fish | source
function )" +
         fn + R"(
    set -l tokens (commandline -opc)
    set -l current (commandline -ct)
    set -l program $tokens[1]
    set -e tokens[1]
    set -l candidates ($program __complete $tokens "$current" 2>/dev/null)
    if test (count $candidates) -gt 0
        printf '%s\n' $candidates
    else
        __fish_complete_path "$current"
    end
end
complete -c )" +
         program + " -e\ncomplete -c " + program + " -f -a '(" + fn + ")'\n";
}

// The command's elements include the word being completed, so the last one is dropped when that
// word is not empty; it is passed separately as $current. The @( ) wrappers keep one-element
// results as arrays. CompletionResult refuses an empty tool tip, so a candidate without a
// description uses its own word as the tip.
std::string powershellScript(const std::string& program) {
  return "# powershell completion for " + program + R"(
# Load it with:  )" +
         program + R"( completion powershell | Out-String | Invoke-Expression
Register-ArgumentCompleter -Native -CommandName ')" +
         program + R"(' -ScriptBlock {
    param($wordToComplete, $commandAst, $cursorPosition)
    $elements = @($commandAst.CommandElements |
        Where-Object { $_.Extent.StartOffset -lt $cursorPosition } |
        ForEach-Object { $_.ToString() })
    $program = $elements[0]
    $words = @()
    if ($elements.Count -gt 1) { $words = @($elements[1..($elements.Count - 1)]) }
    if ($wordToComplete -ne '' -and $words.Count -gt 0) {
        if ($words.Count -gt 1) { $words = @($words[0..($words.Count - 2)]) } else { $words = @() }
    }
    # An empty argument may be dropped on its way to a native program; the program reads a
    # literal "" as the empty word.
    $current = if ($wordToComplete -eq '') { '""' } else { $wordToComplete }
    & $program __complete @words $current 2>$null | ForEach-Object {
        $parts = $_ -split "`t", 2
        $tip = if ($parts.Count -gt 1 -and $parts[1]) { $parts[1] } else { $parts[0] }
        [System.Management.Automation.CompletionResult]::new(
            $parts[0], $parts[0], 'ParameterValue', $tip)
    }
}
)";
}

// Each name becomes a sub-command of completion. A new entry also needs a branch in
// CompletionScript, which returns an empty script for a name it does not know, and one in
// loadHint, which would otherwise give it the PowerShell text.
const char* const kShells[] = {"bash", "zsh", "fish", "powershell"};

std::string loadHint(std::string_view program, std::string_view shell) {
  std::string p(program);
  if (shell == "bash") {
    return "To load completions in the current shell session:\n\n\tsource <(" + p +
           " completion bash)\n\nTo load them in every new session, write the script to\n"
           "/etc/bash_completion.d/" +
           p + " (or ~/.local/share/bash-completion/completions/" + p + ").";
  }
  if (shell == "zsh") {
    return "To load completions in the current shell session:\n\n\tsource <(" + p +
           " completion zsh)\n\nTo load them in every new session, write the script to a file "
           "named _" +
           p + "\nin a directory of your $fpath (compinit must be enabled).";
  }
  if (shell == "fish") {
    return "To load completions in the current shell session:\n\n\t" + p +
           " completion fish | source\n\nTo load them in every new session, write the script "
           "to\n~/.config/fish/completions/" +
           p + ".fish.";
  }
  return "To load completions in the current shell session:\n\n\t" + p +
         " completion powershell | Out-String | Invoke-Expression\n\nTo load them in every new "
         "session, add that line to your PowerShell profile.";
}

}  // namespace

std::string CompletionScript(std::string_view program, std::string_view shell) {
  std::string name(program);
  std::string fn = "__";
  // The name goes into shell code as a function name, so anything but a letter or digit becomes an
  // underscore: my-tool gives __my_tool_complete. The cast is needed because isalnum is undefined
  // for negative char values.
  for (char c : name) fn += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  fn += "_complete";
  if (shell == "bash") return bashScript(name, fn);
  if (shell == "zsh") return zshScript(name);
  if (shell == "fish") return fishScript(name, fn);
  if (shell == "powershell") return powershellScript(name);
  return "";
}

std::string CompletionCandidates(Command& root, const std::vector<std::string>& words,
                                 std::string_view current) {
  // The PowerShell script sends a literal pair of quotes for an empty word. It must become empty
  // before the prefix tests below, or nothing would match.
  if (current == "\"\"") current = "";
  // After "--" the remaining words are plain arguments, for which there are no candidates.
  if (std::find(words.begin(), words.end(), "--") != words.end()) return "";
  // Here rest holds the words left once the command names are taken out, flags and their values
  // included, so its last entry can be a flag that still waits for a value.
  auto [cmd, rest] = FindCommand(root, words);
  // The help flag must exist before FlagsOf collects the views, or --help would be missing from
  // the candidates.
  EnsureHelpFlag(*cmd);
  std::vector<FlagView> flags = FlagsOf(*cmd);
  std::vector<std::pair<std::string, std::string>> found;
  // A flag value: one of the flag's fixed values, else left to the shell's own (file name)
  // completion.
  if (const FlagView* awaited = rest.empty() ? nullptr : awaitingValue(flags, rest.back())) {
    const Flag& spec = awaited->state->spec;
    // A suggest function takes precedence over both the fixed values and the number range of the
    // flag.
    for (const std::string& value : spec.suggest ? spec.suggest() : offeredValues(spec)) {
      if (startsWith(value, current)) found.emplace_back(value, "");
    }
  } else if (startsWith(current, "-")) {
    // The candidates are whole words, and none of them could match a word that already holds a
    // flag and part of its value.
    if (current.find('=') != std::string_view::npos) return "";
    for (const FlagView& flag : flags) {
      const Flag& spec = flag.state->spec;
      std::string usage = oneLine(spec.usage);
      if (startsWith("--" + spec.name, current)) found.emplace_back("--" + spec.name, usage);
      // A letter that a nearer flag has claimed is not offered here, though the long name of the
      // flag still is.
      if (flag.shorthand_active && !spec.shorthand.empty() && current.size() <= 2 &&
          startsWith("-" + spec.shorthand, current)) {
        found.emplace_back("-" + spec.shorthand, usage);
      }
    }
  } else if (cmd->Parent() == &root && cmd->Name() == "help" && rest.empty()) {
    // `help <word>`: the root's commands and the help topics.
    for (const auto& child : root.Commands()) {
      // The root's children are read directly, because the selected command is help itself and its
      // own children would be the wrong list.
      std::string name = child->Name();
      if (startsWith(name, current)) found.emplace_back(name, oneLine(child->short_help));
    }
    for (const HelpTopic& topic : root.help_topics) {
      if (startsWith(topic.name, current)) found.emplace_back(topic.name, topic.short_help);
    }
  } else if (cmd->Commands().empty() && cmd->suggest_args &&
             CommandWordPositions(*cmd, rest).empty()) {
    // The first positional argument of a command that names what it may be.
    for (const std::string& value : cmd->suggest_args()) {
      // This case is reached only while rest holds no positional word. Once the first argument is
      // typed, the last case takes over and, for a command without children, finds nothing.
      if (startsWith(value, current)) found.emplace_back(value, "");
    }
  } else {
    // A command once, by its name; by an alias only when a typed start fits that alone.
    for (const auto& child : cmd->Commands()) {
      std::string name = child->Name();
      if (startsWith(name, current)) {
        found.emplace_back(name, oneLine(child->short_help));
        continue;
      }
      // With a command list that has the alias ls, typing "l" offers list, while "ls" no longer
      // fits the name and offers the alias. The break keeps it to one alias per command.
      for (const std::string& alias : child->aliases) {
        if (!current.empty() && startsWith(alias, current)) {
          found.emplace_back(alias, oneLine(child->short_help));
          break;
        }
      }
    }
  }
  // Sorting makes the output independent of the order in which commands and flags were added.
  std::sort(found.begin(), found.end());
  std::string out;
  for (const auto& [word, description] : found) {
    out += word;
    if (!description.empty()) out += "\t" + description;
    out += "\n";
  }
  return out;
}

void AddCompletionCommand(Command& root) {
  // The name is copied into the builder below, which may run after this function has returned.
  std::string program = root.Name();
  auto completion = std::make_unique<Command>(
      "completion", "Generate the autocompletion script for the specified shell");
  completion->long_help = "Generate the autocompletion script for " + program +
                          " for the specified shell.\nSee each sub-command's help for details on "
                          "how to use the generated script.";
  // The one command per shell is made only when asked for (`completion bash`, its help).
  completion->BuildChildrenWith([program](Command& parent) {
    for (const char* shell : kShells) {
      auto sub = std::make_unique<Command>(
          shell, std::string("Generate the autocompletion script for ") + shell);
      sub->long_help = std::string("Generate the autocompletion script for the ") + shell +
                       " shell.\n\n" + loadHint(program, shell);
      // Any extra word is refused before the action runs, as in "accepts 0 arg(s), received 1".
      sub->exact_args = 0;
      // Capturing the bare pointer is sound because it points at a string literal from kShells,
      // which lives as long as the program.
      sub->run = [shell](Command& self, const std::vector<std::string>&) -> Status {
        const Command* top = &self;
        while (top->Parent() != nullptr) top = top->Parent();
        std::string script = CompletionScript(top->Name(), shell);
        platform::Write(self.Out(), script);
        return {};
      };
      parent.AddCommand(std::move(sub));
    }
  });
  root.AddCommand(std::move(completion));
}

}  // namespace qv::cli::internal
