// Flag lookup and parsing: long flags (--name value, --name=value), one-letter forms (-x value,
// -xvalue, -x=value, grouped switches -ab), boolean switches and repeatable string lists.
#include <cstdio>

#include "cli/frame_internal.h"

namespace qv::cli::internal {

namespace {

bool takesValue(const FlagView& flag) { return flag.state->spec.kind != Flag::Bool; }

// ParseFlags calls this for each flag before reading any word, so values from an earlier run of
// the same command tree do not carry over.
void resetToDefault(Command::FlagState& state) {
  state.value = state.spec.default_value;
  state.values = state.spec.kind == Flag::List ? SplitList(state.spec.default_value)
                                               : std::vector<std::string>();
  state.changed = false;
}

// Stores one occurrence of a flag; `shown` is how the flag is named in an error.
Status setValue(Command::FlagState& state, std::string_view value, const std::string& shown) {
  switch (state.spec.kind) {
    case Flag::Bool: {
      // The accepted spellings are stored as "true" or "false", so -x=1 and -x=true leave the same
      // value.
      auto parsed = text::ParseBool(value);
      if (!parsed) {
        return Fail("invalid argument " + Quote(value) + " for " + Quote(shown) +
                    " flag: not a boolean");
      }
      state.value = *parsed ? "true" : "false";
      break;
    }
    case Flag::List: {
      // The first occurrence replaces the default; later ones add to it.
      if (!state.changed) state.values.clear();
      for (std::string& item : SplitList(value)) state.values.push_back(std::move(item));
      // The two fields differ for a list: after --label a,b --label c, values holds a, b and c,
      // while value holds just the last text, c.
      state.value = std::string(value);
      break;
    }
    case Flag::String:
      state.value = std::string(value);
      break;
  }
  // Set last, because the list case above reads the old mark to recognise the first occurrence,
  // and a refused boolean must leave it untouched.
  state.changed = true;
  return {};
}

std::string shownName(const FlagView& flag) {
  const Flag& spec = flag.state->spec;
  if (flag.shorthand_active && !spec.shorthand.empty()) {
    return "-" + spec.shorthand + ", --" + spec.name;
  }
  return "--" + spec.name;
}

}  // namespace

// Empty items are kept: "a,,b" gives three items and "a," gives two, but an empty text gives none.
std::vector<std::string> SplitList(std::string_view text) {
  std::vector<std::string> items;
  if (text.empty()) return items;
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    // For the last item comma is npos, and the resulting oversized count makes substr run to the
    // end of the text.
    items.emplace_back(text.substr(start, comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return items;
}

// The order of collection is the precedence: the command's own flags first, then the persistent
// ones of each parent, nearest first. A later flag with a name already present is dropped. The
// views point at the states held by the commands, so parsing through them changes the commands
// themselves.
std::vector<FlagView> FlagsOf(const Command& cmd) {
  std::vector<FlagView> flags;
  auto add = [&flags](Command::FlagState* state, bool inherited) {
    if (FindLong(flags, state->spec.name) != nullptr) return;
    const std::string& letter = state->spec.shorthand;
    // A letter already claimed by a nearer flag is switched off for this one, which stays
    // reachable by its long name.
    bool shorthand_active = letter.size() == 1 && FindShort(flags, letter[0]) == nullptr;
    flags.push_back({state, inherited, shorthand_active});
  };
  for (const auto& flag : cmd.LocalFlags()) add(flag.get(), false);
  for (const auto& flag : cmd.PersistentFlags()) add(flag.get(), false);
  for (const Command* up = cmd.Parent(); up != nullptr; up = up->Parent()) {
    for (const auto& flag : up->PersistentFlags()) add(flag.get(), true);
  }
  return flags;
}

// The result points into the vector passed in, so it is valid only while that vector lives and is
// not changed.
const FlagView* FindLong(const std::vector<FlagView>& flags, std::string_view name) {
  for (const FlagView& flag : flags) {
    if (flag.state->spec.name == name) return &flag;
  }
  return nullptr;
}

const FlagView* FindShort(const std::vector<FlagView>& flags, char letter) {
  for (const FlagView& flag : flags) {
    const std::string& shorthand = flag.state->spec.shorthand;
    if (flag.shorthand_active && shorthand.size() == 1 && shorthand[0] == letter) return &flag;
  }
  return nullptr;
}

void EnsureHelpFlag(Command& cmd) {
  if (cmd.LookupFlag("help") != nullptr) return;
  // If a visible flag already uses h, help gets no letter and is reached as --help alone.
  bool letter_free = FindShort(FlagsOf(cmd), 'h') == nullptr;
  cmd.AddFlag({.name = "help",
               .shorthand = letter_free ? "h" : "",
               .usage = "help for " + cmd.Name(),
               .default_value = "false",
               .kind = Flag::Bool});
}

Result<std::vector<std::string>> ParseFlags(const std::vector<FlagView>& flags,
                                            const std::vector<std::string>& args) {
  // All flags are reset up front, so after an error the remaining ones hold their defaults.
  for (const FlagView& flag : flags) resetToDefault(*flag.state);
  std::vector<std::string> positional;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // An empty word and a lone "-" count as positional words, not as flags.
    if (word.size() < 2 || word[0] != '-') {
      positional.push_back(word);
      continue;
    }
    if (word == "--") {
      positional.insert(positional.end(), args.begin() + i + 1, args.end());
      break;
    }
    bool has_next = i + 1 < args.size();
    if (word[1] == '-') {
      std::string_view body = std::string_view(word).substr(2);
      // The word has at least three characters here, since "--" was handled above, so body[0]
      // exists. Forms such as ---x and --=x are refused.
      if (body[0] == '-' || body[0] == '=') return Fail("bad flag syntax: " + word);
      size_t eq = body.find('=');
      std::string name(body.substr(0, eq));
      const FlagView* flag = FindLong(flags, name);
      if (flag == nullptr) return Fail("unknown flag: --" + name);
      Status set;
      if (eq != std::string_view::npos) {
        // Only the first "=" separates, so --query=a=b stores a=b.
        set = setValue(*flag->state, body.substr(eq + 1), shownName(*flag));
      } else if (!takesValue(*flag)) {
        // A switch does not consume the next word: --draft false leaves false as a positional
        // word, and turning the switch off takes --draft=false.
        set = setValue(*flag->state, "true", shownName(*flag));
      } else if (has_next) {
        // The next word is taken whatever it looks like, so a value may begin with "-".
        set = setValue(*flag->state, args[++i], shownName(*flag));
      } else {
        return Fail("flag needs an argument: --" + name);
      }
      if (!set.ok()) return set.error();
      continue;
    }
    // One-letter forms; switches may be grouped (-ab), a value may follow directly (-xvalue).
    std::string_view letters = std::string_view(word).substr(1);
    while (!letters.empty()) {
      const FlagView* flag = FindShort(flags, letters[0]);
      if (flag == nullptr) {
        return Fail("unknown shorthand flag: " + Quote(letters.substr(0, 1)) + " in -" +
                    std::string(letters));
      }
      std::string_view value;
      std::string_view rest;
      // Tested before the kind of flag, so switches accept -x=false as well. No rest is set, which
      // ends the group.
      if (letters.size() >= 2 && letters[1] == '=') {
        value = letters.substr(2);
      } else if (!takesValue(*flag)) {
        value = "true";
        rest = letters.substr(1);
      } else if (letters.size() > 1) {
        value = letters.substr(1);
      } else if (has_next) {
        value = args[++i];
        has_next = false;
      } else {
        return Fail("flag needs an argument: " + Quote(letters.substr(0, 1)) + " in -" +
                    std::string(letters));
      }
      if (Status set = setValue(*flag->state, value, shownName(*flag)); !set.ok())
        return set.error();
      // Only a plain switch leaves a rest to go on with. With a switch a and a value flag b,
      // -abfoo first sets a, then goes on with "bfoo" and gives foo to b.
      letters = rest;
    }
  }
  return positional;
}

}  // namespace qv::cli::internal
