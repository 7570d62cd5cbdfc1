// Values that a command puts into a request path as one part of it (a number, an id, a login, a
// sha): one that would not stay that part ("/", "\", "?", "#", dots, their escapes, control
// characters) is refused before any request, on the command line and in a tool call alike, and
// every value that reaches a path as it is is declared so.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/mcp_process.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

const std::string kRule =
    R"(: a value that fills one part of a request path cannot be "." or ".." or hold "/", "\", )"
    R"("?", "#", "%2f", "%5c" or control characters)";

json toolCall(int id, const std::string& tool, json arguments) {
  return {{"jsonrpc", "2.0"},
          {"id", id},
          {"method", "tools/call"},
          {"params", {{"name", tool}, {"arguments", std::move(arguments)}}}};
}

class PathValues : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json("{}"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-path-values-0123";
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(PathValues, CommandLineRefusesThemBeforeAnyRequest) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "+view", "--number", "1?x=1"}, R"(invalid --number "1?x=1")"},
      {{"issue", "+comment", "--number", "1#top", "--body", "b"}, R"(invalid --number "1#top")"},
      {{"pr", "+view", "--id", "1/files"}, R"(invalid --id "1/files")"},
      {{"release", "+view", "--id", "v1%2F..%2F..%2Fx"}, R"(invalid --id "v1%2F..%2F..%2Fx")"},
      {{"release", "+delete", "--id", "%2e%2e"}, R"(invalid --id "%2e%2e")"},
      {{"webhook", "+view", "--id", "."}, R"(invalid --id ".")"},
      {{"user", "+info", "--login", "..%5cadmin"}, R"(invalid --login "..%5cadmin")"},
      {{"user", "+info", "--login", "a\\b"}, R"(invalid --login "a\\b")"},
      {{"org", "+info", "--id", "1\x01"}, R"(invalid --id "1\x01")"},
      {{"commit", "+diff", "--sha", "abc%2fdef"}, R"(invalid --sha "abc%2fdef")"},
      {{"ci", "+logs", "--build", "1", "--stage", "1/../.."}, R"(invalid --stage "1/../..")"},
      {{"repo", "+list", "--user", "me?x=1"}, R"(invalid --user "me?x=1")"},
      {{"label", "+delete", "--id", "%2F"}, R"(invalid --id "%2F")"},
      {{"milestone", "+close", "--id", "1\n"}, R"(invalid --id "1\n")"},
      {{"issue", "+label", "--number", "1", "--remove", "1,2/3"}, R"(invalid --remove "1,2/3")"},
      {{"issue", "+batch-label", "--numbers", "1", "--remove", "4%5C5"},
       R"(invalid --remove "4%5C5")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--owner", "o", "--repo", "r"});
    e2e::ProcResult res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err + kRule + "\n");
  }
  EXPECT_TRUE(forge_.Requests().empty());

  // Dots inside a value, and escapes that are neither dots nor separators, stay.
  e2e::ProcResult res =
      env_.Run({"release", "+view", "--id", "v1.2.3-rc%2B1", "--owner", "o", "--repo", "r"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  ASSERT_EQ(forge_.Requests().size(), 1u);
  EXPECT_EQ(forge_.Requests()[0].path, "/api/o/r/releases/v1.2.3-rc%2B1.json");
}

// A tool call's arguments may come from text a stranger wrote: a value that leaves its part
// of the path would also reach the endpoints of a group the server does not offer.
TEST_F(PathValues, ToolCallsRefuseThemAndStayInTheirToolsets) {
  e2e::McpProcess server(env_, {"mcp", "serve", "--toolsets", "issue"});
  json repo = {{"owner", "o"}, {"repo", "r"}};
  auto with = [&](json more) {
    json arguments = repo;
    arguments.update(more);
    return arguments;
  };
  const struct {
    std::string tool;
    json arguments;
    std::string text;
  } refused[] = {
      {"issue_view", with({{"number", "1?x=1"}}), R"(invalid --number "1?x=1")" + kRule},
      {"issue_view", with({{"number", "%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fusers%2fme"}}),
       R"(invalid --number "%2e%2e%2f%2e%2e%2f%2e%2e%2f%2e%2e%2fusers%2fme")" + kRule},
      {"issue_comment", with({{"number", "1#x"}, {"body", "hi"}}),
       R"(invalid --number "1#x")" + kRule},
      {"issue_list",
       {{"owner", "users%2Fme%3F"}, {"repo", "r"}},
       R"(invalid owner "users%2Fme%3F": an owner or a part of a repository cannot be "." or )"
       R"(".." or hold "/", "\", "?", "#", "%2f", "%5c" or control characters)"},
  };
  int id = 0;
  for (const auto& c : refused) {
    SCOPED_TRACE(c.tool + " " + c.arguments.dump());
    server.Send(toolCall(++id, c.tool, c.arguments));
    json answer = server.ReadMessage();
    EXPECT_EQ(answer["id"], id);
    EXPECT_EQ(answer["result"]["isError"], true) << answer;
    EXPECT_EQ(answer["result"]["content"][0]["text"], c.text);
  }
  EXPECT_TRUE(forge_.Requests().empty());

  server.Send(toolCall(++id, "issue_view", with({{"number", "7"}})));
  json answer = server.ReadMessage();
  EXPECT_FALSE(answer["result"].contains("isError")) << answer;
  ASSERT_EQ(forge_.Requests().size(), 1u);
  EXPECT_EQ(forge_.Requests()[0].path, "/api/v1/o/r/issues/7.json");
}

// Every string argument of every tool, once with a value holding an escaped "/" and once with a
// harmless escape: the first never reaches a request path, and the values refused for it are
// exactly those that the second finds in a path as they are (a value the command escapes itself,
// a branch name, is not found there: its "%" is escaped).
TEST_F(PathValues, EveryValueThatFillsAPathPartIsDeclared) {
  // A signed-in user, under whose login a new repository is named.
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":"ann","user_id":1})"));
  e2e::McpProcess server(env_, {"mcp", "serve"});
  server.Send({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "tools/list"}});
  const json tools = server.ReadMessage()["result"]["tools"];
  ASSERT_GT(tools.size(), 70u);

  struct Probe {
    std::string tool, argument;
  };
  std::vector<Probe> probes;
  std::vector<std::pair<std::string, json>> calls;  // tool, arguments without the probed one
  for (const json& tool : tools) {
    json base = json::object();
    std::vector<std::string> strings;
    for (const auto& [name, schema] : tool["inputSchema"]["properties"].items()) {
      bool localPath =
          schema.value("description", "").find("relative path inside") != std::string::npos;
      if (schema["type"] != "string" || localPath) continue;
      // A value each argument accepts: one of its set, its default, or a number.
      if (schema.contains("enum")) {
        base[name] = schema["enum"][0];
      } else {
        base[name] = schema.value("default", "1");
      }
      strings.push_back(name);
    }
    for (const std::string& name : strings) {
      probes.push_back({tool["name"], name});
      calls.emplace_back(tool["name"], base);
    }
  }
  ASSERT_GT(probes.size(), 150u);

  // The probe of call k holds "zq<k>" and the escape: "%2F" (a "/"), then "%41" (an "A").
  auto sweep = [&](const std::string& escape, std::map<std::string, size_t>& markers) {
    forge_.ClearRequests();
    std::vector<std::string> texts;
    for (size_t k = 0; k < probes.size(); k++) {
      std::string marker = "zq" + std::to_string(k) + escape;
      markers[marker] = k;
      json arguments = calls[k].second;
      arguments[probes[k].argument] = marker + "z";
      server.Send(toolCall(static_cast<int>(k + 1), probes[k].tool, arguments));
      json answer = server.ReadMessage();
      EXPECT_EQ(answer["id"], k + 1) << answer;
      texts.push_back(answer["result"]["content"][0].value("text", ""));
    }
    return texts;
  };
  auto reachedPaths = [&](const std::map<std::string, size_t>& markers) {
    std::set<size_t> reached;
    for (const forge::Request& r : forge_.Requests()) {
      for (const auto& [marker, k] : markers) {
        if (r.path.find(marker) != std::string::npos) reached.insert(k);
      }
    }
    return reached;
  };
  auto describe = [&](const std::set<size_t>& ks) {
    std::string out;
    for (size_t k : ks) out += " " + probes[k].tool + "." + probes[k].argument;
    return out;
  };

  std::map<std::string, size_t> slashes, harmless;
  std::vector<std::string> refusals = sweep("%2F", slashes);
  EXPECT_EQ(describe(reachedPaths(slashes)), "");
  std::set<size_t> declared;
  for (size_t k = 0; k < probes.size(); k++) {
    if (refusals[k].find(kRule) != std::string::npos) declared.insert(k);
  }

  std::vector<std::string> checked = sweep("%41", harmless);
  std::set<size_t> reached = reachedPaths(harmless);
  for (size_t k = 0; k < probes.size(); k++) {
    // What must be a whole number is refused as none, and a label that is no number is looked
    // up as a name, before either could be seen in a path: one declared for a path part is taken
    // as reaching it (as digits, which always fit).
    bool number = checked[k].find("\": use a ") != std::string::npos &&
                  checked[k].find("number") != std::string::npos;
    bool name = checked[k].starts_with("unknown label ");
    if (declared.count(k) && (number || name)) reached.insert(k);
  }
  for (size_t k = 0; k < probes.size(); k++) {
    // Owner and repository are judged as they are resolved, with a message of their own.
    if (probes[k].argument == "owner" || probes[k].argument == "repo") reached.erase(k);
  }
  EXPECT_EQ(describe(declared), describe(reached));
  EXPECT_GT(declared.size(), 20u);
}

}  // namespace
