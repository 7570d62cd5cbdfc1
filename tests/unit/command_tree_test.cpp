// Checks over the program's real command tree: fixed flag values that completion offers, the
// help topics, and the manual.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/root.h"
#include "commands/topics.h"
#include "platform/env.h"

namespace qv {
namespace {

void forEachFlag(const cli::Command& cmd,
                 const std::function<void(const cli::Command&, const cli::Flag&)>& visit) {
  for (const auto& flag : cmd.LocalFlags()) visit(cmd, flag->spec);
  for (const auto& flag : cmd.PersistentFlags()) visit(cmd, flag->spec);
  for (const auto& child : cmd.Commands()) forEachFlag(*child, visit);
}

// The values a usage text names as a closed set: "Label: a, b, c" (also "a, b, or numeric
// ..."), "Filter: a/b/c" or "(a/b)", or a range of numbers "from 1 to 16".
std::set<std::string> namedValues(const std::string& usage) {
  static const std::regex kCommaList(R"(: ([a-z0-9_-]+(?:, (?:or )?[a-z0-9_-]+)+))");
  static const std::regex kSlashList(R"((?:: |\()([a-z0-9_-]+(?:/[a-z0-9_-]+)+))");
  static const std::regex kRange(R"(from ([0-9]+) to ([0-9]+))");
  static const std::regex kWord(R"([a-z0-9_-]+)");
  std::set<std::string> values;
  std::smatch m;
  if (std::regex_search(usage, m, kRange)) {
    for (int n = std::stoi(m[1]); n <= std::stoi(m[2]); ++n) values.insert(std::to_string(n));
    return values;
  }
  std::string list;
  if (std::regex_search(usage, m, kCommaList) || std::regex_search(usage, m, kSlashList)) {
    list = m[1];
  }
  for (std::sregex_iterator it(list.begin(), list.end(), kWord), end; it != end; ++it) {
    if (it->str() != "or") values.insert(it->str());
  }
  return values;
}

TEST(CommandTree, FlagsThatNameAClosedSetOfferItsValues) {
  auto root = commands::NewRootCmd();
  int checked = 0;
  forEachFlag(*root, [&](const cli::Command& cmd, const cli::Flag& spec) {
    SCOPED_TRACE(cmd.CommandPath() + " --" + spec.name + ": " + spec.usage);
    std::set<std::string> named = namedValues(spec.usage);
    if (spec.usage.starts_with("Comma-separated")) return;  // lists of values, not one value
    std::set<std::string> declared(spec.values.begin(), spec.values.end());
    if (spec.integer && spec.integer->max != cli::kNoMaximum) {
      for (long long n = spec.integer->min; n <= spec.integer->max; ++n) {
        declared.insert(std::to_string(n));
      }
    }
    if (named.empty()) {
      EXPECT_TRUE(declared.empty()) << "values declared that the usage does not name";
      return;
    }
    ++checked;
    // Every declared value is named; the named ones are declared, except an open-ended
    // "numeric ..." alternative.
    for (const std::string& v : declared) EXPECT_TRUE(named.count(v)) << v;
    for (const std::string& v : named) {
      if (v != "numeric") {
        EXPECT_TRUE(declared.count(v)) << v;
      }
    }
    // Only the open-ended alternative leaves the set open; every other set is enforced.
    EXPECT_EQ(spec.values_open, named.count("numeric") == 1);
  });
  EXPECT_GE(checked, 15);  // --format, the --state flags, methods, directions, ...
}

// What the real tree prints for the command line `args`.
std::string printed(const std::vector<std::string>& args) {
  auto root = commands::NewRootCmd();
  std::FILE* out = std::tmpfile();
  EXPECT_TRUE(cli::Execute(*root, args, out, stderr).ok());
  std::rewind(out);
  std::string text;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  std::fclose(out);
  return text;
}

std::string candidates(const std::vector<std::string>& words) {
  std::vector<std::string> args{"__complete"};
  args.insert(args.end(), words.begin(), words.end());
  return printed(args);
}

TEST(CommandTree, CompletionOffersFlagValuesAndHelpTopics) {
  struct Case {
    std::vector<std::string> words;
    std::string lines;
  };
  const Case cases[] = {
      {{"issue", "+list", "--state", ""}, "all\nclosed\nopen\n"},
      {{"issue", "+list", "-s", "c"}, "closed\n"},
      {{"issue", "+update", "--state", ""}, "closed\nopen\n"},
      {{"--format", "y"}, "yaml\n"},
      {{"pr", "+list", "--format", ""}, "json\ntable\nyaml\n"},
      {{"milestone", "+list", "--direction", ""}, "asc\ndesc\n"},
      // A flag without fixed values is left to the shell's file name completion.
      {{"api", "GET", "/x", "--input", ""}, ""},
      {{"help", "f"}, "formatting\tOutput formats, and filtering output with --jq\n"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    SCOPED_TRACE(line);
    EXPECT_EQ(candidates(c.words), c.lines);
  }
}

std::string helpText(const std::string& topic) { return printed({"help", topic}); }

// The variables read by the sources that a build of `system` compiles: every source except the
// other system's side of the seams.
std::set<std::string> variablesRead(platform::System system) {
  static const std::regex kRead(
      R"re((?:getenv|env|envEither|GetEnv|GetEnvironmentVariableW)\((?:L?)"([A-Za-z_]+)"(?:, "([A-Za-z_]+)")?)re");
  static const std::regex kPosixSide(R"(/src/platform/posix/|/src/showcase/platform/posix/)");
  static const std::regex kWindowsSide(
      R"(/src/platform/windows/|/src/win32/|/src/showcase/platform/windows/)");
  const std::regex& otherSide = system == platform::System::Windows ? kPosixSide : kWindowsSide;
  std::set<std::string> read;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(TEST_SOURCE_DIR) + "/../src")) {
    if (entry.path().extension() != ".cpp") continue;
    if (std::regex_search(entry.path().generic_string(), otherSide)) continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    std::string s = source.str();
    for (std::sregex_iterator it(s.begin(), s.end(), kRead), end; it != end; ++it) {
      read.insert((*it)[1]);
      if ((*it)[2].matched) read.insert((*it)[2]);
    }
  }
  return read;
}

std::set<std::string> variablesListed(const std::string& text) {
  static const std::regex kLine(R"(\n  ([A-Za-z_]+) +\S)");
  std::set<std::string> listed;
  for (std::sregex_iterator it(text.begin(), text.end(), kLine), end; it != end; ++it) {
    listed.insert((*it)[1]);
  }
  return listed;
}

// Every variable the sources of a build read is listed, one line each, and nothing else: the
// Windows build names USERPROFILE where Linux names HOME, and no session bus.
TEST(CommandTree, HelpEnvironmentListsEveryVariableTheProgramsRead) {
  for (platform::System system : {platform::System::Posix, platform::System::Windows}) {
    SCOPED_TRACE(system == platform::System::Windows ? "Windows" : "POSIX");
    std::set<std::string> read = variablesRead(system);
    EXPECT_GE(read.size(), 10u);
    // PATH is also read by the system's own program lookup (posix_spawnp), not only by name.
    read.insert("PATH");
    EXPECT_EQ(variablesListed(commands::EnvironmentText(system)), read);
  }
  EXPECT_EQ(helpText("environment"), commands::EnvironmentText(platform::ThisSystem()));
  EXPECT_NE(commands::EnvironmentText(platform::System::Posix).find("\n  HOME "),
            std::string::npos);
  EXPECT_NE(commands::EnvironmentText(platform::System::Windows).find("\n  USERPROFILE "),
            std::string::npos);
}

TEST(CommandTree, HelpFormattingExplainsTheFormsAndJq) {
  std::string text = helpText("formatting");
  for (const char* word : {"json", "yaml", "table", "--jq", "Examples:"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace qv
