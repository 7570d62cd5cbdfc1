// The table form on a terminal, through the real binary on a pseudo-terminal against the
// demonstration forge: lists that lead with the issue number, cards of single items, batch
// summaries, colour both ways, and forge text that stays harmless. A pipe keeps the table form
// it always had.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/demo.h"
#include "forge/forge.h"

namespace {

const std::map<std::string, std::string> kNoColour{{"NO_COLOR", "1"}};

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Columns a line of ASCII, box and ellipsis characters takes.
size_t columnsOf(const std::string& line) {
  size_t width = 0;
  for (unsigned char c : line) width += (c & 0xC0) != 0x80;
  return width;
}

// The text without the colour sequences the program writes.
std::string uncoloured(const std::string& text) {
  return std::regex_replace(text, std::regex("\x1b\\[[0-9;]*m"), "");
}

class TerminalViews : public ::testing::Test {
 protected:
  TerminalViews() {
    forge::DemoOptions opt;
    opt.origin = forge_.Origin();
    opt.token = "terminal-views-token";
    demo_ = std::make_unique<forge::Demo>(opt);
    forge_.SetHandler([this](const forge::Request& r) { return demo_->Handle(r); });
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = opt.token;
  }

  static std::vector<std::string> onRepo(std::vector<std::string> args) {
    args.insert(args.end(), {"--owner", "mirvo", "--repo", "quorvik-cli", "--format", "table"});
    return args;
  }

  // What a terminal `columns` wide shows for the command on mirvo/quorvik-cli.
  e2e::ProcResult screen(const std::vector<std::string>& args, int columns,
                         const std::map<std::string, std::string>& extra = kNoColour) {
    return e2e::ShowOnTerminal(env_, onRepo(args), columns, extra);
  }

  e2e::ProcResult piped(const std::vector<std::string>& args,
                        const std::map<std::string, std::string>& extra = {}) {
    std::map<std::string, std::string> saved = env_.env;
    for (const auto& [k, v] : extra) env_.env[k] = v;
    e2e::ProcResult res = env_.Run(onRepo(args));
    env_.env = saved;
    return res;
  }

  forge::Forge forge_;
  std::unique_ptr<forge::Demo> demo_;
  e2e::CliEnv env_;
};

TEST_F(TerminalViews, IssueListLeadsWithTheNumberAtEveryWidth) {
  e2e::ProcResult list = screen({"issue", "+list", "--state", "all", "--limit", "5"}, 80);
  ASSERT_EQ(list.exit_code, 0) << list.out;
  EXPECT_EQ(
      list.out,
      "#  title                              state   author  assignee  updated\n"
      "-  -----                              -----   ------  --------  -------\n"
      "1  Table output misaligns wide char\u2026  closed  mirvo   lina      2026-11-10 14:24\n"
      "2  Add --dry-run to batch commands    open    tomas   mirvo     2026-11-11 14:31\n"
      "3  Document the CSV input format      open    yun     tomas     2026-11-12 14:38\n"
      "4  Login fails behind a proxy         open    lina    yun       2026-11-13 14:45\n"
      "5  Support YAML output                closed  mirvo   lina      2026-11-14 14:52\n"
      "showing 5 of 12; next: --page 2\n"
      "not shown: journals, id, created_at, description, done_ratio, fixed_version,\n"
      "issue_tags, priority_id, status_id (--format json shows everything)\n");

  for (int width : {40, 60, 100, 132}) {
    SCOPED_TRACE(width);
    e2e::ProcResult narrow = screen({"issue", "+list", "--state", "all"}, width);
    std::vector<std::string> lines = linesOf(narrow.out);
    ASSERT_GE(lines.size(), 14u) << narrow.out;
    for (const std::string& line : lines) EXPECT_LE(columnsOf(line), width) << line;
    EXPECT_EQ(lines[0].rfind("#   title", 0), 0u) << lines[0];
    EXPECT_EQ(lines[2].rfind("1   Table output", 0), 0u) << lines[2];
    EXPECT_EQ(lines[13].rfind("12  Faster start-up", 0), 0u) << lines[13];
    // Twelve of twelve: no note on further pages.
    EXPECT_EQ(narrow.out.find("showing"), std::string::npos);
  }
  // The last page says nothing of a next one.
  e2e::ProcResult last =
      screen({"issue", "+list", "--state", "all", "--limit", "5", "--page", "3"}, 80);
  EXPECT_EQ(linesOf(last.out).size(), 6u) << last.out;
  EXPECT_EQ(last.out.find("showing"), std::string::npos) << last.out;

  // A pipe gets the table form as it always was: the forge's id first, every column.
  e2e::ProcResult pipe = piped({"issue", "+list", "--state", "all", "--limit", "5"});
  ASSERT_EQ(pipe.exit_code, 0) << pipe.err;
  EXPECT_EQ(pipe.out.rfind("id    created_at        updated_at        assigned_to", 0), 0u)
      << pipe.out;
  EXPECT_EQ(pipe.out.find("showing"), std::string::npos);
}

TEST_F(TerminalViews, SingleItemsAreCards) {
  e2e::ProcResult issue = screen({"issue", "+view", "--number", "2"}, 80);
  ASSERT_EQ(issue.exit_code, 0) << issue.out;
  EXPECT_EQ(issue.out,
            "#2 Add --dry-run to batch commands\n"
            "state:         open\n"
            "author:        tomas\n"
            "assignee:      mirvo\n"
            "updated:       2026-11-11 14:31\n"
            "id:            1002\n"
            "created_at:    2026-11-05 09:44\n"
            "done_ratio:    0\n"
            "fixed_version: v0.2\n"
            "journals:      (none)\n"
            "priority_id:   2\n"
            "status_id:     1\n"
            "\n"
            "Reported while testing: Add --dry-run to batch commands\n"
            "\n"
            "issue_tags:\n"
            "  id    name         color    description\n"
            "  --    ----         -----    -----------\n"
            "  3002  enhancement  #a2eeef  New feature or request\n");

  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> lines;  // that the card shows, in this order
  };
  const Case cases[] = {
      {{"pr", "+view", "--id", "1"},
       {"Align table cells by code points", "state:      open", "author:     lina",
        "This change: Align table cells by code points",
        "files:", "  src/output/table.cpp  modified  12         3"}},
      {{"release", "+view", "--id", "401"},
       {"v0.1.0 preview", "tag_name:         v0.1.0",
        "First preview: repositories, issues and pull requests.",
        "assets:", "  checksums.txt                      76"}},
      {{"repo", "+info"},
       {"mirvo/quorvik-cli", "owner:          mirvo", "visibility:     public",
        "Command-line client for the Quorvik forge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    e2e::ProcResult card = screen(c.args, 80);
    ASSERT_EQ(card.exit_code, 0) << card.out;
    std::vector<std::string> lines = linesOf(card.out);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], c.lines[0]);
    size_t at = 0;
    for (const std::string& want : c.lines) {
      while (at < lines.size() && lines[at] != want) ++at;
      EXPECT_LT(at, lines.size()) << "missing or out of order: " << want << "\n" << card.out;
    }
  }

  // Bodies wrap to the width; no line is wider than the terminal.
  e2e::ProcResult narrow = screen({"issue", "+view", "--number", "2"}, 30);
  std::vector<std::string> lines = linesOf(narrow.out);
  for (const std::string& line : lines) EXPECT_LE(columnsOf(line), 30u) << line;
  EXPECT_NE(narrow.out.find("\nReported while testing: Add\n--dry-run to batch commands\n"),
            std::string::npos)
      << narrow.out;
  // A terminal one column wide is fitted too: its text goes a character a line.
  e2e::ProcResult thinnest = screen({"issue", "+view", "--number", "2"}, 1);
  EXPECT_NE(thinnest.out.find("\nR\ne\np\no\nr\nt\ne\nd\nw\nh\n"), std::string::npos)
      << thinnest.out;

  // In a pipe the view keeps the table form: the first list of the answer (its labels).
  e2e::ProcResult pipe = piped({"issue", "+view", "--number", "2"});
  EXPECT_EQ(pipe.out,
            "id    name         color    description\n"
            "--    ----         -----    -----------\n"
            "3002  enhancement  #a2eeef  New feature or request\n");
}

TEST_F(TerminalViews, BatchSummaryIsItsItemsWithTheCounts) {
  auto withoutDuration = [](const std::string& text) {
    return std::regex_replace(text, std::regex(" in [0-9.]+(ns|\u00b5s|ms|s)\n"), " in T\n");
  };
  e2e::ProcResult batch = screen({"issue", "+batch-close", "--numbers", "2,99,3"}, 80);
  EXPECT_EQ(batch.exit_code, 1);
  EXPECT_EQ(withoutDuration(batch.out),
            "repository: mirvo/quorvik-cli\n"
            "#   status  action\n"
            "-   ------  ------\n"
            "2   closed  close\n"
            "99  failed  close\n"
            "3   closed  close\n"
            "#99: fetch issue: [404] HTTP 404: {\"status\":404,\"message\":\"issue not found\"}\n"
            "3 items: 2 succeeded, 1 failed in T\n"
            "1 of 3 issue(s) failed to close\n");

  e2e::ProcResult dry = screen({"issue", "+batch-close", "--numbers", "4,5", "--dry-run"}, 80);
  EXPECT_EQ(dry.exit_code, 0);
  EXPECT_EQ(dry.out,
            "repository: mirvo/quorvik-cli\n"
            "#  status   action\n"
            "-  ------   ------\n"
            "4  planned  close\n"
            "5  planned  close\n"
            "dry run: 2 planned, nothing was changed\n");

  // In a pipe the summary stays the JSON form of the whole envelope.
  e2e::ProcResult pipe = piped({"issue", "+batch-close", "--numbers", "4", "--dry-run"});
  EXPECT_EQ(pipe.out.rfind("{\n  \"ok\": true,\n  \"data\": {\n", 0), 0u) << pipe.out;
}

TEST_F(TerminalViews, StatesAreColouredUnlessAskedNotTo) {
  const std::vector<std::string> list{"issue", "+list", "--state", "all", "--limit", "5"};
  e2e::ProcResult plain = screen(list, 80);
  e2e::ProcResult coloured = screen(list, 80, {});
  ASSERT_EQ(coloured.exit_code, 0) << coloured.out;
  EXPECT_NE(coloured.out.find("\x1b[31mclosed\x1b[0m  mirvo"), std::string::npos) << coloured.out;
  EXPECT_NE(coloured.out.find("\x1b[32mopen\x1b[0m    tomas"), std::string::npos) << coloured.out;
  // Colour moves nothing: without its sequences the screen is the one without colour.
  EXPECT_EQ(uncoloured(coloured.out), plain.out);
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;

  e2e::ProcResult card = screen({"issue", "+view", "--number", "1"}, 80, {});
  EXPECT_NE(card.out.find("\nstate:         \x1b[31mclosed\x1b[0m\n"), std::string::npos)
      << card.out;
  // In a batch a success is green whatever its word, a failure red, planned items dim.
  e2e::ProcResult batch = screen({"issue", "+batch-close", "--numbers", "2,99"}, 80, {});
  EXPECT_NE(batch.out.find("2   \x1b[32mclosed\x1b[0m"), std::string::npos) << batch.out;
  EXPECT_NE(batch.out.find("99  \x1b[31mfailed\x1b[0m"), std::string::npos) << batch.out;
  e2e::ProcResult dry = screen({"issue", "+batch-close", "--numbers", "3", "--dry-run"}, 80, {});
  EXPECT_NE(dry.out.find("3  \x1b[2mplanned\x1b[0m"), std::string::npos) << dry.out;

  struct Case {
    std::map<std::string, std::string> env;
    bool colour;
  };
  const Case terminal[] = {
      {{{"NO_COLOR", "1"}}, false},
      {{{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false},  // the refusal wins
      {{{"NO_COLOR", ""}}, true},                             // empty counts as unset
      {{{"CLICOLOR_FORCE", "0"}}, true},                      // a terminal is coloured anyway
  };
  for (const Case& c : terminal) {
    e2e::ProcResult r = screen(list, 80, c.env);
    EXPECT_EQ(r.out.find('\x1b') != std::string::npos, c.colour) << r.out;
  }
  // Only the table form is coloured.
  e2e::ProcResult json = e2e::ShowOnTerminal(
      env_, {"issue", "+list", "--owner", "mirvo", "--repo", "quorvik-cli"}, 80, {});
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);

  // A pipe is coloured only when CLICOLOR_FORCE asks, and keeps its own layout.
  e2e::ProcResult pipe = piped(list);
  EXPECT_EQ(pipe.out.find('\x1b'), std::string::npos);
  e2e::ProcResult forced = piped(list, {{"CLICOLOR_FORCE", "1"}});
  EXPECT_NE(forced.out.find("\x1b[31mclosed\x1b[0m"), std::string::npos) << forced.out;
  EXPECT_EQ(uncoloured(forced.out), pipe.out);
  EXPECT_EQ(piped(list, {{"CLICOLOR_FORCE", "0"}}).out, pipe.out);
  EXPECT_EQ(piped(list, {{"CLICOLOR_FORCE", "1"}, {"NO_COLOR", "x"}}).out, pipe.out);
}

// Forge text holding terminal controls, shown through every view with colour on: the only
// escape sequences that reach the terminal are the program's own colours.
TEST(TerminalViewsOfAHostileForge, ShowControlsVisibly) {
  const std::string hostile = R"(\u001b]0;owned\u0007\u001b[2J\r\u009b31m)";
  const std::string visible = "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\u009b31m";
  const std::string issue = R"({"id":1001,"project_issues_index":1,"subject":")" + hostile +
                            R"(","status_name":"open","author":{"login":")" + hostile +
                            R"("},"description":")" + hostile + R"(","k)" + hostile +
                            R"(":"v","issue_tags":[{"id":1,"name":")" + hostile + R"("}]})";
  forge::Forge forge;
  forge.On("GET", "/api/v1/o/r/issues.json",
           forge::Json(R"({"total_count":3,"issues":[)" + issue + "]}"));
  forge.On("GET", "/api/v1/o/r/issues/1.json", forge::Json(issue));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok-terminal-views";
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"issue", "+list"},
        std::vector<std::string>{"issue", "+view", "--number", "1"}}) {
    std::vector<std::string> full = args;
    full.insert(full.end(), {"--owner", "o", "--repo", "r", "--format", "table"});
    e2e::ProcResult r = e2e::ShowOnTerminal(env, full, 200, {});
    SCOPED_TRACE(r.out);
    ASSERT_EQ(r.exit_code, 0);
    std::string shown = uncoloured(r.out);
    for (size_t i = 0; i < shown.size(); ++i) {
      auto c = static_cast<unsigned char>(shown[i]);
      EXPECT_TRUE(c >= 0x20 || c == '\n') << "control " << int(c) << " at " << i;
      EXPECT_FALSE(c == 0xc2 && i + 1 < shown.size() &&
                   static_cast<unsigned char>(shown[i + 1]) <= 0x9f);
    }
    EXPECT_NE(shown.find(visible), std::string::npos);
    EXPECT_NE(r.out.find("\x1b[32mopen\x1b[0m"), std::string::npos);
  }
}

}  // namespace
