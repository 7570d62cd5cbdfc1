// How the first word of a command line that names an alias becomes its expansion: the words
// as a shell splits them, $N from the words after the alias, and what is left alone.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/alias_cmd.h"
#include "commands/root.h"
#include "test_helpers.h"

namespace qv {
namespace {

using Words = std::vector<std::string>;

// Gives each test its own configuration directory and a command tree, because ExpandAlias takes
// the aliases from disk and checks the first word against the commands under the root. gtest
// builds a new fixture for every test, so no alias carries over.
class AliasExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("qv-alias");
    ASSERT_NE(dir_, "");
    setenv("QUORVIK_CONFIG_DIR", dir_.c_str(), 1);
    cli::AddBuiltinCommands(*root_);
  }
  // Puts the variable back before the directory goes, so that nothing later in this process looks
  // for its configuration there. The error code keeps a failed removal from throwing.
  void TearDown() override {
    saved_.Restore();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void aliases(const std::string& yaml) { testing_support::WriteAll(dir_ + "/aliases.yaml", yaml); }

  std::string dir_;
  // Built with the fixture, before SetUp changes the variable, so it can hold the value from
  // before the test.
  testing_support::SavedEnvironment saved_{{"QUORVIK_CONFIG_DIR"}};
  std::unique_ptr<cli::Command> root_ = commands::NewRootCmd();
};

TEST_F(AliasExpansion, WordsAndArguments) {
  // Two layers of quoting apply: YAML unquotes the value first, then the expansion is split as a
  // shell would. In quoted, $1 sits within single quotes and stays literal, while $2 within double
  // quotes becomes z; the unused first argument is still consumed, not appended. $10 is the tenth
  // argument, not $1 followed by 0.
  aliases(
      "plain: issue +list --state open\n"
      "args: issue +view --number $1 --repo $2\n"
      "quoted: \"api POST /x --body '{\\\"a\\\": \\\"$1\\\"}' --header \\\"K: $2 v\\\"\"\n"
      "escapes: 'config set pager less\\ -R\\ \\$1'\n"
      "inword: api GET /v1/$1/$2/issues\n"
      "high: api GET /$10\n"
      "zero: api GET /$0/$x/$\n"
      "empty: \"config set editor ''\"\n");
  const struct {
    Words in, out;
  } rows[] = {
      {{"plain"}, {"issue", "+list", "--state", "open"}},
      {{"plain", "--format", "yaml"}, {"issue", "+list", "--state", "open", "--format", "yaml"}},
      {{"args", "12", "o/r", "-x"}, {"issue", "+view", "--number", "12", "--repo", "o/r", "-x"}},
      // An argument is one part of its word, blanks and quotes in it included.
      {{"args", "1 2", "a'b"}, {"issue", "+view", "--number", "1 2", "--repo", "a'b"}},
      {{"quoted", "x y", "z"},
       {"api", "POST", "/x", "--body", "{\"a\": \"$1\"}", "--header", "K: z v"}},
      {{"escapes"}, {"config", "set", "pager", "less -R $1"}},
      {{"inword", "team", "tool"}, {"api", "GET", "/v1/team/tool/issues"}},
      {{"high", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten"}, {"api", "GET", "/ten"}},
      {{"zero", "a"}, {"api", "GET", "/$0/$x/$", "a"}},
      {{"empty"}, {"config", "set", "editor", ""}},
      // Left alone: a command's name, a flag first, an unknown word.
      {{"issue", "+list"}, {"issue", "+list"}},
      {{"--debug", "plain"}, {"--debug", "plain"}},
      {{"nosuch", "x"}, {"nosuch", "x"}},
      {{}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.in.empty() ? "(none)" : row.in.front());
    auto got = commands::ExpandAlias(*root_, row.in);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, row.out);
  }
  // The highest placeholder in args is $2, so one word is too few and gives an error rather than
  // an empty value.
  auto missing = commands::ExpandAlias(*root_, {"args", "12"});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "alias \"args\" takes 2 arg(s), received 1");
}

TEST_F(AliasExpansion, ACommandsNameIsNeverAnAlias) {
  aliases("issue: version\nhelp: version\ncompletion: version\n");
  for (const Words& words : {Words{"issue"}, Words{"help"}, Words{"completion", "bash"}}) {
    auto got = commands::ExpandAlias(*root_, words);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, words);
  }
}

// YAML accepts the double-quoted value and yields a lone single quote before x, so it is the word
// splitting that fails, not the reading of the file.
TEST_F(AliasExpansion, AnOpenQuoteIsAnErrorOfTheAlias) {
  aliases("bad: \"issue +list --label 'x\"\n");
  auto got = commands::ExpandAlias(*root_, {"bad"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message, "alias \"bad\": unterminated ' in the expansion");
}

}  // namespace
}  // namespace qv
