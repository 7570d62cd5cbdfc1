// Windows command lines: every argument must arrive unchanged through the C runtime's parsing.
// The quoting is plain text and checked here against a parser written from the rules; the
// Windows programs are checked end to end under wine.
#include "win32/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::win32 {
namespace {

// The C runtime's reading of a command line, the program's name excluded.
std::vector<std::string> parse(std::string_view line) {
  size_t i = 0;
  // The program name: up to a blank outside quotes; quotes toggle, backslashes are plain.
  for (bool quoted = false; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'));
       ++i) {
    if (line[i] == '"') quoted = !quoted;
  }
  std::vector<std::string> args;
  for (;;) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return args;
    std::string arg;
    bool quoted = false;
    while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
      size_t backslashes = 0;
      while (i < line.size() && line[i] == '\\') {
        ++i;
        ++backslashes;
      }
      if (i < line.size() && line[i] == '"') {
        arg.append(backslashes / 2, '\\');
        if (backslashes % 2 == 1) {
          arg += '"';
        } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
          arg += '"';  // "" inside quotes is one quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
      } else {
        arg.append(backslashes, '\\');
        if (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) arg += line[i++];
      }
    }
    args.push_back(std::move(arg));
  }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "plain"},
      {"--owner", "--owner"},
      {"C:\\dir\\file", "C:\\dir\\file"},  // backslashes not before a quote stay single
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"tab\there", "\"tab\there\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"end\\", "end\\"},
      {"space end\\", "\"space end\\\\\""},
      {"\\\"", "\"\\\\\\\"\""},
  };
  for (const auto& [argument, quoted] : cases) EXPECT_EQ(QuoteArgument(argument), quoted);
}

TEST(WindowsCommandLine, EveryArgumentSurvivesTheRoundTrip) {
  const std::vector<std::string> args = {
      "issue",     "+create",      "",       "-",          "--title=a b",
      "a\"b",      "\"",           "\"\"",   "\\",         "\\\\",
      "a\\\\\"b",  "trailing\\\\", "x y\\",  "new\nline",  "\ttab",
      "中文 标题", "'single'",     "%PATH%", "a&b|c<d>e^", "--body \"a b\"  --limit 5",
  };
  std::string line = CommandLine("C:\\Program Files\\quorvik\\quorvik-cli.exe", args);
  EXPECT_EQ(parse(line), args) << line;
  EXPECT_EQ(line.rfind("\"C:\\Program Files\\quorvik\\quorvik-cli.exe\" ", 0), 0u);
  EXPECT_EQ(parse(CommandLine("git", {})), std::vector<std::string>{});
}

}  // namespace
}  // namespace qv::win32
