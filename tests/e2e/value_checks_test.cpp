// Values a record declares as a closed set or as a whole number: anything else is refused in one
// line before any request, on the command line and in a tool call; a --limit the forge does not
// serve is said once on standard error.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/mcp_process.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// Runs commands with bad and good flag values and checks what is printed and what reaches forge_.
// run() gives the command-line rows the same owner and repository, so a refusal concerns the value
// under test and not a missing repository. Refused values must leave the request list empty, while
// accepted ones are recognized by the path of their first request. One test sends its values as
// JSON-RPC messages to a server started with the same env_, and the last one watches standard
// error for the note about page size.
class ValueChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json(R"({"status":0})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-value-checks-42";
  }
  // args is a copy, so the rows and their traces keep only what the table lists. The four words go
  // last: {"issue", "+list", "-l", "0"} runs as issue +list -l 0 --owner o --repo r.
  e2e::ProcResult run(std::vector<std::string> args) {
    args.insert(args.end(), {"--owner", "o", "--repo", "r"});
    return env_.Run(args);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(ValueChecks, ValuesOutsideTheDeclaredSetAreRefusedBeforeAnyRequest) {
  // err is the full message without its newline, and it names the long flag even if the short one
  // was typed: -s MERGED is reported as --state. Matching is case-sensitive, and the sets differ
  // by command: issue +list takes open, but milestone +list wants opening. The id of twenty nines
  // is all digits and still refused; it is larger than a 64-bit integer can hold.
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "+list", "--state", "opne"}, R"(invalid --state "opne": use open, closed or all)"},
      {{"pr", "+list", "-s", "MERGED"}, R"(invalid --state "MERGED": use open, merged or closed)"},
      {{"pr", "+merge", "-i", "7", "-m", "fast-forward"},
       R"(invalid --method "fast-forward": use merge, rebase or squash)"},
      {{"pr", "+review", "-i", "7", "-b", "ok", "-a", "APPROVE"},
       R"(invalid --action "APPROVE": use approve, comment or request-changes)"},
      {{"milestone", "+list", "--state", "open"},
       R"(invalid --state "open": use opening, closed or all)"},
      {{"milestone", "+list", "--sort", "name"},
       R"(invalid --sort "name": use created_on, updated_on, effective_date, issues_count or )"
       R"(percent)"},
      {{"search", "+issues", "-k", "x", "-s", "ALL"},
       R"(invalid --state "ALL": use open, closed or all)"},
      {{"release", "+create", "-t", "2", "-n", "two", "--prerelease", "yes"},
       R"(invalid --prerelease "yes": use true or false)"},
      {{"webhook", "+create", "-u", "U", "--active", "TRUE"},
       R"(invalid --active "TRUE": use true or false)"},
      {{"webhook", "+update", "-i", "7", "--content-type", "xml"},
       R"(invalid --content-type "xml": use json or form)"},
      {{"repo", "+list", "--category", "All"},
       R"(invalid --category "All": use manage, mirror, sync, fork or all)"},
      {{"repo", "+create", "-n", "demo", "--private", "yes"},
       R"(invalid --private "yes": use true or false)"},
      {{"repo", "+batch-create", "--repos", "a", "--private", "1"},
       R"(invalid --private "1": use true or false)"},
      // Whole numbers: digits only, within the command's bounds; the text is sent as typed.
      {{"issue", "+list", "--limit", "x"},
       R"(invalid --limit "x": use a whole number of at least 1)"},
      {{"issue", "+list", "-l", "0"}, R"(invalid --limit "0": use a whole number of at least 1)"},
      {{"issue", "+list", "-p", "2.5"},
       R"(invalid --page "2.5": use a whole number of at least 1)"},
      {{"issue", "+view", "-n", "abc"},
       R"(invalid --number "abc": use a whole number of at least 1)"},
      {{"issue", "+close", "-n", "+4"},
       R"(invalid --number "+4": use a whole number of at least 1)"},
      {{"issue", "+comment", "-n", "-1", "-b", "x"},
       R"(invalid --number "-1": use a whole number of at least 1)"},
      {{"issue", "+create", "-t", "T", "-m", "v1"},
       R"(invalid --milestone "v1": use a whole number of at least 1)"},
      {{"pr", "+view", "-i", "1e3"}, R"(invalid --id "1e3": use a whole number of at least 1)"},
      {{"milestone", "+view", "-i", "99999999999999999999"},
       R"(invalid --id "99999999999999999999": use a whole number of at least 1)"},
      {{"ci", "+logs", "-b", "3", "--stage", "first"},
       R"(invalid --stage "first": use a whole number of at least 1)"},
      // --jobs keeps the words it has always had.
      {{"issue", "+batch-close", "-n", "1", "--jobs", "17"},
       R"(invalid --jobs "17": use a number from 1 to 16)"},
      {{"api", "GET", "/x", "--paginate", "--jobs", "0"},
       R"(invalid --jobs "0": use a number from 1 to 16)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err + "\n");
  }
  // The loop never clears the requests, so a single one sent by any row fails here.
  EXPECT_TRUE(forge_.Requests().empty());
}

TEST_F(ValueChecks, DeclaredValuesAndNumbersPass) {
  // Leading zeros are accepted: 0012 appears in the path just as typed, and 016 passes for --jobs
  // although 17 is refused above.
  const struct {
    std::vector<std::string> args;
    std::string path;
  } cases[] = {
      {{"issue", "+list", "--state", "all", "-p", "3", "-l", "100"}, "/api/v1/o/r/issues.json"},
      {{"milestone", "+list", "--state", "closed", "--sort", "percent"},
       "/api/v1/o/r/milestones.json"},
      {{"issue", "+view", "-n", "0012"}, "/api/v1/o/r/issues/0012.json"},
      // A numeric status id beside the words: that set is open.
      {{"issue", "+update", "-n", "3", "--state", "4", "-t", "x"}, "/api/v1/o/r/issues/3.json"},
      {{"issue", "+batch-close", "-n", "1", "--jobs", "016"}, "/api/v1/o/r/issues/1.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Needed for Requests()[0] below to be this row's first request and not one left from the row
    // before.
    forge_.ClearRequests();
    forge_.On("GET", c.path, forge::Json(R"({"status":0,"subject":"S"})"));
    e2e::ProcResult res = run(c.args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    // Stops the test if nothing was sent, because indexing an empty list is undefined. A command
    // may send further requests; only the first one's path is compared, not its method.
    ASSERT_FALSE(forge_.Requests().empty());
    EXPECT_EQ(forge_.Requests()[0].path, c.path);
  }
}

// A tool call runs the same checks: refused as a failed call, and nothing is sent.
TEST_F(ValueChecks, AToolCallIsRefusedAlike) {
  // Started after SetUp has filled env_ with the base URL and token. One server takes both calls,
  // so the second also shows that a refusal does not end it.
  e2e::McpProcess server(env_, {"mcp", "serve"});
  const std::pair<std::string, std::string> calls[] = {{"state", "opne"}, {"limit", "many"}};
  int id = 0;
  for (const auto& [name, value] : calls) {
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, as here: {"state":"opne","owner":"o","repo":"r"}.
    json arguments = {{name, value}, {"owner", "o"}, {"repo", "r"}};
    SCOPED_TRACE(arguments.dump());
    // The id matters: JSON-RPC treats a message without one as a notification and sends no answer,
    // which would leave ReadMessage with nothing to read. The calls use 1 and 2.
    server.Send({{"jsonrpc", "2.0"},
                 {"id", ++id},
                 {"method", "tools/call"},
                 {"params", {{"name", "issue_list"}, {"arguments", arguments}}}});
    json answer = server.ReadMessage();
    // The refusal arrives as an ordinary result marked isError, not as a JSON-RPC error. If the
    // mark is absent, value() gives false and the check fails.
    EXPECT_EQ(answer["result"].value("isError", false), true) << answer;
    std::string text = answer["result"]["content"][0].value("text", "");
    EXPECT_NE(text.find(name), std::string::npos) << text;
  }
  EXPECT_TRUE(forge_.Requests().empty());
}

TEST_F(ValueChecks, ALimitTheForgeDoesNotServeIsSaidOnceOnStandardError) {
  // The answer reports a limit of 100 whatever was asked for, so the same page serves both the run
  // with 500 and the run with 100.
  const std::string page =
      R"({"status":0,"total_count":300,"page":1,"limit":100,"issues":[{"id":1}]})";
  forge_.On("GET", "/api/v1/o/r/issues.json", forge::Json(page));
  e2e::ProcResult asked = run({"issue", "+list", "--limit", "500"});
  ASSERT_EQ(asked.exit_code, 0) << asked.err;
  EXPECT_EQ(asked.err, "note: the forge serves at most 100 items per page (--limit 500)\n");
  // The note must not disturb standard output, which still parses and holds the forge's answer
  // under data. Comparing parsed values ignores spacing and key order.
  EXPECT_EQ(json::parse(asked.out)["data"], json::parse(page));

  // As many as it serves, or a list without paging numbers: nothing to say.
  e2e::ProcResult served = run({"issue", "+list", "--limit", "100"});
  EXPECT_EQ(served.err, "");
  forge_.On("GET", "/api/v1/o/r/pulls.json", forge::Json(R"({"status":0,"pulls":[]})"));
  // The flag is 500 again, yet no note appears: it depends on the numbers in the answer as well as
  // on what was asked.
  EXPECT_EQ(run({"pr", "+list", "--limit", "500"}).err, "");
}

}  // namespace
