// Help that teaches: every command's help shows examples that the program itself accepts, the
// root's help names the help topics, and `help exit-codes` says what the exit statuses are.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// The words of one shell command line: blanks separate them, single quotes keep everything,
// double quotes keep all but backslash escapes.
std::vector<std::string> shellWords(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      size_t end = line.find('\'', i + 1);
      word += line.substr(i + 1, end - i - 1);
      i = end;
      inWord = true;
    } else if (c == '"') {
      for (++i; i < line.size() && line[i] != '"'; ++i) {
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        word += line[i];
      }
      inWord = true;
    } else {
      if (c == '\\' && i + 1 < line.size()) c = line[++i];
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

// The command lines under "Examples:" of a help text.
std::vector<std::string> examplesOf(const std::string& help) {
  std::vector<std::string> lines;
  size_t at = help.find("\nExamples:\n");
  if (at == std::string::npos) return lines;
  std::istringstream rest(help.substr(at + 11));
  for (std::string line; std::getline(rest, line) && !line.empty();) lines.push_back(line);
  return lines;
}

// The command words below `path` that completion offers.
std::vector<std::string> commandsBelow(e2e::CliEnv& env, std::vector<std::string> path) {
  path.insert(path.begin(), "__complete");
  path.push_back("");
  std::vector<std::string> names;
  std::istringstream lines(env.Run(path).out);
  for (std::string line; std::getline(lines, line);)
    names.push_back(line.substr(0, line.find('\t')));
  return names;
}

// Every example of every command the program runs (the groups' shortcuts, api, config,
// version) is accepted by its command line: it reaches its action, whatever the forge says.
TEST(HelpTeaches, EveryCommandShowsExamplesThatItsCommandLineAccepts) {
  forge::Forge forge;
  forge.SetDefault(forge::Json(R"({"status":0})"));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=zq-examples-5";
  env.env["QUORVIK_REPO"] = "team/tool";
  e2e::TempDir noGit;
  env.env["PATH"] = noGit.path();  // no example may need git to find its repository
  for (const char* file : {"notes.md", "review.md"}) e2e::WriteFile(env.home() + "/" + file, "x");
  for (const char* file : {"issues.csv", "triage.csv", "fixed.csv", "closed-too-early.csv"}) {
    e2e::WriteFile(env.home() + "/" + file, "number\n12\n15\n");
  }

  // The commands that keep local state (configuration, profiles, aliases, the credential) run
  // each in a fresh home and configuration of their own, whose base_url is the stand-in forge
  // too (what one example changes, a base_url elsewhere included, no other example uses), and
  // without the test's token (auth token prints the credential it finds).
  e2e::TempDir scratch;
  const std::string state = scratch.Join("state");
  const std::set<std::string> kLocal = {"config", "auth", "profile", "alias"};
  std::vector<std::vector<std::string>> commands = {{"api"}, {"version"}};
  for (const char* group :
       {"repo", "issue", "pr", "release", "branch", "org", "user", "search", "ci", "commit",
        "milestone", "webhook", "label", "config", "auth", "profile", "alias"}) {
    for (const std::string& sub : commandsBelow(env, {group})) commands.push_back({group, sub});
  }
  ASSERT_GT(commands.size(), 90u);

  const char* const kRefusals[] = {"unknown command",  "unknown flag",  "unknown shorthand",
                                   "flag needs an",    "required flag", "accepts ",
                                   "invalid --",       "the argument ", "bad flag syntax",
                                   "invalid argument", "--body and --"};
  size_t ran = 0;
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> ask = command;
    ask.push_back("--help");
    std::string help = env.Run(ask).out;
    std::vector<std::string> examples = examplesOf(help);
    // The words the command answers to: its name and the aliases its help lists.
    std::string answers = " " + command.back() + ",";
    if (size_t at = help.find("\nAliases:\n  "); at != std::string::npos) {
      answers = " " + help.substr(at + 12, help.find('\n', at + 12) - at - 12) + ",";
    }
    SCOPED_TRACE(command.front() + " " + command.back());
    EXPECT_GE(examples.size(),
              kLocal.count(command.front()) || command.front() == "version" ? 1u : 2u);
    EXPECT_LE(examples.size(), 3u);
    for (const std::string& example : examples) {
      SCOPED_TRACE(example);
      ASSERT_TRUE(example.starts_with("  ")) << "examples are indented by two blanks";
      // A pipe's last command is the example's own; what comes before it is its input. A
      // command substitution, $(...), is the command.
      std::string line =
          example.substr(example.rfind("| ") == std::string::npos ? 2 : example.rfind("| ") + 2);
      if (size_t sub = line.find("$("); sub != std::string::npos) {
        line = line.substr(sub + 2, line.rfind(')') - sub - 2);
      }
      std::vector<std::string> words = shellWords(line);
      std::map<std::string, std::string> saved = env.env;
      while (!words.empty() && words.front().find('=') != std::string::npos) {
        size_t eq = words.front().find('=');
        env.env[words.front().substr(0, eq)] = words.front().substr(eq + 1);
        words.erase(words.begin());
      }
      bool local = kLocal.count(command.front()) > 0;
      if (local) {
        std::filesystem::remove_all(state);
        std::filesystem::create_directories(state + "/cfg");
        e2e::WriteFile(state + "/cfg/config.yaml", "base_url: " + forge.BaseURL() + "\n");
        env.env["QUORVIK_CONFIG_DIR"] = state + "/cfg";  // a variable the example sets too
        env.env["HOME"] = state;
        env.env.erase("QUORVIK_TOKEN");
      }
      ASSERT_FALSE(words.empty());
      EXPECT_EQ(words.front(), "quorvik-cli");
      words.erase(words.begin());
      // Global flags may come first.
      std::vector<std::string> globals;
      while (words.size() > 1 && words.front().starts_with("-")) {
        globals.insert(globals.end(), words.begin(), words.begin() + 2);
        words.erase(words.begin(), words.begin() + 2);
      }
      // The example shows this command: its group and its name or a word it answers to.
      ASSERT_GE(words.size(), command.size());
      EXPECT_EQ(words[0], command[0]);
      if (command.size() > 1) {
        EXPECT_NE(answers.find(" " + words[1] + ","), std::string::npos) << words[1];
      }
      words.insert(words.end(), globals.begin(), globals.end());
      env.allow_secret_output = local;
      e2e::ProcResult res = env.Run(words, "from-standard-input\n");
      env.allow_secret_output = false;
      env.env = saved;
      ++ran;
      for (const char* refusal : kRefusals) {
        EXPECT_FALSE(res.err.starts_with(refusal)) << res.err;
      }
    }
  }
  EXPECT_GT(ran, 180u);
}

TEST(HelpTeaches, RootHelpNamesTheHelpTopics) {
  e2e::CliEnv env;
  e2e::ProcResult root = env.Run({"--help"});
  EXPECT_NE(
      root.out.find("\n\nAdditional help topics:\n"
                    "  environment   Environment variables that the programs read\n"
                    "  exit-codes    Exit statuses, and what each family of commands returns\n"
                    "  formatting    Output formats, and filtering output with --jq\n\n"
                    "Flags:\n"),
      std::string::npos)
      << root.out;
  for (const char* topic : {"environment", "exit-codes", "formatting"}) {
    e2e::ProcResult shown = env.Run({"help", topic});
    EXPECT_EQ(shown.exit_code, 0);
    EXPECT_FALSE(shown.out.empty()) << topic;
  }
  EXPECT_EQ(env.Run({"__complete", "help", "exit"}).out,
            "exit-codes\tExit statuses, and what each family of commands returns\n");
}

// What `help exit-codes` says, held to what the program does.
TEST(HelpTeaches, ExitStatusesAreThoseTheTopicNames) {
  e2e::CliEnv env;
  std::string topic = env.Run({"help", "exit-codes"}).out;
  for (const char* line : {"\n  0    ", "\n  1    ", "\n  130  ", "\n  api  ", "\n  batches "}) {
    EXPECT_NE(topic.find(line), std::string::npos) << line;
  }

  forge::Forge forge;
  forge.SetDefault(forge::Json(R"({"status":0,"subject":"S"})"));
  forge.On("GET", "/api/v1/o/r/issues.json", forge::Json("Not Found\n", 404));
  forge.On("GET", "/api/v1/o/r/issues/2.json", forge::Json("Not Found\n", 404));
  forge.On("GET", "/api/users/nobody.json", forge::Json("Not Found\n", 404));
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=zq-exit-9";
  const struct {
    std::vector<std::string> args;
    int status;
    bool printed;  // an envelope on standard output
  } cases[] = {
      {{"issue"}, 0, false},
      {{"issue", "+list", "--bogus"}, 1, false},
      {{"issue", "+list", "-R", "o/r"}, 1, false},
      {{"issue", "+batch-close", "-n", "1,2", "-R", "o/r"}, 1, true},
      {{"issue", "+batch-close", "-n", "1,2", "-R", "o/r", "--dry-run"}, 0, true},
      {{"api", "GET", "/users/nobody"}, 0, true},
      {{"api", "GET", "/users/nobody", "--query", "a=1;b=2"}, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = env.Run(c.args);
    EXPECT_EQ(res.exit_code, c.status) << res.err;
    EXPECT_EQ(json::parse(res.out, nullptr, false).is_object(), c.printed) << res.out;
  }
  e2e::ProcResult refused = env.Run({"api", "GET", "/users/nobody"});
  EXPECT_EQ(json::parse(refused.out)["ok"], false);

  // Interrupted while waiting for an answer: 128 + SIGINT, nothing printed.
  forge.On("GET", "/api/users/me.json", forge::Response{.never_answer = true});
  if (e2e::TargetIsWindows()) return;  // a console interrupt is no signal to send from here
  e2e::Child child(e2e::Launch(e2e::CliPath(), {"user", "+me"}), env.env, env.home());
  ASSERT_TRUE(child.started());
  for (int i = 0; i < 500 && forge.Requests().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_FALSE(forge.Requests().empty());
  child.Signal(SIGINT);
  EXPECT_EQ(child.Wait(30), 130);
  EXPECT_EQ(child.Out(), "");
}

}  // namespace
