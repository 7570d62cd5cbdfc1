// The parts of the MCP server: the line framer, JSON-RPC messages, the tools made from the
// shortcut records with their schemas and limits, and the reading of a call's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mcp/jsonrpc.h"
#include "mcp/line_framer.h"
#include "mcp/tool_call.h"
#include "mcp/tools.h"
#include "shortcuts/groups.h"
#include "test_helpers.h"

namespace qv::mcp {
namespace {

std::string compact(const Value& v) { return output::ToCompactJSON(v); }

using testing_support::Parsed;

// ---- framing ----

TEST(McpLineFramer, CutsLinesAcrossReadsAndRefusesLongOnes) {
  const std::string kTooLong = "<too long>";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> want;  // kTooLong for a refused line
  };
  const Case cases[] = {
      {"one read, two lines", {"{\"a\":1}\n{\"b\":2}\n"}, {"{\"a\":1}", "{\"b\":2}"}},
      {"a line split over reads", {"{\"a\"", ":1", "}\n"}, {"{\"a\":1}"}},
      {"CRLF and blank lines", {"x\r\n\n  \r\n\ty\n"}, {"x", "\ty"}},
      {"the last line needs no break", {"x\ny"}, {"x", "y"}},
      {"at the limit", {std::string(16, 'a') + "\n"}, {std::string(16, 'a')}},
      {"past the limit, then on", {std::string(17, 'a') + "\nz\n"}, {kTooLong, "z"}},
      {"refused once, however long",
       {std::string(10, 'a'), std::string(10, 'a'), std::string(10, 'a'), "\nz\n"},
       {kTooLong, "z"}},
      {"refused at the end of input", {"ok\n", std::string(40, 'a')}, {"ok", kTooLong}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineFramer framer(16);
    std::vector<std::string> got;
    auto drain = [&] {
      while (auto line = framer.Next()) {
        if (line->too_long) {
          EXPECT_TRUE(line->text.empty());
        }
        got.push_back(line->too_long ? kTooLong : line->text);
      }
    };
    for (const std::string& read : c.reads) {
      framer.Feed(read);
      drain();
    }
    framer.Finish();
    drain();
    EXPECT_EQ(got, c.want);
  }
}

// ---- messages ----

TEST(McpMessage, ReadsRequestsAndNotificationsAndNamesWhatIsNotOne) {
  using Kind = Message::Kind;
  struct Case {
    std::string line;
    Kind kind;
    int code;        // for Invalid
    const char* id;  // compact JSON of the id, or null
    const char* method;
  };
  const Case cases[] = {
      {R"j({"jsonrpc":"2.0","id":1,"method":"ping"})j", Kind::Request, 0, "1", "ping"},
      {R"j({"jsonrpc":"2.0","id":"a","method":"tools/list","params":{}})j", Kind::Request, 0,
       "\"a\"", "tools/list"},
      {R"j({"jsonrpc":"2.0","method":"notifications/initialized"})j", Kind::Notification, 0,
       nullptr, "notifications/initialized"},
      {R"j({"jsonrpc":"2.0","id":3,"result":{}})j", Kind::Response, 0, "3", ""},
      {"garbage", Kind::Invalid, kParseError, nullptr, ""},
      {R"j({"jsonrpc":"2.0","id":1,"method":"ping")j", Kind::Invalid, kParseError, nullptr, ""},
      {R"j([{"jsonrpc":"2.0","id":1,"method":"ping"}])j", Kind::Invalid, kInvalidRequest, nullptr,
       ""},
      {"42", Kind::Invalid, kInvalidRequest, nullptr, ""},
      {R"j({"id":5,"method":"ping"})j", Kind::Invalid, kInvalidRequest, "5", ""},
      {R"j({"jsonrpc":"1.0","id":5,"method":"ping"})j", Kind::Invalid, kInvalidRequest, "5", ""},
      {R"j({"jsonrpc":"2.0","id":true,"method":"ping"})j", Kind::Invalid, kInvalidRequest, nullptr,
       ""},
      {R"j({"jsonrpc":"2.0","id":6,"method":7})j", Kind::Invalid, kInvalidRequest, "6", ""},
      {R"j({"jsonrpc":"2.0","id":6})j", Kind::Invalid, kInvalidRequest, "6", ""},
      {R"j({"jsonrpc":"2.0","id":null,"method":"ping"})j", Kind::Invalid, kInvalidRequest, nullptr,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Message m = ParseMessage(c.line);
    EXPECT_EQ(m.kind, c.kind);
    EXPECT_EQ(m.error_code, c.code);
    if (c.kind == Kind::Invalid) {
      EXPECT_FALSE(m.error_message.empty());
    }
    EXPECT_EQ(m.id ? std::optional<std::string>(IdKey(*m.id)) : std::nullopt,
              c.id ? std::optional<std::string>(c.id) : std::nullopt);
    EXPECT_EQ(m.method, c.method);
  }
  // A null id is no id of a request, nor the absent one of a notification.
  EXPECT_EQ(ParseMessage(R"j({"jsonrpc":"2.0","id":null,"method":"ping"})j").error_message,
            "invalid request: id must be a string or a number");
}

TEST(McpMessage, AnswersCarryTheIdAsSent) {
  Message big = ParseMessage(R"j({"jsonrpc":"2.0","id":123456789012345678901,"method":"ping"})j");
  ASSERT_TRUE(big.id.has_value());
  EXPECT_EQ(ResultLine(*big.id, Value::MakeRecord()),
            "{\"jsonrpc\":\"2.0\",\"id\":123456789012345678901,\"result\":{}}\n");
  EXPECT_EQ(ErrorLine(Value::String("q\"1"), kInvalidParams, "unknown tool \"x\""),
            "{\"jsonrpc\":\"2.0\",\"id\":\"q\\\"1\",\"error\":{\"code\":-32602,\"message\":"
            "\"unknown tool \\\"x\\\"\"}}\n");
  EXPECT_EQ(ErrorLine(std::nullopt, kParseError, "parse error"),
            "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"parse "
            "error\"}}\n");
  EXPECT_NE(IdKey(Value::Number(7)), IdKey(Value::String("7")));
}

// ---- the catalogue ----

struct RecordRef {
  std::string tool;
  shortcuts::Shortcut shortcut;
};

std::vector<RecordRef> allRecords() {
  std::vector<RecordRef> out;
  for (const shortcuts::ShortcutGroup& g : shortcuts::ShortcutGroups()) {
    for (shortcuts::Shortcut& s : g.shortcuts())
      out.push_back({ToolName(g.name, s.name), std::move(s)});
  }
  return out;
}

std::set<std::string> offeredNames(const Catalogue& c) {
  std::set<std::string> names;
  for (const Tool& t : c.Offered()) names.insert(t.name);
  return names;
}

TEST(McpCatalogue, EveryShortcutIsAToolNamedFromItsGroupAndCommand) {
  EXPECT_EQ(ToolName("issue", "batch-close"), "issue_batch_close");
  EXPECT_EQ(ToolName("webhook", "content-type-x"), "webhook_content_type_x");

  Result<Catalogue> catalogue = Catalogue::Build({});
  ASSERT_TRUE(catalogue.ok());
  std::set<std::string> want;
  for (const RecordRef& r : allRecords()) {
    if (r.shortcut.terminal_only) {
      Result<const Tool*> found = catalogue->Find(r.tool);
      ASSERT_FALSE(found.ok()) << r.tool;
      EXPECT_NE(found.error().message.find("terminal"), std::string::npos);
      continue;
    }
    want.insert(r.tool);
    Result<const Tool*> found = catalogue->Find(r.tool);
    ASSERT_TRUE(found.ok()) << r.tool;
    EXPECT_EQ((*found)->description, r.shortcut.description);
    EXPECT_EQ((*found)->shortcut.read_only, r.shortcut.read_only);
    EXPECT_EQ((*found)->shortcut.destructive, r.shortcut.destructive);
  }
  EXPECT_EQ(offeredNames(*catalogue), want);
  EXPECT_EQ(want.count("repo_clone"), 0u);
  EXPECT_GT(want.size(), 70u);
  EXPECT_EQ(catalogue->Find("nope").error().message, "unknown tool \"nope\"");
  EXPECT_EQ(catalogue->Find("api").error().message,
            "tool \"api\" is not available: the server runs without --allow-api");
}

TEST(McpCatalogue, LimitsKeepToolsBackAndSayWhy) {
  Result<Catalogue> readOnly = Catalogue::Build({.read_only = true});
  ASSERT_TRUE(readOnly.ok());
  std::set<std::string> reading;
  for (const RecordRef& r : allRecords()) {
    if (r.shortcut.read_only) reading.insert(r.tool);
  }
  EXPECT_EQ(offeredNames(*readOnly), reading);
  EXPECT_TRUE(reading.count("issue_list") && reading.count("user_me"));
  EXPECT_EQ(readOnly->Find("issue_create").error().message,
            "tool \"issue_create\" is not available: it changes things and the server runs with "
            "--read-only");

  Result<Catalogue> some = Catalogue::Build({.toolsets = {"issue", "pr"}, .allow_api = true});
  ASSERT_TRUE(some.ok());
  for (const Tool& t : some->Offered()) {
    EXPECT_TRUE(t.group == "issue" || t.group == "pr" || t.name == "api") << t.name;
  }
  EXPECT_TRUE(some->Find("pr_merge").ok());
  EXPECT_TRUE(some->Find("api").ok()) << "--toolsets limits the groups, not the api tool";
  EXPECT_EQ(some->Find("repo_list").error().message,
            "tool \"repo_list\" is not available: group \"repo\" is not in --toolsets");

  Result<Catalogue> unknown = Catalogue::Build({.toolsets = {"issue", "issues"}});
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message,
            "unknown toolset \"issues\" in --toolsets: use branch, ci, commit, issue, label, "
            "milestone, org, pr, release, repo, search, user, webhook");
}

TEST(McpCatalogue, TheApiToolTakesTheCommandsWordsAndFlagsButNoFile) {
  Result<Catalogue> catalogue = Catalogue::Build({.allow_api = true});
  ASSERT_TRUE(catalogue.ok());
  Result<const Tool*> api = catalogue->Find("api");
  ASSERT_TRUE(api.ok());
  EXPECT_FALSE((*api)->shortcut.read_only);
  EXPECT_EQ(
      compact(InputSchema(**api)),
      R"j({"type":"object","properties":{)j"
      R"j("method":{"type":"string","description":"HTTP method, e.g. GET, POST, PUT, PATCH, )j"
      R"j(DELETE"},)j"
      R"j("path":{"type":"string","description":"API path, e.g. /users/me"},)j"
      R"j("body":{"type":"string","description":"Request body (JSON string)"},)j"
      R"j("query":{"type":"string","description":"Query parameters (key=val\u0026key2=val2)"},)j"
      R"j("header":{"type":"array","items":{"type":"string"},"description":"Additional headers )j"
      R"j((key:value)"},)j"
      R"j("jobs":{"type":"string","description":"With --paginate: how many pages to fetch at )j"
      R"j(once, from 1 to 16, once the first page tells how many there are (above 1, the )j"
      R"j(--debug lines of different pages interleave)","default":"1"},)j"
      R"j("paginate":{"type":"boolean","description":"Request every page of a GET list (page 1, )j"
      R"j(2, ...) and print them as one","default":false}},)j"
      R"j("required":["method","path"],"additionalProperties":false})j");
}

// ---- schemas ----

TEST(McpSchema, ComesFromTheFlagsWithOwnerAndRepoWhereTheyAreResolved) {
  Result<Catalogue> catalogue = Catalogue::Build({});
  ASSERT_TRUE(catalogue.ok());
  // Flags in order with usage, default and required; owner and repo after them.
  EXPECT_EQ(
      compact(InputSchema(**catalogue->Find("issue_batch_assign"))),
      R"j({"type":"object","properties":{)j"
      R"j("numbers":{"type":"string","description":"Comma-separated issue numbers from the web )j"
      R"j(URL, for example: 1,2,3"},)j"
      R"j("from":{"type":"string","description":"Read issue numbers from a CSV file. Supports a )j"
      R"j(number/issue_number/project_issues_index column or first column without header (a )j"
      R"j(relative path inside the server's working directory)"},)j"
      R"j("user":{"type":"string","description":"Assignee user login"},)j"
      R"j("dry-run":{"type":"boolean","description":"Preview the issues that would be assigned )j"
      R"j(without changing them","default":false},)j"
      R"j("jobs":{"type":"string","description":"How many issues to work on at once, from 1 )j"
      R"j(to 16 (above 1, the --debug lines of different issues interleave)","default":"1"},)j"
      R"j("owner":{"type":"string","description":"Repository owner (omitted: taken as the )j"
      R"j(command line takes it, from the server's --owner or the origin remote of the git )j"
      R"j(working copy the server runs in)"},)j"
      R"j("repo":{"type":"string","description":"Repository name, or OWNER/REPO when owner is )j"
      R"j(omitted (omitted: taken as the command line takes it, from the server's --repo or the )j"
      R"j(origin remote of the git working copy the server runs in)"}},)j"
      R"j("required":["user"],"additionalProperties":false})j");
  EXPECT_EQ(compact(InputSchema(**catalogue->Find("user_me"))),
            R"j({"type":"object","properties":{},"additionalProperties":false})j");
  EXPECT_EQ(
      compact(InputSchema(**catalogue->Find("repo_batch_delete"))),
      R"j({"type":"object","properties":{)j"
      R"j("repos":{"type":"string","description":"Comma-separated owner/repo pairs, or names of )j"
      R"j(repositories of --owner"},)j"
      R"j("dry-run":{"type":"boolean","description":"Preview the repositories that would be )j"
      R"j(deleted without changing them","default":false},)j"
      R"j("jobs":{"type":"string","description":"How many repositories to work on at once, )j"
      R"j(from 1 to 16 (above 1, the --debug lines of different repositories )j"
      R"j(interleave)","default":"1"},)j"
      R"j("owner":{"type":"string","description":"Owner of the repositories named without one"}},)j"
      R"j("required":["repos"],"additionalProperties":false})j");

  // No property is declared twice (a command's own --owner is not also the global one).
  for (const Tool& tool : catalogue->Offered()) {
    std::set<std::string> names;
    for (const auto* flags : {&tool.flags, &tool.globals}) {
      for (const cli::Flag& flag : *flags) {
        EXPECT_TRUE(names.insert(flag.name).second) << tool.name << " " << flag.name;
      }
    }
  }
  EXPECT_EQ((*catalogue->Find("search_issues"))->flags[2].name, "owner");
  EXPECT_TRUE((*catalogue->Find("search_issues"))->globals.empty());
}

// ---- arguments ----

TEST(McpArguments, AreCheckedAgainstTheSchema) {
  Result<Catalogue> catalogue = Catalogue::Build({.allow_api = true});
  ASSERT_TRUE(catalogue.ok());
  struct Case {
    const char* tool;
    const char* arguments;
    const char* error;  // null: accepted
  };
  const char* const kOutside =
      "argument \"from\" must be a relative path inside the server's working directory for tool "
      "\"issue_batch_close\"";
  const Case cases[] = {
      {"issue_list", "null", nullptr},
      {"issue_list", "{}", nullptr},
      {"issue_list", R"j({"state":"all","owner":"o","repo":"r"})j", nullptr},
      {"issue_list", "[]", "arguments must be an object for tool \"issue_list\""},
      {"issue_list", R"j({"limit":5})j",
       "argument \"limit\" must be a string for tool \"issue_list\""},
      {"issue_list", R"j({"colour":"red"})j",
       "unknown argument \"colour\" for tool \"issue_list\""},
      {"user_me", R"j({"owner":"o"})j", "unknown argument \"owner\" for tool \"user_me\""},
      {"issue_view", "{}", "missing required argument \"number\" for tool \"issue_view\""},
      {"issue_view", R"j({"number":""})j", nullptr},
      {"issue_batch_close", R"j({"dry-run":"true"})j",
       "argument \"dry-run\" must be a boolean for tool \"issue_batch_close\""},
      {"api", R"j({"method":"GET","path":"/x","header":"a:b"})j",
       "argument \"header\" must be an array of strings for tool \"api\""},
      {"api", R"j({"method":"GET","path":"/x","header":["a:b",1]})j",
       "argument \"header\" must be an array of strings for tool \"api\""},
      {"api", R"j({"path":"/x"})j", "missing required argument \"method\" for tool \"api\""},
      // Local files only inside the server's working directory.
      {"issue_batch_close", R"j({"from":"issues.csv"})j", nullptr},
      {"issue_batch_close", R"j({"from":"sub/..x/issues.csv"})j", nullptr},
      {"issue_batch_close", R"j({"from":"/etc/passwd"})j", kOutside},
      {"issue_batch_close", R"j({"from":"sub/../../issues.csv"})j", kOutside},
      {"issue_batch_close", R"j({"from":"..\\issues.csv"})j", kOutside},
      {"issue_batch_close", R"j({"from":"C:issues.csv"})j", kOutside},
      {"issue_batch_close", R"j({"from":"\\\\share\\x"})j", kOutside},
      {"issue_batch_close", R"j({"from":"\\x"})j", kOutside},
      {"release_download", R"j({"id":"1","dir":".."})j",
       "argument \"dir\" must be a relative path inside the server's working directory for tool "
       "\"release_download\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    Result<ToolArguments> read = ReadArguments(**catalogue->Find(c.tool), Parsed(c.arguments));
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << read.error().message;
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

TEST(McpArguments, AreSortedIntoFlagsAndTheWordsFromElsewhere) {
  Result<Catalogue> catalogue = Catalogue::Build({.allow_api = true});
  ASSERT_TRUE(catalogue.ok());
  Result<ToolArguments> batch =
      ReadArguments(**catalogue->Find("issue_batch_close"),
                    Parsed(R"j({"numbers":"1,2","dry-run":true,"owner":"team","repo":"tool"})j"));
  ASSERT_TRUE(batch.ok());
  EXPECT_EQ(batch->flags,
            (std::map<std::string, std::string>{{"dry-run", "true"}, {"numbers", "1,2"}}));
  EXPECT_EQ(batch->owner, "team");
  EXPECT_EQ(batch->repo, "tool");

  // A command's own --owner flag stays a flag.
  Result<ToolArguments> search =
      ReadArguments(**catalogue->Find("search_issues"), Parsed(R"j({"keyword":"k","owner":"x"})j"));
  ASSERT_TRUE(search.ok());
  EXPECT_EQ(search->flags.at("owner"), "x");
  EXPECT_FALSE(search->owner.has_value());

  Result<ToolArguments> api = ReadArguments(
      **catalogue->Find("api"),
      Parsed(R"j({"method":"post","path":"/x","header":["a:1","b:2"],"paginate":false})j"));
  ASSERT_TRUE(api.ok());
  EXPECT_EQ(api->flags.at("method"), "post");
  EXPECT_EQ(api->flags.at("path"), "/x");
  EXPECT_EQ(api->lists.at("header"), (std::vector<std::string>{"a:1", "b:2"}));
  EXPECT_EQ(api->flags.at("paginate"), "false");
}

// ---- a call's arguments reach the command ----

// Every member that a tool's schema offers reaches the run of its command, through the same
// reading and the same RunAction as a real call: a flag as its value (a list as its items, a
// boolean as the word), owner and repo as the run's target. A member read but dropped on the way
// (a flag the call code names by hand and forgets) fails here.
TEST(McpCall, EveryMemberOfEverySchemaReachesTheRun) {
  std::string dir = testing_support::MakeTempDir("mcp-reach");
  ASSERT_FALSE(dir.empty());
  testing_support::SavedEnvironment saved({"QUORVIK_CONFIG_DIR", "QUORVIK_TOKEN"});
  setenv("QUORVIK_CONFIG_DIR", dir.c_str(), 1);
  unsetenv("QUORVIK_TOKEN");
  testing_support::WriteAll(dir + "/config.yaml", "base_url: http://127.0.0.1:9/api\n");

  Result<Catalogue> catalogue = Catalogue::Build({.allow_api = true});
  ASSERT_TRUE(catalogue.ok());
  size_t members = 0;
  for (const Tool& offered : catalogue->Offered()) {
    SCOPED_TRACE(offered.name);
    // A value no default gives: a word of the flag's own set where it has one (the last, unlike
    // most defaults), else a text naming the member; a boolean the opposite of its default.
    Value arguments = Value::MakeObject();
    std::map<std::string, std::string> want;
    for (const auto* flags : {&offered.flags, &offered.globals}) {
      for (const cli::Flag& flag : *flags) {
        std::string text = flag.values.empty() ? "v-" + flag.name : flag.values.back();
        switch (flag.kind) {
          case cli::Flag::Bool:
            arguments.Set(flag.name, Value::Bool(!cli::BoolDefault(flag)));
            text = cli::BoolDefault(flag) ? "false" : "true";
            break;
          case cli::Flag::List: {
            Value items = Value::MakeList();
            items.Push(Value::String(text));
            arguments.Set(flag.name, std::move(items));
            break;
          }
          case cli::Flag::String:
            arguments.Set(flag.name, Value::String(text));
            break;
        }
        want[flags == &offered.globals ? "target:" + flag.name : flag.name] = text;
        ++members;
      }
    }
    Result<ToolArguments> read = ReadArguments(offered, arguments);
    ASSERT_TRUE(read.ok()) << read.error().message;

    std::map<std::string, std::string> seen;
    Tool probe = offered;
    probe.shortcut.check = nullptr;  // refusals of value combinations are not what is tested
    probe.shortcut.run = [&](shortcuts::RuntimeContext& ctx) -> Status {
      for (const auto* flags : {&offered.flags}) {
        for (const cli::Flag& flag : *flags) {
          if (flag.kind == cli::Flag::List) {
            std::vector<std::string> items = ctx.List(flag.name);
            if (items.size() == 1) seen[flag.name] = items.front();
          } else if (ctx.Given(flag.name)) {
            seen[flag.name] = ctx.Arg(flag.name);
          }
        }
      }
      for (const cli::Flag& flag : offered.globals) {
        seen["target:" + flag.name] = flag.name == "repo" ? ctx.repo : ctx.owner;
      }
      return {};
    };
    client::Client client;
    Value result = CallTool(probe, *read, CallSettings{}, client);
    EXPECT_EQ(result.Find("isError"), nullptr) << output::ToCompactJSON(result);
    EXPECT_EQ(seen, want);
  }
  EXPECT_GT(members, 300u);
  saved.Restore();
  std::filesystem::remove_all(dir);
}
}  // namespace
}  // namespace qv::mcp
