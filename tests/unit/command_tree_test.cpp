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
#include "cli/root.h"

namespace qv {
namespace {

void forEachFlag(const cli::Command& cmd,
                 const std::function<void(const cli::Command&, const cli::FlagSpec&)>& visit) {
  for (const auto& flag : cmd.LocalFlags()) visit(cmd, flag->spec);
  for (const auto& flag : cmd.PersistentFlags()) visit(cmd, flag->spec);
  for (const auto& child : cmd.Commands()) forEachFlag(*child, visit);
}

// The values a usage text names as a closed set: "Label: a, b, c" (also "a, b, or numeric
// ..."), "Filter: a/b/c" or "(a/b)".
std::set<std::string> namedValues(const std::string& usage) {
  static const std::regex kCommaList(R"(: ([a-z0-9_-]+(?:, (?:or )?[a-z0-9_-]+)+))");
  static const std::regex kSlashList(R"((?:: |\()([a-z0-9_-]+(?:/[a-z0-9_-]+)+))");
  static const std::regex kWord(R"([a-z0-9_-]+)");
  std::set<std::string> values;
  std::smatch m;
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
  auto root = NewRootCmd();
  int checked = 0;
  forEachFlag(*root, [&](const cli::Command& cmd, const cli::FlagSpec& spec) {
    SCOPED_TRACE(cmd.CommandPath() + " --" + spec.name + ": " + spec.usage);
    std::set<std::string> named = namedValues(spec.usage);
    if (spec.usage.starts_with("Comma-separated")) return;  // lists of values, not one value
    std::set<std::string> declared(spec.values.begin(), spec.values.end());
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
  });
  EXPECT_GE(checked, 15);  // --format, the --state flags, methods, directions, ...
}

// What the real tree prints for the command line `args`.
std::string printed(const std::vector<std::string>& args) {
  auto root = NewRootCmd();
  std::FILE* out = std::tmpfile();
  EXPECT_FALSE(cli::Execute(*root, args, out, stderr).has_value());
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

// Every variable the sources read is listed, one line each.
TEST(CommandTree, HelpEnvironmentListsEveryVariableTheProgramsRead) {
  std::string text = helpText("environment");
  static const std::regex kRead(
      R"re((?:getenv|env|envEither|GetEnv)\("([A-Za-z_]+)"(?:, "([A-Za-z_]+)")?\))re");
  std::set<std::string> read;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(std::string(TEST_SOURCE_DIR) + "/../src")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    std::stringstream source;
    source << in.rdbuf();
    std::string s = source.str();
    for (std::sregex_iterator it(s.begin(), s.end(), kRead), end; it != end; ++it) {
      read.insert((*it)[1]);
      if ((*it)[2].matched) read.insert((*it)[2]);
    }
  }
  EXPECT_GE(read.size(), 10u);
  for (const std::string& name : read) {
    EXPECT_NE(text.find("\n  " + name + " "), std::string::npos) << name << " is not listed";
  }
}

TEST(CommandTree, HelpFormattingExplainsTheFormsAndJq) {
  std::string text = helpText("formatting");
  for (const char* word : {"json", "yaml", "table", "--jq", "Examples:"}) {
    EXPECT_NE(text.find(word), std::string::npos) << word;
  }
}

}  // namespace
}  // namespace qv
