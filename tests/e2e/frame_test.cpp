// The real program's command frame: help, version, parser errors on one line, exit status,
// global flags anywhere on the line, and the bash completion script in a real bash.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using e2e::CliEnv;
using e2e::ProcResult;

// Compared as the start of the root help, with the usage heading appended at the point of use. The
// closing blank line is part of the expected text.
const char kLongHelp[] =
    "quorvik-cli is a command-line interface for the Quorvik (Ostrevan) platform, providing "
    "repository management, issue tracking, pull requests, CI/CD, and AI-powered workflows.\n\n";

// Compared as the end of the root help, so everything from "Flags:" to the last newline must match
// exactly. Here --version stands among the flags; the help of a subcommand does not list it.
const char kRootFlags[] =
    "Flags:\n"
    "      --debug            Enable debug output\n"
    "      --format string    Output format: json, table, yaml (default: json)\n"
    "  -h, --help             help for quorvik-cli\n"
    "      --jq string        Filter the JSON output with a jq expression (see: quorvik-cli help "
    "formatting)\n"
    "      --owner string     Repository owner (auto-detected from git remote)\n"
    "      --profile string   Profile to work in, with its own configuration and credential "
    "(default: QUORVIK_PROFILE)\n"
    "  -R, --repo string      Repository name (auto-detected from git remote)\n"
    "      --version          Print version information\n"
    "\n"
    "Use \"quorvik-cli [command] --help\" for more information about a command.\n";

// The complete expected output, compared for equality. The command's own flags and the global ones
// form two sections, each aligned to its own longest name, so a longer global flag shifts only the
// second.
const char kVersionHelp[] =
    "Print version information\n"
    "\n"
    "Usage:\n"
    "  quorvik-cli version [flags]\n"
    "\n"
    "Examples:\n"
    "  quorvik-cli version\n"
    "\n"
    "Flags:\n"
    "  -h, --help   help for version\n"
    "\n"
    "Global Flags:\n"
    "      --debug            Enable debug output\n"
    "      --format string    Output format: json, table, yaml (default: json)\n"
    "      --jq string        Filter the JSON output with a jq expression (see: quorvik-cli help "
    "formatting)\n"
    "      --owner string     Repository owner (auto-detected from git remote)\n"
    "      --profile string   Profile to work in, with its own configuration and credential "
    "(default: QUORVIK_PROFILE)\n"
    "  -R, --repo string      Repository name (auto-detected from git remote)\n";

// A text shorter than the prefix is handled: compare() clamps the length to what is there and
// reports a difference.
bool startsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The size test must come first. With a shorter text the unsigned subtraction would wrap, and
// compare() would throw for a position past the end.
bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(FrameHelp, RootHelpListsEveryCommandAndTheGlobalFlags) {
  CliEnv env;
  // No words, --help and help are three ways to the same page, so each is held to the same checks.
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"--help"}, {"help"}}) {
    ProcResult r = env.Run(args);
    SCOPED_TRACE(args.empty() ? "(no words)" : args.front());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(startsWith(r.out, std::string(kLongHelp) + "Usage:\n  quorvik-cli [command]\n\n"
                                                           "Available Commands:\n"))
        << r.out;
    EXPECT_TRUE(endsWith(r.out, kRootFlags)) << r.out;
    // At the root the global flags are the command's own, so there is no separate section for
    // them.
    EXPECT_EQ(r.out.find("Global Flags:"), std::string::npos);
    // Every command the root attaches, sorted by name.
    size_t last = 0;
    for (const char* name :
         {"alias",   "api",     "auth",  "branch", "ci",        "commit",  "completion",
          "config",  "help",    "issue", "label",  "milestone", "org",     "pr",
          "profile", "release", "repo",  "search", "user",      "version", "webhook"}) {
      // The line break and two spaces before the name and the space after it pin the match to a
      // command's own row; "pr" cannot match the row of "profile".
      size_t at = r.out.find(std::string("\n  ") + name + " ");
      // Fatal, because npos stored in `last` would make every later order check fail too.
      ASSERT_NE(at, std::string::npos) << name;
      // Each row must start after the previous one, so a new command belongs at its alphabetical
      // place in the list above.
      EXPECT_GT(at, last) << name << " out of order";
      last = at;
    }
  }
}

TEST(FrameHelp, LeafHelpShowsGlobalFlagsSeparately) {
  CliEnv env;
  // Three spellings must give identical bytes, including one with a global flag and its value
  // ahead of the command word.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"help", "version"}, {"version", "--help"}, {"--format", "json", "version", "-h"}}) {
    ProcResult r = env.Run(args);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, kVersionHelp);
  }
}

// A group alone shows its help; a word after it that names none of its commands is an error,
// with the names close to it, as at the root.
TEST(FrameHelp, UnknownWordAfterAGroupIsAnError) {
  CliEnv env;
  ProcResult help = env.Run({"issue", "--help"});
  ProcResult bare = env.Run({"issue"});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_TRUE(startsWith(bare.out, "Issue operations\n\nUsage:\n")) << bare.out;
  // A bare group is no error: it prints exactly what its --help prints and exits with 0.
  EXPECT_EQ(bare.out, help.out);
  // Each text is only the required start of standard error. The "lsit" row also carries --state,
  // which must not change the outcome: the unknown word is reported, not the flag. Suggested names
  // keep their plus sign, as in "+list".
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "nosuch"}, "unknown command \"nosuch\" for \"quorvik-cli issue\"\n"},
      {{"pr", "ls"},
       "unknown command \"ls\" for \"quorvik-cli pr\"\n\nDid you mean this?\n\t+list\n\n"},
      {{"issue", "lsit", "--state", "all"},
       "unknown command \"lsit\" for \"quorvik-cli issue\"\n\nDid you mean this?\n\t+list\n\n"},
      {{"auth", "logn"},
       "unknown command \"logn\" for \"quorvik-cli auth\"\n\nDid you mean this?\n\tlogin\n"},
      {{"help", "issue", "nosuch"}, "unknown command \"nosuch\" for \"quorvik-cli issue\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    ProcResult r = env.Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(startsWith(r.err, c.err)) << r.err;
  }
}

// The project's version, with the git revision for a build between releases; `version` and the
// root's --version print the same line, and requests name the same version.
TEST(FrameVersion, VersionAndRootFlagPrintTheBuildsVersion) {
  CliEnv env;
  ProcResult first = env.Run({"version"});
  ASSERT_EQ(first.exit_code, 0) << first.err;
  std::smatch m;
  // The dots of the version are escaped so that each matches only a dot: 1.2.0 becomes 1\.2\.0.
  // The optional tail is "+g" and at least seven hex digits, which group 2 captures without the
  // "+g".
  const std::regex line("quorvik-cli " +
                        std::regex_replace(QUORVIK_PROJECT_VERSION, std::regex("\\."), "\\.") +
                        "(\\+g([0-9a-f]{7,}))?\n");
  // The match results point into first.out, so that string must stay unchanged while m is in use.
  ASSERT_TRUE(std::regex_match(first.out, m, line)) << first.out;
  if (m[2].matched) {  // a revision of this source tree
    e2e::ProcOptions opts;
    // getenv may return null, and building a string from null is undefined, hence the fallback
    // path.
    opts.env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    // The ^{commit} suffix makes git resolve the hash to a commit, so cat-file -e fails for an
    // unknown hash and also for one that names a file or tree.
    ProcResult commit = e2e::RunProcess(
        {"git", "-C", TEST_SOURCE_DIR, "cat-file", "-e", m[2].str() + "^{commit}"}, opts);
    EXPECT_EQ(commit.exit_code, 0) << m[2].str() << " is no commit: " << commit.err;
  }
  // Extra words after `version` are ignored, and --debug must add nothing to standard error here.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"version", "extra", "words"}, {"--version"}, {"--debug", "--version"}}) {
    ProcResult r = env.Run(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(r.err, "");
  }

  forge::Forge forge;
  forge.SetDefault(forge::Json(R"({"status":0})"));
  env.SetBaseURL(forge.BaseURL());
  ASSERT_EQ(env.Run({"api", "GET", "/users/me"}).exit_code, 0);
  // Fatal, because the header check below reads the first request.
  ASSERT_EQ(forge.Requests().size(), 1u);
  // Cuts the 12 characters of "quorvik-cli " from the front and the newline from the end, 13 in
  // all. For "quorvik-cli 1.2.0\n", 18 characters long, that leaves 5: "1.2.0".
  std::string version = first.out.substr(12, first.out.size() - 13);
  EXPECT_EQ(forge.Requests()[0].Header("User-Agent"), "quorvik-cli/" + version);
}

TEST(FrameErrors, OneLineOnStandardErrorAndExitOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // These are whole outputs, not prefixes, so none of them may bring a suggestion block; "nosuch"
  // is close to no command. In the second row the stray word wins over --version, and no version
  // is printed.
  const Case cases[] = {
      {{"version", "--version"}, "unknown flag: --version\n"},  // a flag of the root alone
      {{"--version", "extra"}, "unknown command \"extra\" for \"quorvik-cli\"\n"},
      {{"nosuch"}, "unknown command \"nosuch\" for \"quorvik-cli\"\n"},
      {{"version", "--format"}, "flag needs an argument: --format\n"},
      {{"--debug=perhaps", "version"},
       "invalid argument \"perhaps\" for \"--debug\" flag: not a boolean\n"},
  };
  CliEnv env;
  for (const Case& c : cases) {
    ProcResult r = env.Run(c.args);
    SCOPED_TRACE(c.args.front());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
}

TEST(FrameErrors, NearMissSuggestsTheCommand) {
  CliEnv env;
  ProcResult r = env.Run({"isue"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(startsWith(r.err,
                         "unknown command \"isue\" for \"quorvik-cli\"\n\nDid you mean "
                         "this?\n"))
      << r.err;
  // Searched for and not compared at a fixed place, so other close names may be suggested beside
  // it.
  EXPECT_NE(r.err.find("\n\tissue\n"), std::string::npos) << r.err;
  EXPECT_TRUE(endsWith(r.err, "\n\n")) << "the suggestion block's own line break, then Execute's";
}

// The global --format is read wherever it stands; an empty value means JSON.
TEST(FrameGlobalFlags, FormatBeforeOrAfterTheCommandWords) {
  forge::Forge forge;
  // Every request gets this same reply, so any difference between two outputs comes from the flags
  // alone.
  forge.SetDefault(forge::Json(
      R"({"status":0,"total_count":1,"issues":[{"id":7,"subject":"first","status":"open"}]})"));
  CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok";
  const std::vector<std::string> repo = {"--owner", "team", "--repo", "tool"};
  // Appends the repository flags at the very end, so the position of --format within the given
  // words is what varies.
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.end(), repo.begin(), repo.end());
    return env.Run(args);
  };
  for (const std::string format : {"table", "yaml"}) {
    SCOPED_TRACE(format);
    ProcResult after = run({"issue", "+list", "--format", format});
    ProcResult before = run({"--format", format, "issue", "+list"});
    ProcResult between = run({"issue", "--format=" + format, "+list"});
    // Only this run is checked for success and content; the other two are then held to identical
    // output, which carries both over to them.
    ASSERT_EQ(after.exit_code, 0) << after.err;
    EXPECT_NE(after.out.find("first"), std::string::npos) << after.out;
    EXPECT_EQ(before.out, after.out);
    EXPECT_EQ(between.out, after.out);
    // Guards against the flag being ignored: output in the default JSON form would begin with a
    // brace.
    if (format == "yaml") {
      EXPECT_FALSE(startsWith(after.out, "{")) << after.out;
    }
  }

  ProcResult absent = run({"issue", "+list"});
  ProcResult empty = run({"issue", "+list", "--format", ""});
  ASSERT_EQ(absent.exit_code, 0) << absent.err;
  EXPECT_TRUE(startsWith(absent.out, "{")) << absent.out;
  EXPECT_EQ(empty.out, absent.out);
}

// A --format value that names no form fails before any request, wherever it stands; commands
// that print no envelope (config, version) do not read the flag.
TEST(FrameGlobalFlags, UnknownFormatFailsBeforeAnyRequest) {
  forge::Forge forge;
  forge.SetDefault(forge::Json(R"({"status":0,"issues":[]})"));
  CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The value is matched exactly: capitals and a trailing space are both refused. A tab inside it
  // is printed as a backslash and "t", which keeps the message readable on one line.
  const Case cases[] = {
      {{"issue", "+list", "--owner", "o", "--repo", "r", "--format", "xml"},
       "invalid --format \"xml\": use json, table or yaml\n"},
      {{"--format=YAML", "issue", "+list", "--owner", "o", "--repo", "r"},
       "invalid --format \"YAML\": use json, table or yaml\n"},
      {{"api", "GET", "/users/me", "--format", "json "},
       "invalid --format \"json \": use json, table or yaml\n"},
      {{"api", "--format", "tab\tle", "GET", "/users/me"},
       "invalid --format \"tab\\tle\": use json, table or yaml\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    ProcResult r = env.Run(c.args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
  }
  // Checked once after the loop, since a request sent by any of the cases would still be recorded.
  EXPECT_TRUE(forge.Requests().empty());

  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"config", "list", "--format", "xml"}, {"--format", "xml", "version"}}) {
    ProcResult r = env.Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out, "");
  }
}

// Sources the script in bash, simulates a TAB at the end of `line` and returns the candidates.
std::string completeInBash(CliEnv& env, const std::string& script, const std::string& line) {
  // The folder of the program goes on PATH below, so that the completion script can find
  // quorvik-cli by name.
  std::string dir = e2e::CliPath().substr(0, e2e::CliPath().rfind('/'));
  // Bash fills the COMP_ variables itself on a real TAB; here the driver sets them. "quorvik-cli
  // con" gives two words and index 1, while a trailing space adds an empty word, so "quorvik-cli
  // completion " gives three words and index 2. The function's name is read from `complete -p`,
  // not fixed here. With no candidates printf still prints one empty line. If the script cannot be
  // sourced, the status is 3.
  const char kDriver[] = R"(
source "$1" || exit 3
fn=$(complete -p quorvik-cli | sed -E 's/.* -F ([^ ]+) .*/\1/')
COMP_LINE="$2"
COMP_POINT=${#COMP_LINE}
read -r -a COMP_WORDS <<< "$COMP_LINE"
[[ "$COMP_LINE" == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$(( ${#COMP_WORDS[@]} - 1 ))
COMPREPLY=()
"$fn" quorvik-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
printf '%s\n' "${COMPREPLY[@]}"
)";
  e2e::ProcOptions opts;
  opts.env = env.env;
  opts.env["PATH"] = dir + ":" + env.env["PATH"];
  opts.cwd = env.home();
  // After -c and the script text, "driver" becomes $0, so the script's path is $1 and the typed
  // line $2.
  ProcResult r = e2e::RunProcess({"bash", "--norc", "-c", kDriver, "driver", script, line}, opts);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  return r.out;
}

TEST(FrameCompletion, BashScriptCompletesCommandWordsAndFlagNames) {
  CliEnv env;
  ProcResult script = env.Run({"completion", "bash"});
  ASSERT_EQ(script.exit_code, 0) << script.err;
  std::string path = env.home() + "/quorvik-cli.bash";
  e2e::WriteFile(path, script.out);

  struct Case {
    std::string line;
    std::string candidates;
  };
  // A flag's value must not be taken for a command word, as the --format table row shows, and -s
  // must offer the same values as --state. The lone newline in the last row stands for no
  // candidates.
  const Case cases[] = {
      {"quorvik-cli con", "config\n"},
      {"quorvik-cli --format table vers", "version\n"},
      {"quorvik-cli version --for", "--format\n"},
      {"quorvik-cli completion ", "bash\nfish\npowershell\nzsh\n"},
      {"quorvik-cli completion z", "zsh\n"},
      // Fixed values of a flag are offered; any other value is left to bash's own file name
      // completion.
      {"quorvik-cli version --format ", "json\ntable\nyaml\n"},
      {"quorvik-cli issue +list --state ", "all\nclosed\nopen\n"},
      {"quorvik-cli issue +list -s c", "closed\n"},
      {"quorvik-cli api GET /x --input ", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(completeInBash(env, path, c.line), c.candidates);
  }
}

// Suits shells only, because it asks the program to run "exit 0" through -c.
bool haveProgram(const std::string& name) {
  e2e::ProcOptions opts;
  opts.env["PATH"] = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  return e2e::RunProcess({name, "-c", "exit 0"}, opts).exit_code == 0;
}

// The same candidates through fish's own completion machinery (`complete -C`), and through the
// zsh function with the completion system's two entry points replaced by printing stand-ins.
TEST(FrameCompletion, FishAndZshScriptsCompleteTheSameWords) {
  CliEnv env;
  std::string dir = e2e::CliPath().substr(0, e2e::CliPath().rfind('/'));
  e2e::ProcOptions opts;
  opts.env = env.env;
  opts.env["PATH"] = dir + ":" + env.env["PATH"];
  opts.cwd = env.home();

  // A missing shell fails the test instead of skipping it, so a run cannot pass with these scripts
  // unchecked.
  if (haveProgram("fish")) {
    std::string path = env.home() + "/quorvik-cli.fish";
    e2e::WriteFile(path, env.Run({"completion", "fish"}).out);
    ProcResult r = e2e::RunProcess(
        {"fish", "--no-config", "-c",
         "source $argv[1]; complete -C 'quorvik-cli con'; complete -C 'quorvik-cli version --for'; "
         "complete -C 'quorvik-cli issue +list --state '",
         path},
        opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Fish prints a candidate, a tab and its description; the values of --state come without one.
    EXPECT_EQ(r.out,
              "config\tManage quorvik-cli configuration\n"
              "--format\tOutput format: json, table, yaml (default: json)\n"
              "all\nclosed\nopen\n");
  } else {
    ADD_FAILURE() << "fish is not installed (scripts/install-deps adds it)";
  }

  if (haveProgram("zsh")) {
    std::string path = env.home() + "/_quorvik-cli";
    e2e::WriteFile(path, env.Run({"completion", "zsh"}).out);
    const char kDriver[] = R"(
compdef() { :; }
_describe() { print -l -- "${(@P)2}"; }
_files() { print FILES; }
source "$1"
words=(quorvik-cli con); CURRENT=2; _quorvik-cli
words=(quorvik-cli version --for); CURRENT=3; _quorvik-cli
words=(quorvik-cli version --format ""); CURRENT=4; _quorvik-cli
words=(quorvik-cli api GET /x --input ""); CURRENT=6; _quorvik-cli
)";
    // The -f option skips the user's startup files, which could otherwise define functions or
    // print text of their own.
    ProcResult r = e2e::RunProcess({"zsh", "-f", "-c", kDriver, "driver", path}, opts);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Zsh separates name and description with a colon. "FILES" shows that the value of --input was
    // handed to file completion.
    EXPECT_EQ(r.out,
              "config:Manage quorvik-cli configuration\n"
              "--format:Output format: json, table, yaml (default: json)\n"
              "json\ntable\nyaml\n"
              "FILES\n");
  } else {
    ADD_FAILURE() << "zsh is not installed (scripts/install-deps adds it)";
  }
}

}  // namespace
