// `quorvik-cli mcp serve` as a client sees it: the handshake in each revision and the protocol's
// errors, arguments refused where the model reads why, results that are the command line's own
// envelopes and error lines (cut to fit the result limit), standard output kept for protocol
// messages, the limits, calls at once and their cancellation, and the records' declarations held
// to their actions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/mcp_process.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

json request(const json& id, const std::string& method, json params = json::object()) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}};
}

json call(const json& id, const std::string& tool, json arguments = json::object()) {
  return request(id, "tools/call", {{"name", tool}, {"arguments", std::move(arguments)}});
}

json initialize(const json& id, const std::string& revision) {
  return request(id, "initialize",
                 {{"protocolVersion", revision},
                  {"capabilities", json::object()},
                  {"clientInfo", {{"name", "e2e"}, {"version", "1"}}}});
}

std::string script(const std::vector<json>& messages) {
  std::string text;
  for (const json& m : messages) text += m.dump() + "\n";
  return text;
}

// `pretty` (JSON as the command line prints it) without the blanks and line breaks outside its
// strings.
std::string compactOf(const std::string& pretty) {
  std::string out;
  bool inString = false, escaped = false;
  for (char c : pretty) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == ' ' || c == '\n') {
      continue;
    } else if (c == '"') {
      inString = true;
    }
    out += c;
  }
  return out;
}

// Every line of a server's standard output, each of which must be one JSON-RPC message; the
// answers by the compact text of their ids.
struct Transcript {
  std::vector<json> messages;
  std::map<std::string, json> answers;
  std::vector<json> unanswerable;  // error answers without an id
};

Transcript readTranscript(const std::string& out) {
  Transcript t;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find('\n', start);
    EXPECT_NE(end, std::string::npos) << "the last message has no line break";
    if (end == std::string::npos) end = out.size();
    json m = json::parse(out.substr(start, end - start), nullptr, false);
    EXPECT_FALSE(m.is_discarded()) << "not a JSON line: " << out.substr(start, end - start);
    EXPECT_EQ(m.value("jsonrpc", ""), "2.0");
    EXPECT_FALSE(m.contains("id") && m["id"].is_null()) << "a null id: " << m;
    if (m.contains("id")) {
      EXPECT_EQ(t.answers.count(m["id"].dump()), 0u) << "answered twice: " << m["id"];
      t.answers[m["id"].dump()] = m;
    } else {
      t.unanswerable.push_back(m);
    }
    t.messages.push_back(std::move(m));
    start = end + 1;
  }
  return t;
}

const json& answer(const Transcript& t, const json& id) {
  static const json kNone;
  auto it = t.answers.find(id.dump());
  EXPECT_NE(it, t.answers.end()) << "no answer to " << id;
  return it == t.answers.end() ? kNone : it->second;
}

// Arguments that satisfy a tool's schema: "1" for each required one (a whole number may come as
// its text), and of each set of which one is needed, its first member.
json fillRequired(const json& schema) {
  json arguments = json::object();
  for (const auto& name : schema.value("required", json::array())) {
    arguments[name.get<std::string>()] = "1";
  }
  std::vector<json> sets;
  if (schema.contains("anyOf")) sets.push_back(schema["anyOf"]);
  for (const json& all : schema.value("allOf", json::array())) sets.push_back(all["anyOf"]);
  for (const json& branches : sets) {
    arguments[branches[0]["required"][0].get<std::string>()] = "1";
  }
  return arguments;
}

class McpServer : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-mcp-e2e-0123";
  }
  // Runs `quorvik-cli ARGS` (mcp serve and its flags) on `messages` to the end of its input.
  Transcript serveWith(const std::vector<std::string>& args, const std::vector<json>& messages) {
    last_ = env_.Run(args, script(messages));
    EXPECT_EQ(last_.exit_code, 0) << last_.err;
    return readTranscript(last_.out);
  }
  Transcript serve(const std::vector<json>& messages) {
    return serveWith({"mcp", "serve"}, messages);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
  e2e::ProcResult last_;
};

TEST_F(McpServer, HandshakeInEachRevisionAndTheProtocolsErrors) {
  Transcript t = serve({
      initialize(1, "2025-06-18"),
      initialize(2, "2025-11-25"),
      initialize(3, "2024-11-05"),
      initialize(13, "2025-03-26"),
      {{"jsonrpc", "2.0"}, {"method", "notifications/initialized"}},
      request(4, "ping"),
      json::parse("{\"jsonrpc\":\"2.0\",\"id\":5,\"method\":\"tools/list\"}"),
      request(6, "resources/list"),
      request("seven", "tools/call", {{"arguments", json::object()}}),
      call(8, "no_such_tool"),
  });
  for (auto [id, revision] :
       {std::pair{1, "2025-06-18"}, {2, "2025-11-25"}, {3, "2025-11-25"}, {13, "2025-03-26"}}) {
    const json& result = answer(t, id)["result"];
    EXPECT_EQ(result["protocolVersion"], revision);
    EXPECT_EQ(result["capabilities"], json::parse(R"({"tools":{"listChanged":false}})"));
    EXPECT_EQ(result["serverInfo"]["name"], "quorvik-cli");
  }
  EXPECT_EQ(answer(t, 4)["result"], json::object());
  EXPECT_GT(answer(t, 5)["result"]["tools"].size(), 70u);
  EXPECT_EQ(answer(t, 6)["error"]["code"], -32601);
  EXPECT_EQ(answer(t, 6)["error"]["message"], "method \"resources/list\" not found");
  // A request without a tool's name, or naming none the server has, is no call of a tool.
  EXPECT_EQ(answer(t, "seven")["error"]["code"], -32602);
  EXPECT_EQ(answer(t, 8)["error"],
            json({{"code", -32602}, {"message", "unknown tool \"no_such_tool\""}}));
  EXPECT_EQ(t.messages.size(), 9u);  // the notification is not answered
  EXPECT_EQ(last_.err, "");
}

// Lines that are no message, between good ones; a line too long to read is refused with its id
// when the id can be found in it (before or after the long member, as clients put it).
TEST_F(McpServer, LinesThatAreNoMessageAndLinesTooLongToRead) {
  const std::string pad = std::string(5u << 20, 'x');
  auto huge = [&](const std::string& before, const std::string& after) {
    return R"({"jsonrpc":"2.0",)" + before + R"("method":"ping","params":{"pad":")" + pad +
           R"(","id":0})" + after + "}\n";
  };
  last_ = env_.Run({"mcp", "serve"},
                   script({request(10, "ping")}) + "not json at all\n" + huge(R"("id":90,)", "") +
                       huge("", R"(,"id":"late \"one\"")") +
                       huge(R"("id":91,)", R"(,"id":{"no":"id"})") + huge("", "") + "[" +
                       request(11, "ping").dump() + "]\n" + script({request(12, "ping")}));
  ASSERT_EQ(last_.exit_code, 0) << last_.err;
  Transcript t = readTranscript(last_.out);
  EXPECT_EQ(answer(t, 10)["result"], json::object());
  EXPECT_EQ(answer(t, 12)["result"], json::object());
  const json refused = {{"code", -32600}, {"message", "message refused: larger than 4 MiB"}};
  EXPECT_EQ(answer(t, 90)["error"], refused);
  EXPECT_EQ(answer(t, "late \"one\"")["error"], refused);
  EXPECT_EQ(t.answers.count("0"), 0u);  // an id inside params is not the message's
  ASSERT_EQ(t.unanswerable.size(), 4u);
  EXPECT_EQ(t.unanswerable[0]["error"]["code"], -32700);
  EXPECT_EQ(t.unanswerable[1]["error"], refused);  // its last id is no id
  EXPECT_EQ(t.unanswerable[2]["error"], refused);  // it has none
  EXPECT_EQ(t.unanswerable[3]["error"]["code"], -32600);
  EXPECT_EQ(t.messages.size(), 8u);
}

// The text item is what `--format json` prints, in one line without blanks; a failure's text is
// the error line of standard error. Standard output holds protocol messages only, --debug lines
// included.
TEST_F(McpServer, ResultsAreWhatTheCommandLinePrints) {
  forge_.On("GET", "/api/v1/o/r/issues.json",
            forge::Json(R"({"issues":[{"id":12345678901234567890123,"subject":"a <b> & \"c\"",)"
                        R"("zeta":1,"alpha":[]}],"total_count":1,"page":1,"limit":20})"));
  forge_.On("GET", "/api/users/gone.json", forge::Json("no such user\x1b[2J", 404));

  e2e::ProcResult list = env_.Run({"issue", "+list", "--owner", "o", "--repo", "r"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  e2e::ProcResult gone = env_.Run({"user", "+info", "--login", "gone"});
  ASSERT_EQ(gone.exit_code, 1);

  forge_.ClearRequests();
  Transcript t = serveWith({"--debug", "mcp", "serve", "--max-calls", "1"},
                           {call(1, "issue_list", {{"owner", "o"}, {"repo", "r"}}),
                            call(2, "user_info", {{"login", "gone"}}),
                            call(3, "issue_list", {{"owner", "o"}, {"repo", "r"}})});
  const json& ok = answer(t, 1)["result"];
  ASSERT_EQ(ok["content"].size(), 1u);
  EXPECT_EQ(ok["content"][0]["type"], "text");
  EXPECT_EQ(ok["content"][0]["text"], compactOf(list.out));
  EXPECT_EQ(ok["structuredContent"], json::parse(list.out));
  EXPECT_FALSE(ok.contains("isError"));
  EXPECT_EQ(answer(t, 3)["result"], ok);

  const json& failed = answer(t, 2)["result"];
  EXPECT_EQ(failed["isError"], true);
  ASSERT_EQ(failed["content"].size(), 1u);
  EXPECT_EQ(failed["content"][0]["text"].get<std::string>() + "\n", gone.err);
  EXPECT_FALSE(failed.contains("structuredContent"));

  // The --debug lines went to standard error; one call at a time, the calls shared one
  // kept-alive connection.
  EXPECT_NE(last_.err.find("\u2192 GET " + forge_.BaseURL() + "/v1/o/r/issues.json"),
            std::string::npos)
      << last_.err;
  auto requests = forge_.Requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].remote_port, requests[2].remote_port);
}

TEST_F(McpServer, OwnerAndRepositoryComeFromTheCallTheServerOrTheRemote) {
  forge_.SetDefault(forge::Json("{}"));
  e2e::RunProcess({"git", "init", "-q", env_.cwd}, {.env = env_.env});
  e2e::RunProcess({"git", "-C", env_.cwd, "remote", "add", "origin", "https://h/rem/ote.git"},
                  {.env = env_.env});
  Transcript t = serveWith({"--owner", "srv", "--repo", "own", "mcp", "serve"},
                           {call(1, "repo_info"), call(2, "repo_info", {{"repo", "a/b"}}),
                            call(3, "repo_info", {{"owner", "x"}})});
  serve({call(4, "repo_info")});
  std::multiset<std::string> paths;
  for (const auto& r : forge_.Requests()) paths.insert(r.path);
  EXPECT_EQ(paths, (std::multiset<std::string>{
                       "/api/srv/own.json",  // the server's --owner and --repo
                       "/api/a/b.json",      // OWNER/REPO in repo
                       "/api/x/ote.json",    // the missing repository from the remote
                       "/api/rem/ote.json",  // both from the remote
                   }));
}

TEST_F(McpServer, LimitsListAndAllowOnlyTheirTools) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  forge_.On("GET", "/api/nowhere.json", forge::Json("nothing here", 404));
  auto names = [](const json& list) {
    std::set<std::string> out;
    for (const json& tool : list["result"]["tools"]) out.insert(tool["name"].get<std::string>());
    return out;
  };

  Transcript readOnly = serveWith(
      {"mcp", "serve", "--read-only"},
      {request(1, "tools/list"), call(2, "issue_create", {{"title", "t"}}), call(3, "user_me")});
  for (const json& tool : answer(readOnly, 1)["result"]["tools"]) {
    EXPECT_EQ(tool["annotations"]["readOnlyHint"], true) << tool["name"];
  }
  EXPECT_TRUE(names(answer(readOnly, 1)).count("issue_list"));
  EXPECT_EQ(answer(readOnly, 2)["error"]["code"], -32602);
  EXPECT_EQ(answer(readOnly, 2)["error"]["message"],
            "tool \"issue_create\" is not available: it changes things and the server runs with "
            "--read-only");
  EXPECT_EQ(answer(readOnly, 3)["result"]["structuredContent"]["data"]["login"], "ann");

  Transcript some = serveWith({"mcp", "serve", "--toolsets", "issue, pr"},
                              {request(1, "tools/list"), call(2, "repo_list"), call(3, "api")});
  for (const std::string& name : names(answer(some, 1))) {
    EXPECT_TRUE(name.starts_with("issue_") || name.starts_with("pr_")) << name;
  }
  EXPECT_TRUE(names(answer(some, 1)).count("pr_merge"));
  EXPECT_EQ(answer(some, 2)["error"]["message"],
            "tool \"repo_list\" is not available: group \"repo\" is not in --toolsets");
  EXPECT_EQ(answer(some, 3)["error"]["message"],
            "tool \"api\" is not available: the server runs without --allow-api");

  // The api tool prints a forge failure as an envelope, as the command does (exit 0).
  Transcript api = serveWith(
      {"mcp", "serve", "--allow-api"},
      {request(1, "tools/list"), call(2, "api", {{"method", "get"}, {"path", "users/me"}}),
       call(3, "api", {{"method", "GET"}, {"path", "/nowhere"}}),
       call(4, "api", {{"method", "POST"}, {"path", "/x"}, {"paginate", true}}),
       call(5, "api", {{"method", "GET"}, {"path", "/users/me"}, {"jobs", "4"}}),
       call(6, "api",
            {{"method", "GET"}, {"path", "/users/me"}, {"paginate", true}, {"jobs", "17"}})});
  EXPECT_TRUE(names(answer(api, 1)).count("api"));
  EXPECT_FALSE(names(answer(api, 1)).count("repo_clone"));
  EXPECT_EQ(answer(api, 2)["result"]["structuredContent"]["data"]["login"], "ann");
  // The forge's failure: the envelope says ok false, and so the result is an error.
  EXPECT_EQ(answer(api, 3)["result"]["structuredContent"]["ok"], false);
  EXPECT_EQ(answer(api, 3)["result"]["isError"], true);
  EXPECT_EQ(answer(api, 4)["result"]["content"][0]["text"], "--paginate requires GET");
  EXPECT_EQ(answer(api, 5)["result"]["content"][0]["text"], "--jobs requires --paginate");
  EXPECT_EQ(answer(api, 6)["result"]["content"][0]["text"],
            "tool \"api\": argument \"jobs\" must be a number from 1 to 16, not \"17\"");

  struct Refused {
    std::vector<std::string> args;
    std::string err;
  };
  const Refused refused[] = {
      {{"mcp", "serve", "--toolsets", "issues"},
       "unknown toolset \"issues\" in --toolsets: use branch, ci, commit, issue, label, "
       "milestone, org, pr, release, repo, search, user, webhook\n"},
      {{"mcp", "serve", "--read-only", "--allow-api"},
       "--allow-api cannot be combined with --read-only: the api tool sends any request\n"},
      {{"mcp", "serve", "--jq", ".data"},
       "--jq cannot be used with mcp serve: results are envelopes\n"},
      {{"--format", "table", "mcp", "serve"},
       "--format cannot be used with mcp serve: results are JSON envelopes\n"},
      {{"mcp", "serve", "extra"}, "accepts 0 arg(s), received 1\n"},
      {{"mcp", "serve", "--max-calls", "0"},
       "invalid --max-calls \"0\": use a number from 1 to 16\n"},
      {{"mcp", "serve", "--max-calls", "17"},
       "invalid --max-calls \"17\": use a number from 1 to 16\n"},
      {{"mcp", "serve", "--max-calls", "four"},
       "invalid --max-calls \"four\": use a number from 1 to 16\n"},
      {{"mcp", "serve", "--max-result-bytes", "4095"},
       "invalid --max-result-bytes \"4095\": use a number of bytes, at least 4096\n"},
      {{"mcp", "serve", "--max-result-bytes", "1e6"},
       "invalid --max-result-bytes \"1e6\": use a number of bytes, at least 4096\n"},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(::testing::PrintToString(r.args));
    e2e::ProcResult res = env_.Run(r.args, script({request(1, "ping")}));
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, r.err);
  }
}

// With 2025-11-25, arguments that break a tool's schema give a failed result whose text names the
// argument and what it takes, which the host shows the model; the revisions before it have them
// as -32602 errors. Nothing reaches the forge.
TEST_F(McpServer, ArgumentErrorsAreResultsTheModelReads) {
  const struct {
    std::string tool;
    json arguments;
    std::string why;
  } cases[] = {
      {"issue_list",
       {{"owner", "o"}, {"repo", "r"}, {"limit", 0}},
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not 0"},
      {"milestone_list",
       {{"state", "open"}},
       "tool \"milestone_list\": argument \"state\" must be one of \"opening\", \"closed\" or "
       "\"all\", not \"open\""},
      {"issue_update",
       {{"number", 2}},
       "tool \"issue_update\": needs one of the arguments \"title\", \"body\" or \"state\""},
      {"issue_list",
       {{"colour", "red"}},
       "tool \"issue_list\": unknown argument \"colour\"; its arguments are state, page, limit, "
       "owner and repo"},
      {"user_me",
       {{"owner", "o"}},
       "tool \"user_me\": unknown argument \"owner\"; it takes no arguments"},
      {"issue_view", json::object(),
       "tool \"issue_view\": missing required argument \"number\", a whole number of at least 1: "
       "The issue's project_issues_index, not its id"},
      {"issue_batch_close",
       {{"numbers", "1"}, {"dry-run", "yes"}},
       "tool \"issue_batch_close\": argument \"dry-run\" must be a boolean, not a string"},
      {"issue_list", json::array(),
       "tool \"issue_list\": arguments must be an object, not an array"},
  };
  for (const char* revision : {"2025-11-25", "2025-06-18", "2025-03-26"}) {
    SCOPED_TRACE(revision);
    std::vector<json> messages{initialize("init", revision)};
    for (size_t i = 0; i < std::size(cases); i++) {
      messages.push_back(call(static_cast<int>(i), cases[i].tool, cases[i].arguments));
    }
    Transcript t = serve(messages);
    for (size_t i = 0; i < std::size(cases); i++) {
      const json& got = answer(t, static_cast<int>(i));
      if (std::string(revision) == "2025-11-25") {
        EXPECT_EQ(got["result"], json({{"content", {{{"type", "text"}, {"text", cases[i].why}}}},
                                       {"isError", true}}));
      } else {
        EXPECT_EQ(got["error"], json({{"code", -32602}, {"message", cases[i].why}}));
      }
    }
  }
  EXPECT_TRUE(forge_.Requests().empty());
}

// isError is true exactly when the command fails: its exit status is not 0, or its envelope says
// ok false (the api tool prints a forge failure so, and exits 0).
TEST_F(McpServer, IsErrorExactlyWhenTheCommandFails) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  forge_.On("GET", "/api/users/gone.json", forge::Json(R"({"message":"no such user"})", 404));
  forge_.On("GET", "/api/v1/o/r/issues.json", forge::Json(R"({"issues":[],"total_count":0})"));
  forge_.On("GET", "/api/v1/o/r/issues/1.json",
            forge::Json(R"({"subject":"s","description":"d"})"));
  forge_.On("PATCH", "/api/v1/o/r/issues/1.json", forge::Json(R"({"issue":{}})"));
  const struct {
    std::vector<std::string> command;
    std::string tool;
    json arguments;
  } cases[] = {
      {{"issue", "+list", "--owner", "o", "--repo", "r"},
       "issue_list",
       {{"owner", "o"}, {"repo", "r"}}},
      {{"user", "+info", "--login", "gone"}, "user_info", {{"login", "gone"}}},
      {{"api", "GET", "/users/me"}, "api", {{"method", "GET"}, {"path", "/users/me"}}},
      {{"api", "GET", "/users/gone"}, "api", {{"method", "GET"}, {"path", "/users/gone"}}},
      {{"issue", "+batch-close", "--numbers", "1,2", "--owner", "o", "--repo", "r"},
       "issue_batch_close",
       {{"numbers", "1,2"}, {"owner", "o"}, {"repo", "r"}}},
  };
  std::vector<json> calls;
  for (size_t i = 0; i < std::size(cases); i++) {
    calls.push_back(call(static_cast<int>(i), cases[i].tool, cases[i].arguments));
  }
  Transcript t = serveWith({"mcp", "serve", "--allow-api"}, calls);
  int failures = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    SCOPED_TRACE(cases[i].tool);
    e2e::ProcResult run = env_.Run(cases[i].command);
    json printed = json::parse(run.out.empty() ? "null" : run.out);
    bool failed = run.exit_code != 0 || (printed.is_object() && printed["ok"] == false);
    failures += failed;
    const json& result = answer(t, static_cast<int>(i))["result"];
    EXPECT_EQ(result.value("isError", false), failed) << result;
    if (!run.out.empty()) {
      json structured = result["structuredContent"];
      if (printed.contains("data") && printed["data"].contains("duration")) {
        printed["data"].erase("duration");
        structured["data"].erase("duration");
      }
      EXPECT_EQ(structured, printed);
    }
  }
  EXPECT_EQ(failures, 3);  // user_info, the api's 404 and the batch's issue 2
}

// From 2025-06-18 on every tool has the envelope as its output schema and a title of its own,
// and a result holds the envelope as structuredContent too; 2025-03-26 has neither (the title is
// an annotation there), and a result is its text alone.
TEST_F(McpServer, OutputSchemaAndStructuredContentWhereTheRevisionHasThem) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  const json envelope =
      json::parse(R"({"type":"object","properties":{"ok":{"type":"boolean"}},"required":["ok"]})");
  for (const char* revision : {"2025-11-25", "2025-06-18", "2025-03-26"}) {
    SCOPED_TRACE(revision);
    bool structured = std::string(revision) != "2025-03-26";
    Transcript t =
        serveWith({"mcp", "serve", "--allow-api"},
                  {initialize(0, revision), request(1, "tools/list"), call(2, "user_me")});
    const json& tools = answer(t, 1)["result"]["tools"];
    ASSERT_GT(tools.size(), 70u);
    for (const json& tool : tools) {
      std::string title = structured ? tool.value("title", "") : "";
      if (structured) {
        EXPECT_EQ(tool.value("outputSchema", json()), envelope) << tool["name"];
        EXPECT_FALSE(tool["annotations"].contains("title")) << tool["name"];
      } else {
        EXPECT_FALSE(tool.contains("outputSchema")) << tool["name"];
        EXPECT_FALSE(tool.contains("title")) << tool["name"];
        title = tool["annotations"].value("title", "");
      }
      EXPECT_FALSE(title.empty()) << tool["name"];
      EXPECT_TRUE(tool["description"].get<std::string>().starts_with(title + ": ")) << tool["name"];
    }
    const json& result = answer(t, 2)["result"];
    EXPECT_EQ(result["content"], json::parse(R"([{"type":"text","text":"{\"ok\":true,)"
                                             R"(\"data\":{\"login\":\"ann\"}}"}])"));
    EXPECT_EQ(result.contains("structuredContent"), structured);
  }
}

// A result larger than --max-result-bytes keeps the first items of its list that fit and says
// how many were left out and how to ask for them; an answer without a list keeps the first bytes
// of its longest text. Either is no error.
TEST_F(McpServer, ResultsLargerThanTheLimitAreCutToFit) {
  json issues = json::array();
  for (int i = 1; i <= 300; i++) {
    issues.push_back({{"id", i},
                      {"subject", "issue " + std::to_string(i)},
                      {"description", std::string(200, 'a' + i % 26)}});
  }
  forge_.On("GET", "/api/v1/o/r/issues.json",
            forge::Json(json{{"issues", issues}, {"total_count", 300}}.dump()));
  // A text of 3 MiB whose characters take two bytes each.
  std::string body;
  for (int i = 0; i < (3 << 20) / 2; i++) body += "\u00e9";
  forge_.On("GET", "/api/v1/o/r/issues/5.json",
            forge::Json(json{{"subject", "long"}, {"description", body}}.dump()));
  json repo = {{"owner", "o"}, {"repo", "r"}};
  json view = repo;
  view["number"] = "5";

  auto sizes = [](const std::string& out) {
    // The size of each result as sent, by id: its line without the message around it.
    std::map<int, size_t> size;
    for (size_t start = 0; start < out.size();) {
      size_t end = out.find('\n', start);
      json m = json::parse(out.substr(start, end - start));
      size[m["id"].get<int>()] =
          end - start - std::string(R"({"jsonrpc":"2.0","id":1,"result":})").size();
      start = end + 1;
    }
    return size;
  };
  Transcript t =
      serveWith({"mcp", "serve", "--max-result-bytes", "16384"}, {call(1, "issue_list", repo)});
  std::map<int, size_t> small = sizes(last_.out);
  Transcript whole = serve({call(1, "issue_list", repo), call(2, "issue_view", view)});
  std::map<int, size_t> standard = sizes(last_.out);

  const json& cut = answer(t, 1)["result"];
  EXPECT_FALSE(cut.contains("isError"));
  EXPECT_LE(small[1], 16384u);
  const json& kept = cut["structuredContent"]["data"]["issues"];
  size_t shown = kept.size();
  ASSERT_GT(shown, 10u);
  ASSERT_LT(shown, 300u);
  for (size_t i = 0; i < shown; i++) EXPECT_EQ(kept[i], issues[i]);
  EXPECT_EQ(cut["structuredContent"]["meta"]["total_count"], 300);
  // Not much more was left out than had to be: one more item would not have fitted.
  EXPECT_GT(small[1] + 2 * issues[shown].dump().size() + 40, 16384u);
  ASSERT_EQ(cut["content"].size(), 2u);
  EXPECT_EQ(json::parse(cut["content"][0]["text"].get<std::string>()), cut["structuredContent"]);
  std::string n = std::to_string(shown);
  EXPECT_EQ(cut["content"][1]["text"],
            "This result was cut to fit the server's limit of 16384 bytes (mcp serve "
            "--max-result-bytes): data.issues holds the first " +
                n + " of its 300 items (" + std::to_string(300 - shown) +
                " left out). For the rest, ask for at most " + n +
                " items at a time with limit, and for the next ones with page.");

  // The default limit, 256 KiB: all 300 issues fit; the 3 MiB text does not.
  EXPECT_EQ(answer(whole, 1)["result"]["structuredContent"]["data"]["issues"], issues);
  EXPECT_EQ(answer(whole, 1)["result"]["content"].size(), 1u);
  const json& text = answer(whole, 2)["result"];
  EXPECT_FALSE(text.contains("isError"));
  EXPECT_LE(standard[2], 256u << 10);
  EXPECT_GT(standard[2], 200u << 10);
  std::string description = text["structuredContent"]["data"]["description"];
  EXPECT_EQ(description, body.substr(0, description.size()));
  EXPECT_EQ(text["structuredContent"]["data"]["subject"], "long");
  ASSERT_EQ(text["content"].size(), 2u);
  EXPECT_EQ(text["content"][1]["text"],
            "This result was cut to fit the server's limit of 262144 bytes (mcp serve "
            "--max-result-bytes): data.description holds the first " +
                std::to_string(description.size()) + " of its 3145728 bytes.");
}

// Calls run up to --max-calls at once (4 unless told), each over a connection of its own, and
// are answered as they end: a quick call is answered while slow ones wait for the forge; a call
// past the limit starts when one of them ends.
TEST_F(McpServer, CallsRunAtOnceEachOnItsOwnConnection) {
  forge_.SetHandler([](const forge::Request& r) {
    if (r.path.starts_with("/api/users/slow")) return forge::Response{.never_answer = true};
    return forge::Json(R"({"login":"ann"})");
  });
  auto cancel = [](const json& id) {
    return json{
        {"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", id}}}};
  };
  for (auto [args, calls] : {std::pair{std::vector<std::string>{"mcp", "serve"}, 4},
                             {{"mcp", "serve", "--max-calls", "2"}, 2}}) {
    SCOPED_TRACE(calls);
    forge_.ClearRequests();
    auto slowSeen = [&](size_t want) {
      std::vector<forge::Request> slow;
      for (int i = 0; i < 3000; i++) {
        slow.clear();
        for (const auto& r : forge_.Requests()) {
          if (r.path.starts_with("/api/users/slow")) slow.push_back(r);
        }
        if (slow.size() >= want) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      return slow;
    };
    e2e::McpProcess server(env_, args);
    for (int i = 0; i <= calls; i++) {
      server.Send(
          call("slow" + std::to_string(i), "user_info", {{"login", "slow" + std::to_string(i)}}));
    }
    std::vector<forge::Request> slow = slowSeen(calls);
    ASSERT_EQ(slow.size(), static_cast<size_t>(calls));
    std::set<int> ports;
    for (const auto& r : slow) ports.insert(r.remote_port);
    EXPECT_EQ(ports.size(), static_cast<size_t>(calls));

    // Every worker waits; the quick call waits behind the call past the limit until one of them
    // is cancelled; then the last slow one starts, and the quick one after it.
    server.Send(call("quick", "user_me"));
    server.Send(request("ping", "ping"));
    EXPECT_EQ(server.ReadMessage()["id"], "ping");
    server.Send(cancel("slow0"));
    EXPECT_EQ(slowSeen(calls + 1).size(), static_cast<size_t>(calls + 1));
    server.Send(cancel("slow1"));
    json quick = server.ReadMessage();
    EXPECT_EQ(quick["id"], "quick");
    EXPECT_EQ(quick["result"]["structuredContent"]["data"]["login"], "ann");
    for (int i = 2; i <= calls; i++) server.Send(cancel("slow" + std::to_string(i)));
    server.CloseInput();
    EXPECT_EQ(server.Wait(60), 0);
    EXPECT_EQ(server.ReadLine(1), std::nullopt);  // no cancelled call is answered
  }
}

// Files a tool reads or writes are named relative to the server's working directory and stay
// inside it.
TEST_F(McpServer, LocalFilesStayInsideTheWorkingDirectory) {
  e2e::WriteFile(env_.cwd + "/lists/issues.csv", "number\n7\n8\n");
  json repo = {{"owner", "o"}, {"repo", "r"}};
  json inside = repo, outside = repo, absolute = repo, download = repo;
  inside.update({{"from", "lists/issues.csv"}, {"dry-run", true}});
  outside.update({{"from", "../outside.csv"}, {"dry-run", true}});
  absolute.update({{"from", env_.cwd + "/lists/issues.csv"}, {"dry-run", true}});
  download.update({{"id", "1"}, {"asset", "a.bin"}, {"dir", "/tmp"}});
  Transcript t =
      serve({call(1, "issue_batch_close", inside), call(2, "issue_batch_close", outside),
             call(3, "issue_batch_close", absolute), call(4, "release_download", download)});
  const json& summary = answer(t, 1)["result"]["structuredContent"]["data"];
  EXPECT_EQ(summary["total"], 2) << answer(t, 1);
  for (int id : {2, 3}) {
    EXPECT_EQ(answer(t, id)["result"]["isError"], true);
    EXPECT_EQ(answer(t, id)["result"]["content"][0]["text"],
              "tool \"issue_batch_close\": argument \"from\" must be a relative path inside the "
              "server's working directory");
  }
  EXPECT_EQ(answer(t, 4)["result"]["isError"], true);
  EXPECT_TRUE(forge_.Requests().empty());
}

// A result never holds the credential nor a byte of a file a call read: the credentials file is
// refused whatever path leads to it (a hard link too), another profile's as well, a cell that is
// no issue number is named by its place, and the credentials the server holds are hidden from
// its first answer on, before any request looked them up.
TEST_F(McpServer, NoResultHoldsTheCredentialOrTheBytesOfAFile) {
  const std::string stored = "tok-mcp-stored-4567";
  const std::string envToken = env_.env["QUORVIK_TOKEN"];
  // The Windows build keeps its credentials file in the wine profile, not under HOME.
  const bool storedHere = !e2e::TargetIsWindows();
  if (storedHere) {
    e2e::WriteFile(env_.credentials_path(), stored);
    std::filesystem::create_hard_link(env_.credentials_path(), env_.cwd + "/cred.csv");
    const std::string profileCredentials =
        env_.home() + "/.config/quorvik-cli/profiles/b/credentials";
    e2e::RegisterSecret("tok-mcp-profile-2345");
    e2e::WriteFile(profileCredentials, "tok-mcp-profile-2345");
    std::filesystem::create_hard_link(profileCredentials, env_.cwd + "/other.csv");
  }
  e2e::RegisterSecret("private-cell-8901");
  e2e::WriteFile(env_.cwd + "/notes/first.csv", "title,number\na,5\nb,private-cell-8901\n");
  auto batch = [](json extra) {
    json arguments = {{"owner", "o"}, {"repo", "r"}, {"dry-run", true}};
    arguments.update(extra);
    return arguments;
  };
  Transcript t = serve({
      call(1, "issue_batch_close", batch({{"from", ".config/quorvik-cli/credentials"}})),
      call(2, "issue_batch_close", batch({{"from", "./.config//quorvik-cli/credentials"}})),
      call(3, "issue_batch_close", batch({{"from", "cred.csv"}})),
      call(4, "issue_batch_close", batch({{"from", "notes/first.csv"}})),
      call(5, "issue_batch_close", batch({{"numbers", envToken}})),
      call(6, "issue_batch_close", batch({{"numbers", stored}})),
      call(7, "issue_batch_close", batch({{"from", "other.csv"}})),
  });
  auto text = [&](int id) {
    const json& result = answer(t, id)["result"];
    EXPECT_EQ(result.value("isError", false), true) << result;
    return result["content"][0].value("text", "");
  };
  if (storedHere) {
    for (auto [id, path] : {std::pair{1, ".config/quorvik-cli/credentials"},
                            {2, "./.config//quorvik-cli/credentials"},
                            {3, "cred.csv"},
                            {7, "other.csv"}}) {
      EXPECT_EQ(text(id), "read issue numbers from CSV: open " + std::string(path) +
                              ": refused: it is the file of the stored credential");
    }
  }
  EXPECT_EQ(text(4),
            "invalid issue number at line 3, column 2 of notes/first.csv: issue numbers must be "
            "integers");
  EXPECT_EQ(text(5), "invalid issue number \"***\": issue numbers must be integers");
  if (storedHere) {
    EXPECT_EQ(text(6), "invalid issue number \"***\": issue numbers must be integers");
  }
  EXPECT_TRUE(forge_.Requests().empty());
}

// Symbolic links are followed as far as they stay inside the working directory: a path that a
// link leads outside is refused as an outside path is, for reading and for writing, the last
// component too, a dangling link as well.
TEST_F(McpServer, LinksThatLeadOutsideAreRefused) {
  e2e::TempDir outside;
  e2e::RegisterSecret("secret-shadow-line");
  e2e::WriteFile(outside.Join("shadow"), "secret-shadow-line:x\n");
  e2e::WriteFile(env_.cwd + "/real/ok.csv", "3\n");
  namespace fs = std::filesystem;
  fs::create_directory_symlink(outside.path(), env_.cwd + "/etclink");
  fs::create_symlink(outside.Join("shadow"), env_.cwd + "/shadow.csv");
  fs::create_directory_symlink(outside.path(), env_.cwd + "/outlink");
  fs::create_directory_symlink(outside.Join("none"), env_.cwd + "/dangling");
  fs::create_directory_symlink("real", env_.cwd + "/inlink");
  json repo = {{"owner", "o"}, {"repo", "r"}};
  auto with = [&](json extra) {
    json arguments = repo;
    arguments.update(extra);
    return arguments;
  };
  const std::pair<std::string, json> refused[] = {
      {"issue_batch_close", with({{"from", "etclink/shadow"}, {"dry-run", true}})},
      {"issue_batch_close", with({{"from", "shadow.csv"}, {"dry-run", true}})},
      {"issue_batch_close", with({{"from", "real/../etclink/shadow"}, {"dry-run", true}})},
      {"release_download", with({{"id", "1"}, {"asset", "a.bin"}, {"dir", "outlink"}})},
      {"release_download", with({{"id", "1"}, {"asset", "a.bin"}, {"dir", "outlink/new/dir"}})},
      {"release_download", with({{"id", "1"}, {"asset", "a.bin"}, {"dir", "dangling"}})},
  };
  std::vector<json> calls;
  for (size_t i = 0; i < std::size(refused); i++) {
    calls.push_back(call(static_cast<int>(i), refused[i].first, refused[i].second));
  }
  calls.push_back(
      call("inside", "issue_batch_close", with({{"from", "inlink/ok.csv"}, {"dry-run", true}})));
  Transcript t = serve(calls);
  for (size_t i = 0; i < std::size(refused); i++) {
    const json& got = answer(t, static_cast<int>(i));
    if (e2e::TargetIsWindows() && refused[i].second.value("dir", "") == "dangling") {
      // Wine shows the Windows side nothing of a dangling link of the Unix side, so the path
      // seems free; the call ends when it finds the name taken.
      EXPECT_EQ(got["result"]["isError"], true) << got;
      continue;
    }
    const std::string& tool = refused[i].first;
    std::string flag = tool == "release_download" ? "dir" : "from";
    EXPECT_EQ(got["result"]["isError"], true) << i;
    EXPECT_EQ(got["result"]["content"][0]["text"],
              "tool \"" + tool + "\": argument \"" + flag +
                  "\" must be a relative path inside the server's working directory")
        << i;
  }
  EXPECT_EQ(answer(t, "inside")["result"]["structuredContent"]["data"]["total"], 1)
      << answer(t, "inside");
  if (!e2e::TargetIsWindows()) {
    EXPECT_TRUE(forge_.Requests().empty());
  }
  EXPECT_FALSE(fs::exists(outside.Join("a.bin")));
  EXPECT_FALSE(fs::exists(outside.Join("new")));
  EXPECT_FALSE(fs::exists(outside.Join("none")));
}

// The check when a call arrives is not the only one: a directory replaced by a link to the
// outside while the call waited for its turn (behind a slow one) does not lead the call there.
TEST_F(McpServer, ALinkSwappedInAfterTheCheckDoesNotWin) {
  e2e::TempDir outside;
  e2e::RegisterSecret("secret-swapped-cell");
  e2e::WriteFile(outside.Join("x.csv"), "secret-swapped-cell\n");
  e2e::WriteFile(env_.cwd + "/lists/x.csv", "4\n");
  std::filesystem::create_directories(env_.cwd + "/out");
  forge_.On("GET", "/api/users/slow.json", forge::Response{.never_answer = true});
  forge_.On("GET", "/api/o/r/releases/1.json",
            forge::Json(R"({"assets":[{"name":"a.bin","download_url":")" + forge_.Origin() +
                        R"(/files/a.bin"}]})"));
  forge_.On("GET", "/files/a.bin", {.body = "payload"});

  e2e::McpProcess server(env_, {"mcp", "serve", "--max-calls", "1"});
  server.Send(call("slow", "user_info", {{"login", "slow"}}));
  bool arrived = false;
  for (int i = 0; i < 3000 && !arrived; i++) {
    for (const auto& r : forge_.Requests()) arrived |= r.path == "/api/users/slow.json";
    if (!arrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(arrived);
  server.Send(call(1, "issue_batch_close",
                   {{"owner", "o"}, {"repo", "r"}, {"from", "lists/x.csv"}, {"dry-run", true}}));
  server.Send(
      call(2, "release_download",
           {{"owner", "o"}, {"repo", "r"}, {"id", "1"}, {"asset", "a.bin"}, {"dir", "out"}}));
  server.Send(request(3, "ping"));  // answered once both calls have been read and checked
  EXPECT_EQ(server.ReadMessage()["id"], 3);
  namespace fs = std::filesystem;
  fs::rename(env_.cwd + "/lists", env_.cwd + "/lists.old");
  fs::create_directory_symlink(outside.path(), env_.cwd + "/lists");
  fs::rename(env_.cwd + "/out", env_.cwd + "/out.old");
  fs::create_directory_symlink(outside.path(), env_.cwd + "/out");
  server.Send({{"jsonrpc", "2.0"},
               {"method", "notifications/cancelled"},
               {"params", {{"requestId", "slow"}}}});
  std::map<std::string, json> answers;
  for (int i = 0; i < 2; i++) {
    json m = server.ReadMessage();
    answers[m["id"].dump()] = m;
  }
  server.CloseInput();
  EXPECT_EQ(server.Wait(60), 0);
  EXPECT_EQ(answers["1"]["result"]["isError"], true) << answers["1"];
  EXPECT_EQ(answers["1"]["result"]["content"][0]["text"],
            "read issue numbers from CSV: open lists/x.csv: the path leads outside the working "
            "directory");
  EXPECT_EQ(answers["2"]["result"]["isError"], true) << answers["2"];
  EXPECT_EQ(answers["2"]["result"]["content"][0]["text"],
            "failed to create directory out: open out: the path leads outside the working "
            "directory");
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  for (const auto& r : forge_.Requests()) EXPECT_NE(r.path, "/files/a.bin");
}

// A download of a tool call writes no file whose path has a component starting with "." (.git,
// .ssh, .bashrc) and never replaces a file; the command line writes both as asked.
TEST_F(McpServer, DownloadsWriteNoHiddenFileAndReplaceNone) {
  json assets = json::array();
  for (const char* name : {"config", ".bashrc", "a.bin"}) {
    assets.push_back(
        {{"name", name}, {"download_url", forge_.Origin() + "/files/" + std::string(name)}});
    forge_.On("GET", "/files/" + std::string(name), {.body = "from the forge"});
  }
  forge_.On("GET", "/api/o/r/releases/1.json", forge::Json(json{{"assets", assets}}.dump()));
  e2e::WriteFile(env_.cwd + "/.git/config", "[core]\n");
  e2e::WriteFile(env_.cwd + "/d/a.bin", "mine");
  std::filesystem::create_directory_symlink(".git", env_.cwd + "/gitlink");
  auto download = [](const std::string& asset, const std::string& dir) {
    return json{{"owner", "o"}, {"repo", "r"}, {"id", "1"}, {"asset", asset}, {"dir", dir}};
  };
  const struct {
    std::string asset, dir, err;
  } refused[] = {
      {"config", ".git",
       "invalid --dir \".git\": a tool call writes nothing whose path has a "
       "component starting with \".\""},
      {"a.bin", "x/.ssh/y",
       "invalid --dir \"x/.ssh/y\": a tool call writes nothing whose path "
       "has a component starting with \".\""},
      {"config", "gitlink",
       "invalid --dir \"gitlink\": a tool call writes nothing whose path "
       "has a component starting with \".\""},
      {".bashrc", ".",
       "invalid asset name \".bashrc\": a tool call writes nothing whose path "
       "has a component starting with \".\""},
      {"a.bin", "d",
       "failed to create file " + e2e::AsPrinted("d/a.bin") +
           ": it exists and a tool call replaces no file"},
  };
  std::vector<json> calls;
  for (size_t i = 0; i < std::size(refused); i++) {
    calls.push_back(
        call(static_cast<int>(i), "release_download", download(refused[i].asset, refused[i].dir)));
  }
  calls.push_back(call("new", "release_download", download("a.bin", "new")));
  Transcript t = serve(calls);
  for (size_t i = 0; i < std::size(refused); i++) {
    const json& result = answer(t, static_cast<int>(i))["result"];
    EXPECT_EQ(result.value("isError", false), true) << result;
    EXPECT_EQ(result["content"][0]["text"], refused[i].err) << i;
  }
  EXPECT_EQ(answer(t, "new")["result"]["structuredContent"]["data"]["path"],
            e2e::AsPrinted("new/a.bin"));
  EXPECT_EQ(e2e::ReadFile(env_.cwd + "/new/a.bin"), "from the forge");
  EXPECT_EQ(e2e::ReadFile(env_.cwd + "/.git/config"), "[core]\n");
  EXPECT_EQ(e2e::ReadFile(env_.cwd + "/d/a.bin"), "mine");
  EXPECT_FALSE(e2e::FileExists(env_.cwd + "/.bashrc"));
  std::vector<std::string> fetched;
  for (const auto& r : forge_.Requests()) {
    if (r.path.starts_with("/files/")) fetched.push_back(r.path);
  }
  EXPECT_EQ(fetched, std::vector<std::string>{"/files/a.bin"});  // the one written
  for (const auto& entry : std::filesystem::directory_iterator(env_.cwd)) {
    EXPECT_EQ(entry.path().filename().string().find(".quorvik-"), std::string::npos);
  }

  // The command line downloads where it is told, and replaces what is there.
  for (auto [asset, dir] : {std::pair{"config", ".git"}, {".bashrc", "."}, {"a.bin", "d"}}) {
    e2e::ProcResult res = env_.Run(
        {"release", "+download", "-i", "1", "-a", asset, "-d", dir, "--owner", "o", "--repo", "r"});
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(e2e::ReadFile(env_.cwd + "/" + dir + "/" + asset), "from the forge") << asset;
  }
}

// A cancelled call stops its request under way, a queued one (behind it, one call at a time)
// never starts; neither is answered, and the server goes on with the next.
TEST_F(McpServer, CancelledCallsEndTheirRequestsAndAreNotAnswered) {
  forge_.On("GET", "/api/users/slow.json", forge::Response{.never_answer = true});
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  auto slowArrived = [&] {
    for (int i = 0; i < 3000; i++) {
      for (const auto& r : forge_.Requests()) {
        if (r.path == "/api/users/slow.json") return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  auto cancel = [](const json& id) {
    return json{{"jsonrpc", "2.0"},
                {"method", "notifications/cancelled"},
                {"params", {{"requestId", id}, {"reason", "test"}}}};
  };

  e2e::McpProcess server(env_, {"mcp", "serve", "--max-calls", "1"});
  server.Send(initialize(0, "2025-11-25"));
  EXPECT_EQ(server.ReadMessage()["id"], 0);
  server.Send(call("slow", "user_info", {{"login", "slow"}}));
  server.Send(call("queued", "user_me"));
  ASSERT_TRUE(slowArrived());
  server.Send(cancel("queued"));
  server.Send(cancel("slow"));
  server.Send(request(1, "ping"));
  EXPECT_EQ(server.ReadMessage()["id"], 1);
  server.Send(call(2, "user_me"));
  json next = server.ReadMessage();
  EXPECT_EQ(next["id"], 2);
  EXPECT_EQ(next["result"]["structuredContent"]["data"]["login"], "ann");
  server.CloseInput();
  EXPECT_EQ(server.Wait(60), 0);
  EXPECT_EQ(server.ReadLine(1), std::nullopt);
  // Only the slow request and the call after the cancellations reached the forge.
  std::vector<std::string> paths;
  for (const auto& r : forge_.Requests()) paths.push_back(r.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"/api/users/slow.json", "/api/users/me.json"}));
}

// A queued call (one worker) cancelled before it starts is dropped from the queue: with --debug
// nothing of it is traced, let alone sent, and the next call runs as soon as the one under way
// has ended.
TEST_F(McpServer, AQueuedCallCancelledBeforeItStartsTracesAndSendsNothing) {
  forge_.On("GET", "/api/users/slow.json", forge::Response{.never_answer = true});
  forge_.On("GET", "/api/users/queued.json", forge::Json(R"({"login":"queued"})"));
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann"})"));
  e2e::McpProcess server(env_, {"--debug", "mcp", "serve", "--max-calls", "1"});
  server.Send(call("slow", "user_info", {{"login", "slow"}}));
  server.Send(call("queued", "user_info", {{"login", "queued"}}));
  bool slowArrived = false;
  for (int i = 0; i < 3000 && !slowArrived; i++) {
    slowArrived = !forge_.Requests().empty();
    if (!slowArrived) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(slowArrived);
  for (const char* id : {"queued", "slow"}) {
    server.Send({{"jsonrpc", "2.0"},
                 {"method", "notifications/cancelled"},
                 {"params", {{"requestId", id}}}});
  }
  server.Send(call(1, "user_me"));
  json next = server.ReadMessage();
  EXPECT_EQ(next["id"], 1);
  EXPECT_EQ(next["result"]["structuredContent"]["data"]["login"], "ann");
  server.CloseInput();
  EXPECT_EQ(server.Wait(60), 0);
  EXPECT_EQ(server.ReadLine(1), std::nullopt);
  std::string err = server.Err();
  EXPECT_EQ(err.find("/users/queued.json"), std::string::npos) << err;
  EXPECT_NE(err.find("\u2192 GET " + forge_.BaseURL() + "/users/me.json"), std::string::npos)
      << err;
  EXPECT_EQ(forge_.Requests().size(), 2u);
}

// A call's errors are those of the command line: a configuration that cannot be read fails the
// call with its error, and an address that cannot be sent is named without the password of the
// base URL's userinfo.
TEST_F(McpServer, CallFailuresAreTheCommandLinesErrorLines) {
  auto failureText = [](const json& answer) {
    EXPECT_EQ(answer["result"]["isError"], true) << answer;
    return answer["result"]["content"][0].value("text", "");
  };
  e2e::WriteFile(env_.config_dir() + "/config.yaml", "base_url: [unclosed\n");
  e2e::ProcResult cli = env_.Run({"user", "+me"});
  ASSERT_EQ(cli.exit_code, 1);
  ASSERT_FALSE(cli.err.empty());
  Transcript broken =
      serveWith({"mcp", "serve", "--allow-api"},
                {call(1, "user_me"), call(2, "api", {{"method", "GET"}, {"path", "/users/me"}})});
  EXPECT_EQ(failureText(answer(broken, 1)) + "\n", cli.err);
  EXPECT_EQ(failureText(answer(broken, 2)) + "\n", cli.err);

  env_.SetBaseURL("http://user:pw-mcp-hidden@127.0.0.1:" + std::to_string(forge_.Port()) + "/api");
  Transcript bad = serveWith({"mcp", "serve", "--allow-api"},
                             {call(1, "api", {{"method", "GET"}, {"path", "/x%zz"}})});
  std::string text = failureText(answer(bad, 1));
  EXPECT_NE(text.find("user:***@127.0.0.1"), std::string::npos) << text;
  EXPECT_TRUE(forge_.Requests().empty());
}

// Each tool's schema offers owner and repo exactly when its action resolves them (and owner
// alone when it reads --owner for bare names), and a tool marked read-only sends nothing but
// GET requests: every tool runs with and without owner and repository, in a directory that is
// no git working copy, against a forge that answers every request with an empty object (one
// call at a time, so that the forge's log is in the order of the calls).
TEST_F(McpServer, RecordsDeclareWhatTheirActionsDo) {
  forge_.SetDefault(forge::Json("{}"));
  Transcript listed = serve({request(0, "tools/list")});
  const json& tools = answer(listed, 0)["result"]["tools"];
  ASSERT_GT(tools.size(), 70u);

  // Two calls per tool, each after a marker call whose request splits the forge's log.
  std::vector<json> calls;
  int marker = 0;
  auto markerCall = [&] {
    ++marker;
    calls.push_back(call("marker-" + std::to_string(marker), "user_info",
                         {{"login", "marker-" + std::to_string(marker)}}));
  };
  for (size_t i = 0; i < tools.size(); i++) {
    const json& tool = tools[i];
    json arguments = fillRequired(tool["inputSchema"]);
    markerCall();
    calls.push_back(call("without-" + std::to_string(i), tool["name"], arguments));
    json with = arguments;
    const json& properties = tool["inputSchema"]["properties"];
    if (properties.contains("owner")) with["owner"] = "own-" + std::to_string(i);
    if (properties.contains("repo")) with["repo"] = "rep-" + std::to_string(i);
    markerCall();
    calls.push_back(call("with-" + std::to_string(i), tool["name"], with));
  }
  markerCall();
  forge_.ClearRequests();
  Transcript t = serveWith({"mcp", "serve", "--max-calls", "1"}, calls);

  // The requests of each call: those between its marker and the next.
  std::map<std::string, std::vector<forge::Request>> sent;
  std::string current;
  for (const auto& r : forge_.Requests()) {
    if (r.path.starts_with("/api/users/marker-")) {
      current = r.path;
      continue;
    }
    sent[current].push_back(r);
  }
  auto requestsOf = [&](int markerNumber) {
    return sent["/api/users/marker-" + std::to_string(markerNumber) + ".json"];
  };

  const std::string kUnresolved = "cannot detect owner/repo from git remote";
  for (size_t i = 0; i < tools.size(); i++) {
    const json& tool = tools[i];
    std::string name = tool["name"];
    SCOPED_TRACE(name);
    const json& properties = tool["inputSchema"]["properties"];
    bool needsRepo = properties.contains("repo");
    // The owner of bare names, not a command's own --owner flag (search issues has one).
    bool usesOwner =
        properties.contains("owner") && properties["owner"].value("description", "") ==
                                            "Owner of the repositories named without one";
    bool readOnly = tool["annotations"]["readOnlyHint"];
    std::string idx = std::to_string(i);
    std::string without = answer(t, "without-" + idx)["result"]["content"][0].value("text", "");
    std::string with = answer(t, "with-" + idx)["result"]["content"][0].value("text", "");
    std::vector<forge::Request> sentWithout = requestsOf(static_cast<int>(2 * i + 1));
    std::vector<forge::Request> sentWith = requestsOf(static_cast<int>(2 * i + 2));

    EXPECT_EQ(without.find(kUnresolved) != std::string::npos, needsRepo) << without;
    EXPECT_EQ(with.find(kUnresolved), std::string::npos) << with;
    if (needsRepo) {
      EXPECT_TRUE(sentWithout.empty());
      for (const auto& r : sentWith) {
        EXPECT_NE(r.path.find("/own-" + idx + "/rep-" + idx), std::string::npos) << r.path;
      }
    } else if (usesOwner) {
      EXPECT_NE(without.find("or --owner for bare names"), std::string::npos) << without;
      ASSERT_EQ(sentWith.size(), 1u);
      EXPECT_EQ(sentWith[0].path, "/api/own-" + idx + "/1.json");
    }
    if (readOnly) {
      for (const auto* list : {&sentWithout, &sentWith}) {
        for (const auto& r : *list) EXPECT_EQ(r.method, "GET") << r.path;
      }
    }
  }
}

// ---- what the schemas accept, what the tools say, what their annotations claim ----

// An answer every action can go on with: an issue's texts, a pull request's issue, a signed-in
// user, an id.
const char* const kAnyAnswer =
    R"({"subject":"s","description":"d","project_issues_index":1,"issue":{"id":1},)"
    R"("login":"ann","user_id":1,"id":1})";

// A request as the forge saw it, its body read as JSON.
std::string requestText(const forge::Request& r) {
  json body = json::parse(r.body.empty() ? "null" : r.body, nullptr, false);
  return r.method + " " + r.path + "?" + r.query + " " + body.dump();
}

// A value a schema accepts runs as the command line's typed words would, number and boolean
// alike; a value it refuses is one the command line refuses too, before any request.
TEST_F(McpServer, TypedArgumentsRunAsTheCommandLineWould) {
  forge_.SetDefault(forge::Json(kAnyAnswer));
  const std::vector<std::string> repo = {"--owner", "o", "--repo", "r"};
  const struct {
    std::string tool;
    json arguments;  // owner and repo added
    std::vector<std::string> command;
  } same[] = {
      {"issue_list", {{"limit", 2}}, {"issue", "+list", "--limit", "2"}},
      {"issue_list",
       {{"limit", "2"}, {"page", 3}, {"state", "all"}},
       {"issue", "+list", "--limit", "2", "--page", "3", "--state", "all"}},
      {"issue_view", {{"number", 12}}, {"issue", "+view", "12"}},
      {"issue_view", {{"number", 12.0}}, {"issue", "+view", "12"}},
      {"issue_update",
       {{"number", 12}, {"state", "closed"}},
       {"issue", "+update", "12", "--state", "closed"}},
      {"issue_create",
       {{"title", "t"}, {"milestone", 101}},
       {"issue", "+create", "--title", "t", "--milestone", "101"}},
      {"repo_settings",
       {{"visibility", "private"}},
       {"repo", "+settings", "--visibility", "private"}},
      {"webhook_update",
       {{"id", 5}, {"active", false}},
       {"webhook", "+update", "5", "--active", "false"}},
      {"webhook_create",
       {{"url", "https://h/x"}, {"active", true}},
       {"webhook", "+create", "--url", "https://h/x", "--active", "true"}},
      {"pr_merge", {{"id", 7}, {"method", "squash"}}, {"pr", "+merge", "7", "--method", "squash"}},
      {"release_create",
       {{"tag", "v1"}, {"name", "one"}, {"prerelease", true}},
       {"release", "+create", "--tag", "v1", "--name", "one", "--prerelease", "true"}},
      {"ci_logs",
       {{"build", 42}, {"stage", 2}, {"step", "3"}},
       {"ci", "+logs", "42", "--stage", "2", "--step", "3"}},
      {"issue_batch_close",
       {{"numbers", "1,2"}, {"jobs", 2}},
       {"issue", "+batch-close", "--numbers", "1,2", "--jobs", "2"}},
  };
  const struct {
    std::string tool;
    json arguments;
    std::vector<std::string> command;
  } refused[] = {
      {"issue_list", {{"limit", 0}}, {"issue", "+list", "--limit", "0"}},
      {"issue_list", {{"limit", "x"}}, {"issue", "+list", "--limit", "x"}},
      {"issue_list", {{"limit", 2.5}}, {"issue", "+list", "--limit", "2.5"}},
      {"issue_list", {{"state", "bogus"}}, {"issue", "+list", "--state", "bogus"}},
      {"milestone_list", {{"state", "open"}}, {"milestone", "+list", "--state", "open"}},
      {"ci_logs", {{"build", 1}, {"stage", -1}}, {"ci", "+logs", "1", "--stage", "-1"}},
      {"issue_batch_close",
       {{"numbers", "1"}, {"jobs", 17}},
       {"issue", "+batch-close", "--numbers", "1", "--jobs", "17"}},
      {"repo_settings",
       {{"visibility", "secret"}},
       {"repo", "+settings", "--visibility", "secret"}},
      {"webhook_update",
       {{"id", 5}, {"active", "yes"}},
       {"webhook", "+update", "5", "--active", "yes"}},
      {"issue_update", {{"number", 1}}, {"issue", "+update", "1"}},
      {"issue_label", {{"number", 1}}, {"issue", "+label", "1"}},
      {"issue_batch_close", json::object(), {"issue", "+batch-close"}},
      {"issue_batch_label", {{"numbers", "1"}}, {"issue", "+batch-label", "--numbers", "1"}},
      {"label_update", {{"id", 3}}, {"label", "+update", "3"}},
      {"milestone_update", {{"id", 3}}, {"milestone", "+update", "3"}},
      {"webhook_update", {{"id", 3}}, {"webhook", "+update", "3"}},
  };
  auto withRepo = [&](json arguments, std::vector<std::string> command) {
    arguments["owner"] = "o";
    arguments["repo"] = "r";
    command.insert(command.end(), repo.begin(), repo.end());
    return std::pair{arguments, command};
  };
  auto requests = [&] {
    std::vector<std::string> texts;
    for (const forge::Request& r : forge_.Requests()) texts.push_back(requestText(r));
    std::sort(texts.begin(), texts.end());  // the order of a batch's jobs
    forge_.ClearRequests();
    return texts;
  };
  for (const auto& c : same) {
    auto [arguments, command] = withRepo(c.arguments, c.command);
    SCOPED_TRACE(c.tool + " " + arguments.dump());
    e2e::ProcResult run = env_.Run(command);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    std::vector<std::string> typed = requests();
    ASSERT_FALSE(typed.empty());
    Transcript t = serve({call(1, c.tool, arguments)});
    EXPECT_FALSE(answer(t, 1)["result"].contains("isError")) << answer(t, 1);
    EXPECT_EQ(requests(), typed);
  }
  for (const auto& c : refused) {
    auto [arguments, command] = withRepo(c.arguments, c.command);
    SCOPED_TRACE(c.tool + " " + arguments.dump());
    e2e::ProcResult run = env_.Run(command);
    EXPECT_EQ(run.exit_code, 1) << run.out;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    Transcript t = serve({call(1, c.tool, arguments)});
    const json& result = answer(t, 1)["result"];
    EXPECT_EQ(result.value("isError", false), true) << result;
    // Named by its argument, as the schema has it, with what it takes.
    std::string text = result["content"][0]["text"];
    EXPECT_TRUE(text.starts_with("tool \"" + c.tool + "\": ")) << text;
    EXPECT_EQ(text.find("--"), std::string::npos) << text;
    EXPECT_EQ(requests(), std::vector<std::string>{});
  }
}

// The tool list says each thing once and fits its budget: a title per tool, a description that
// starts with it and says what the result holds, no command-line words, a short line for the
// repository and none for what its name says, the number issue tools take named where they take
// it; the instructions say how owner and repository default and how issues are numbered.
TEST_F(McpServer, TheListSaysWhatAModelNeedsOnceAndFitsItsBudget) {
  Transcript t = serve({initialize(0, "2025-11-25"), request(1, "tools/list")});
  std::string line;
  for (size_t start = 0; start < last_.out.size();) {
    size_t end = last_.out.find('\n', start);
    if (json::parse(last_.out.substr(start, end - start))["id"] == 1) {
      line = last_.out.substr(start, end - start);
    }
    start = end + 1;
  }
  EXPECT_LE(line.size(), 48000u);

  auto noCommandLineWords = [](const std::string& text) {
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at + 1)) {
      if (at + 2 < text.size() && std::isalpha(static_cast<unsigned char>(text[at + 2]))) {
        return false;
      }
    }
    return true;
  };
  const std::string instructions = answer(t, 0)["result"]["instructions"];
  EXPECT_TRUE(noCommandLineWords(instructions)) << instructions;
  for (const char* word : {"owner and repo", "OWNER/REPO", "origin remote", "QUORVIK_REPO",
                           "project_issues_index", "limit: Items per page"}) {
    EXPECT_NE(instructions.find(word), std::string::npos) << word;
  }

  const json& tools = answer(t, 1)["result"]["tools"];
  ASSERT_GT(tools.size(), 70u);
  for (const json& tool : tools) {
    const std::string name = tool["name"];
    SCOPED_TRACE(name);
    const std::string title = tool["title"];
    const std::string description = tool["description"];
    EXPECT_FALSE(title.empty());
    EXPECT_TRUE(description.starts_with(title + ": ") && description.size() > title.size() + 8);
    EXPECT_NE(description.find("data"), std::string::npos);
    EXPECT_TRUE(noCommandLineWords(title + " " + description));
    for (const auto& [argument, schema] : tool["inputSchema"]["properties"].items()) {
      std::string about = schema.value("description", "");
      EXPECT_TRUE(noCommandLineWords(about)) << argument << ": " << about;
      EXPECT_NE(about, argument);
    }
    const json& properties = tool["inputSchema"]["properties"];
    if (properties.contains("repo")) {
      EXPECT_EQ(properties["repo"],
                json::parse(R"({"type":"string","description":"Name, or OWNER/REPO"})"));
      EXPECT_EQ(properties["owner"], json::parse(R"({"type":"string"})"));
    }
    if (name.starts_with("issue_") && properties.contains("number")) {
      EXPECT_NE(properties["number"]["description"].get<std::string>().find("project_issues_index"),
                std::string::npos);
    }
  }
  auto described = [&](const std::string& name) {
    for (const json& tool : tools) {
      if (tool["name"] == name) return tool["description"].get<std::string>();
    }
    return std::string();
  };
  EXPECT_NE(described("issue_list").find("data.issues, each with project_issues_index"),
            std::string::npos);
  EXPECT_NE(described("search_issues").find("project_issues_index"), std::string::npos);
}

// Which request of the forge changes what exists, and whether sending it again changes more: a
// GET reads; PUT, PATCH and DELETE set or remove what they name, and a repeat changes nothing
// more; the forge's POST endpoints on an existing item set its state likewise (a merge, a close,
// a protection, a branch's deletion), but a restart runs the build again; any other POST adds.
enum class Effect { Reads, Adds, Sets, Redoes };

Effect effectOf(const forge::Request& r) {
  if (r.method == "GET") return Effect::Reads;
  if (r.method != "POST") return Effect::Sets;
  std::string path = r.path.substr(0, r.path.rfind(".json"));
  for (const char* sets : {"/pr_merge", "/refuse_merge", "/update_status", "/branches/delete",
                           "/protected_branches"}) {
    if (path.ends_with(sets)) return Effect::Sets;
  }
  return path.ends_with("/restart") ? Effect::Redoes : Effect::Adds;
}

// Each tool's destructiveHint and idempotentHint follow from what its calls send, every argument
// given (so that each path of its action is taken), as readOnlyHint follows from its sending
// only GET requests (RecordsDeclareWhatTheirActionsDo): destructive when a request changes what
// exists, idempotent when every request it sends only sets. The api tool sends what it is told,
// a DELETE or a POST. A tool that writes a local file and sends no change is not destructive and
// may be repeated: a tool call replaces no file (DownloadsWriteNoHiddenFileAndReplaceNone).
TEST_F(McpServer, AnnotationsFollowWhatEachToolSends) {
  forge_.SetDefault(forge::Json(kAnyAnswer));
  Transcript listed = serveWith({"mcp", "serve", "--allow-api"}, {request(0, "tools/list")});
  const json& tools = answer(listed, 0)["result"]["tools"];
  ASSERT_GT(tools.size(), 70u);

  // Arguments that take every path a tool's action has: each argument given (the first of a
  // set, false for a boolean, so that a batch is no dry run), but a local file.
  std::vector<std::pair<std::string, json>> calls;
  for (const json& tool : tools) {
    if (tool["annotations"]["readOnlyHint"] == true) continue;
    std::string name = tool["name"];
    json arguments = json::object();
    for (const auto& [argument, schema] : tool["inputSchema"]["properties"].items()) {
      if ((argument == "from" && name.starts_with("issue_batch_")) || argument == "dir") continue;
      if (schema.contains("enum")) {
        arguments[argument] = schema["enum"][0];
      } else if (schema["type"] == "integer") {
        arguments[argument] = 1;
      } else if (schema["type"] == "boolean") {
        arguments[argument] = false;
      } else if (schema["type"] == "array") {
        arguments[argument] = json::array({"a:1"});
      } else {
        arguments[argument] = "1";
      }
    }
    if (name == "repo_batch_fork" || name == "repo_batch_delete") arguments["repos"] = "o/r";
    if (name == "api") {
      for (const char* method : {"DELETE", "POST"}) {
        calls.emplace_back(name, json{{"method", method}, {"path", "/x"}});
      }
      continue;
    }
    calls.emplace_back(name, arguments);
  }
  ASSERT_GT(calls.size(), 40u);

  // One call at a time, each after a marker whose request splits the forge's log.
  std::vector<json> messages;
  for (size_t i = 0; i < calls.size(); i++) {
    messages.push_back(call("marker-" + std::to_string(i), "user_info",
                            {{"login", "marker-" + std::to_string(i)}}));
    messages.push_back(call(static_cast<int>(i), calls[i].first, calls[i].second));
  }
  forge_.ClearRequests();
  Transcript t = serveWith({"mcp", "serve", "--allow-api", "--max-calls", "1"}, messages);
  std::map<std::string, std::vector<Effect>> effects;  // by tool
  std::string current;
  for (const forge::Request& r : forge_.Requests()) {
    if (r.path.starts_with("/api/users/marker-")) {
      size_t i = std::stoul(r.path.substr(std::string("/api/users/marker-").size()));
      current = calls[i].first;
      continue;
    }
    if (effectOf(r) != Effect::Reads) effects[current].push_back(effectOf(r));
  }

  for (const json& tool : tools) {
    if (tool["annotations"]["readOnlyHint"] == true) continue;
    const std::string name = tool["name"];
    SCOPED_TRACE(name);
    const std::vector<Effect>& sent = effects[name];
    auto any = [&](std::initializer_list<Effect> kinds) {
      return std::any_of(sent.begin(), sent.end(), [&](Effect e) {
        return std::find(kinds.begin(), kinds.end(), e) != kinds.end();
      });
    };
    bool destructive = any({Effect::Sets, Effect::Redoes});
    bool idempotent = !sent.empty() && !any({Effect::Adds, Effect::Redoes});
    if (sent.empty()) {
      EXPECT_EQ(name, "release_download");  // the one tool whose change is a local file
      destructive = false;
      idempotent = true;
    }
    const json& hints = tool["annotations"];
    EXPECT_EQ(hints["destructiveHint"], destructive);
    EXPECT_EQ(hints.value("idempotentHint", false), idempotent);
  }
}

}  // namespace
