// --body-file: the body of a new issue or pull request, or of a comment, read from a file or
// from standard input, byte for byte; refused beside --body.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/mcp_process.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

const char kText[] = "## Steps\n\n1. run `x --y`\n2. see \"it\" fail — ça plante\n";

class BodyFile : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
    // Pull request 7 needs an answer of its own, because the default one carries no issue object
    // with an id.
    forge_.On("GET", "/api/o/r/pulls/7.json", forge::Json(R"({"status":0,"issue":{"id":900}})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=zq-bf-31";
    e2e::WriteFile(env_.home() + "/notes.md", kText);
    e2e::WriteFile(env_.home() + "/empty.md", "");
  }
  e2e::ProcResult run(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.end(), {"-R", "o/r"});
    // Without this, requests of an earlier case would spoil the checks for no request and for the
    // batch's count.
    forge_.ClearRequests();
    return env_.Run(args, input);
  }
  // The JSON body of the last request.
  json lastBody() {
    std::vector<forge::Request> sent = forge_.Requests();
    if (sent.empty()) return json();
    // With exceptions off, a body that is not JSON gives a discarded value instead of throwing
    // here.
    return json::parse(sent.back().body, nullptr, false);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(BodyFile, TheTextComesFromTheFileOrStandardInput) {
  const struct {
    std::vector<std::string> args;
    std::string input;
    std::string member;  // of the last request's body
  } cases[] = {
      {{"issue", "+create", "-t", "T", "--body-file", "notes.md"}, "", "description"},
      {{"issue", "comment", "7", "--body-file", "notes.md"}, "", "notes"},
      {{"issue", "+comment", "7", "--body-file", "-"}, kText, "notes"},
      {{"pr", "+create", "-t", "T", "--head", "f", "--body-file", "-"}, kText, "body"},
      {{"pr", "comment", "7", "--body-file", "notes.md"}, "", "notes"},
      {{"issue", "+batch-comment", "-n", "1,2", "--body-file", "notes.md"}, "", "notes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = run(c.args, c.input);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(lastBody().value(c.member, ""), kText);
  }
  // run() clears only at its start, so the last row's requests are still recorded: issues 1 and 2
  // give two. The batch row must therefore stay last.
  EXPECT_EQ(forge_.Requests().size(), 2u);  // the batch: one comment per issue
}

// An empty --body still conflicts with --body-file, so being given counts, not the value. An empty
// file is refused as a missing body, in other words than when neither flag is given.
TEST_F(BodyFile, RefusedBesideBodyAndWhenUnreadable) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "+comment", "7", "-b", "x", "--body-file", "notes.md"},
       "--body and --body-file cannot be used together"},
      {{"pr", "+create", "-t", "T", "--head", "f", "--body", "", "--body-file", "notes.md"},
       "--body and --body-file cannot be used together"},
      {{"issue", "+batch-comment", "-n", "1", "--body-file", "absent.md"},
       "read --body-file: open absent.md: " + e2e::FileNotFoundText()},
      {{"issue", "+comment", "7", "--body-file", "empty.md"}, "required flag --body is missing"},
      {{"issue", "+comment", "7"}, "required flag(s) \"body\" not set"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err + "\n");
    // The refusal has to come before anything is sent, even a lookup.
    EXPECT_TRUE(forge_.Requests().empty());
  }
}

// A tool reads no file of the command line's: the tool has --body and no --body-file.
TEST_F(BodyFile, NoArgumentOfTheTools) {
  e2e::McpProcess server(env_, {"mcp", "serve"});
  server.Send({{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/list"}});
  json tools = server.ReadMessage()["result"]["tools"];
  // Counts the matched tools, since a renamed tool would otherwise skip its checks and let the
  // test pass.
  int checked = 0;
  for (const json& tool : tools) {
    std::string name = tool["name"];
    if (name != "issue_comment" && name != "pr_create" && name != "issue_batch_comment") continue;
    ++checked;
    EXPECT_TRUE(tool["inputSchema"]["properties"].contains("body")) << name;
    EXPECT_FALSE(tool["inputSchema"]["properties"].contains("body-file")) << name;
  }
  EXPECT_EQ(checked, 3);
}

}  // namespace
