// The parts of the MCP server: the line framer, JSON-RPC messages (and the id of a line too long
// to keep), the tools made from the shortcut records with their schemas and limits, the reading
// of a call's arguments, and the cutting of a result to the size limit.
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
#include "mcp/result_fit.h"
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
  // Stands in the list of results where a refused line came, so one comparison checks both the
  // order of the lines and which of them were refused. It must differ from every line that the
  // cases feed.
  const std::string kTooLong = "<too long>";
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    std::vector<std::string> want;  // kTooLong for a refused line
  };
  // The limit counts a line without its break: 16 letters and a newline pass, 17 do not. A
  // carriage return before the newline goes away and a line of blanks gives nothing, yet the
  // leading tab of a kept line stays. In the case of three reads of 10 bytes the line passes 16 in
  // the second read, and still gives one entry, with "z" read normally after it.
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
    // Takes out what is ready after each read, so that a line finished early and one still growing
    // are both seen in the state a reading loop would meet. A refused line must carry no text,
    // because its bytes are not kept.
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
    // A last line without a break is held until the framer hears that the input has ended: of
    // "x\ny" the "y" comes out in the drain after this call, not in the one before.
    framer.Finish();
    drain();
    EXPECT_EQ(got, c.want);
  }
}

// A refused request can still be answered if its id is known, so the framer goes on looking for
// the id in bytes it throws away. With a limit of 16 the first case has its id in the first 9
// bytes, while the second has it after 40 bytes of padding and in another read.
TEST(McpLineFramer, ALineTooLongKeepsOnlyItsId) {
  struct Case {
    std::vector<std::string> reads;
    const char* id;  // compact JSON, or null for none
  };
  const std::string pad(40, 'x');
  const Case cases[] = {
      {{R"({"id":12,"method":"ping","pad":")" + pad + "\"}\n"}, "12"},
      // The id after the limit, in another read.
      {{R"({"method":"ping","pad":")" + pad, R"(","id":"q"})"
                                             "\n"},
       "\"q\""},
      {{R"({"method":"ping","pad":")" + pad + "\"}\n"}, nullptr},
      // The end of input ends the line.
      {{R"({"id":3,"pad":")" + pad + "\"}"}, "3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reads[0]);
    LineFramer framer(16);
    for (const std::string& read : c.reads) framer.Feed(read);
    framer.Finish();
    std::optional<LineFramer::Line> line = framer.Next();
    ASSERT_TRUE(line.has_value());
    EXPECT_TRUE(line->too_long);
    // Both sides become optional texts, so a missing id and a wrong one fail differently. IdKey
    // gives a string id with its quotes and a number without, which is why the expected texts are
    // "\"q\"" and "12".
    EXPECT_EQ(line->id ? std::optional<std::string>(IdKey(*line->id)) : std::nullopt,
              c.id ? std::optional<std::string>(c.id) : std::nullopt);
    // The long line counts once: neither the reads after the limit nor the end of input may add a
    // second entry for it.
    EXPECT_FALSE(framer.Next().has_value());
  }
}

// ---- messages ----

TEST(McpMessage, ReadsRequestsAndNotificationsAndNamesWhatIsNotOne) {
  using Kind = Message::Kind;
  // Expected parts of one parsed line. For the kinds that are not Invalid the code is 0 and is
  // compared too, so a valid message must leave error_code at 0.
  struct Case {
    std::string line;
    Kind kind;
    int code;        // for Invalid
    const char* id;  // compact JSON of the id, or null
    const char* method;
  };
  // Text that is not whole JSON is a parse error and gives no id, even where the broken line shows
  // one, as in the case without its closing brace. JSON of the wrong shape is an invalid request
  // and keeps its id if that is a string or a number, so the error answer can carry it: a wrong
  // version with id 5 keeps "5", while an id of true is dropped. An array of requests is refused
  // as a whole.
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
    // An invalid line must leave the method empty even where it has a readable one, as the case
    // with version 1.0 and "ping" does, so a caller cannot run a request that was refused.
    EXPECT_EQ(m.method, c.method);
  }
  // A null id is no id of a request, nor the absent one of a notification.
  EXPECT_EQ(ParseMessage(R"j({"jsonrpc":"2.0","id":null,"method":"ping"})j").error_message,
            "invalid request: id must be a string or a number");
}

TEST(McpMessage, AnswersCarryTheIdAsSent) {
  // The id has 21 digits, more than a 64-bit integer holds and more than a double keeps exactly.
  // It has to come back digit for digit, since the client matches the answer to its request by it,
  // so the number must keep its text on the way through.
  Message big = ParseMessage(R"j({"jsonrpc":"2.0","id":123456789012345678901,"method":"ping"})j");
  ASSERT_TRUE(big.id.has_value());
  EXPECT_EQ(ResultLine(*big.id, Value::MakeRecord()),
            "{\"jsonrpc\":\"2.0\",\"id\":123456789012345678901,\"result\":{}}\n");
  // Quotes in the id and in the message must both be escaped, or the answer would not be one valid
  // JSON line. The newline at the end belongs to the answer, as it is what separates messages.
  EXPECT_EQ(ErrorLine(Value::String("q\"1"), kInvalidParams, "unknown tool \"x\""),
            "{\"jsonrpc\":\"2.0\",\"id\":\"q\\\"1\",\"error\":{\"code\":-32602,\"message\":"
            "\"unknown tool \\\"x\\\"\"}}\n");
  // Without an id the member is left out altogether, not written as null.
  EXPECT_EQ(ErrorLine(std::nullopt, kParseError, "parse error"),
            "{\"jsonrpc\":\"2.0\",\"error\":{\"code\":-32700,\"message\":\"parse "
            "error\"}}\n");
  // The key must keep the type apart: a request with id 7 and another with id "7" are two
  // requests, and equal keys would mix them up.
  EXPECT_NE(IdKey(Value::Number(7)), IdKey(Value::String("7")));
}

TEST(McpMessage, TheIdIsFoundAsTheBytesStreamPast) {
  // As long as the limit before its quotes are added, so as a JSON string it is two bytes too
  // long. The cases below use it as an id that must be dropped.
  const std::string longId(IdScanner::kMaxIdBytes, 'i');
  struct Case {
    std::string line;
    const char* id;  // compact JSON, or null for none
  };
  const Case cases[] = {
      {R"j({"jsonrpc":"2.0","id":7,"method":"ping"})j", "7"},
      {R"j({"method":"x","params":{"id":1,"a":[{"id":2}]},"id":"s"})j", "\"s\""},
      {R"j({"params":{"id":1},"list":[{"id":2}]})j", nullptr},
      {R"j({"params":"\"id\":5","x":"}"})j", nullptr},
      {R"j({"a":"x\\","id":4})j", "4"},
      {R"j({"x":[1,{"y":"]}"}],"id":-8})j", "-8"},
      {R"j({ "id" : "a\"b}" })j", R"j("a\"b}")j"},
      {R"j({"i\u0064":3})j", "3"},
      {R"j({"id":1,"id":2})j", "2"},  // the last one, as the reader takes it
      {R"j({"id":1,"id":{"x":1}})j", nullptr},
      {R"j({"id":1,"id":true})j", nullptr},
      {"{\"id\":1,\"id\":\"" + longId + "\"}", nullptr},
      {R"j({"id":1E+2,"method":"x"})j", "100"},
      {R"j({"id":-2.5e-3})j", "-0.0025"},
      {R"j({"id":true})j", nullptr},
      {R"j({"id":-1.5E+3,"method":"x"})j", "-1500"},
      {R"j({"id":7Z})j", nullptr},          // a number run into a letter is none
      {R"j({"id":"a" "b"})j", R"j("a")j"},  // nor is what follows a value without a comma
      {R"j({"id":null,"method":"x"})j", nullptr},
      {"{\"id\":\"" + longId + "\"}", nullptr},
      {R"j([{"id":1}])j", nullptr},
      {R"j("id")j", nullptr},
      {R"j({"id":"z")j", "\"z\""},  // the line ends here (as one too long is cut)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    auto idOf = [](const IdScanner& scanner) {
      return scanner.Id() ? std::optional<std::string>(IdKey(*scanner.Id())) : std::nullopt;
    };
    std::optional<std::string> want = c.id ? std::optional<std::string>(c.id) : std::nullopt;
    IdScanner whole;
    whole.Feed(c.line);
    EXPECT_EQ(idOf(whole), want);
    IdScanner bytes;  // one byte at a time
    // Bytes come in reads that can end anywhere, in the middle of an escape, a name or a number.
    // Feeding single bytes tries every such split, and the answer must equal that of the line fed
    // whole, so the scanner has to keep all its state between calls.
    for (char ch : c.line) bytes.Feed(std::string_view(&ch, 1));
    EXPECT_EQ(idOf(bytes), want);
  }
  // An id of the largest size is kept.
  IdScanner largest;
  // Two letters fewer make room for the two quotes, so the JSON text of this id is exactly
  // kMaxIdBytes long. Together with the refused longId above this fixes the limit at both sides
  // and shows that the quotes count.
  largest.Feed("{\"id\":\"" + longId.substr(2) + "\"}");
  EXPECT_TRUE(largest.Id().has_value());
}

// ---- the catalogue ----

struct RecordRef {
  // The name the catalogue is expected to use, worked out here from the group and the command and
  // not read from the catalogue, so that the tests compare two separate sources.
  std::string tool;
  shortcuts::Shortcut shortcut;
};

// Lists the records of all groups without filtering, terminal-only ones included, so each test
// decides which of them it expects to be offered. The api tool is not among them, as it does not
// come from a group.
std::vector<RecordRef> allRecords() {
  std::vector<RecordRef> out;
  for (const shortcuts::ShortcutGroup& g : shortcuts::ShortcutGroups()) {
    // The items are taken by non-const reference because each record is moved into the result. The
    // braces below evaluate from left to right, so the name is read before the move empties the
    // record.
    for (shortcuts::Shortcut& s : g.shortcuts())
      out.push_back({ToolName(g.name, s.name), std::move(s)});
  }
  return out;
}

// A set, so the comparisons do not depend on the order in which the catalogue offers its tools.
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
    // A command that needs a terminal is known to the catalogue but not offered. Find must say so
    // in its error, and not call the tool unknown.
    if (r.shortcut.terminal_only) {
      Result<const Tool*> found = catalogue->Find(r.tool);
      ASSERT_FALSE(found.ok()) << r.tool;
      EXPECT_NE(found.error().message.find("terminal"), std::string::npos);
      continue;
    }
    want.insert(r.tool);
    Result<const Tool*> found = catalogue->Find(r.tool);
    ASSERT_TRUE(found.ok()) << r.tool;
    // Titled by the command's short help, described by it and by what its result holds.
    EXPECT_EQ((*found)->title, r.shortcut.description);
    EXPECT_FALSE(r.shortcut.result.empty()) << r.tool;
    // Only the start is compared, as the description may go on after what the result holds.
    EXPECT_TRUE(
        (*found)->description.starts_with(r.shortcut.description + ": " + r.shortcut.result))
        << (*found)->description;
    EXPECT_EQ((*found)->shortcut.read_only, r.shortcut.read_only);
    EXPECT_EQ((*found)->shortcut.destructive, r.shortcut.destructive);
    // What the schema's anyOf names are arguments of the tool.
    for (const shortcuts::OneOf& set : r.shortcut.needs_one_of) {
      // A name here that is no flag of the tool would make a schema nobody can satisfy: anyOf
      // would require an argument that additionalProperties false refuses.
      for (const std::string& name : set.flags) {
        EXPECT_TRUE(std::any_of((*found)->flags.begin(), (*found)->flags.end(),
                                [&](const cli::Flag& f) { return f.name == name; }))
            << r.tool << " " << name;
      }
    }
  }
  EXPECT_EQ(offeredNames(*catalogue), want);
  EXPECT_EQ(want.count("repo_clone"), 0u);
  // A floor, not an exact count: it fails if the groups come back empty or mostly empty, when the
  // loop above would pass without having checked much.
  EXPECT_GT(want.size(), 70u);
  // Three refusals stay apart: a name that does not exist, a tool the server's options keep back,
  // and, above, a command for the terminal. The message for api names the option that would offer
  // it.
  EXPECT_EQ(catalogue->Find("nope").error().message, "unknown tool \"nope\"");
  EXPECT_EQ(catalogue->Find("api").error().message,
            "tool \"api\" is not available: the server runs without --allow-api");
}

TEST(McpCatalogue, LimitsKeepToolsBackAndSayWhy) {
  Result<Catalogue> readOnly = Catalogue::Build({.read_only = true});
  ASSERT_TRUE(readOnly.ok());
  // Terminal-only records are not skipped here as they are in the test above. The comparison
  // therefore also requires that no record is both terminal_only and read_only: such a one would
  // be in this set and not among the offered tools.
  std::set<std::string> reading;
  for (const RecordRef& r : allRecords()) {
    if (r.shortcut.read_only) reading.insert(r.tool);
  }
  EXPECT_EQ(offeredNames(*readOnly), reading);
  EXPECT_TRUE(reading.count("issue_list") && reading.count("user_me"));
  EXPECT_EQ(readOnly->Find("issue_create").error().message,
            "tool \"issue_create\" is not available: it changes things and the server runs with "
            "--read-only");

  // Two limits at once: the toolsets choose among the groups, while api belongs to none of them
  // and depends on allow_api alone.
  Result<Catalogue> some = Catalogue::Build({.toolsets = {"issue", "pr"}, .allow_api = true});
  ASSERT_TRUE(some.ok());
  for (const Tool& t : some->Offered()) {
    EXPECT_TRUE(t.group == "issue" || t.group == "pr" || t.name == "api") << t.name;
  }
  EXPECT_TRUE(some->Find("pr_merge").ok());
  EXPECT_TRUE(some->Find("api").ok()) << "--toolsets limits the groups, not the api tool";
  EXPECT_EQ(some->Find("repo_list").error().message,
            "tool \"repo_list\" is not available: group \"repo\" is not in --toolsets");

  // One wrong name fails the whole Build, though "issue" beside it is right, so a misspelt option
  // cannot quietly start a server with fewer tools. The message lists the groups in alphabetical
  // order, and a new group has to be added to the text expected here.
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
  // The tool's method can be any, so the record cannot claim to read only, even though a single
  // call may be a plain GET.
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
      R"j("jobs":{"type":"integer","minimum":1,"maximum":16,"description":"With paginate: how )j"
      R"j(many pages at once"},)j"
      R"j("paginate":{"type":"boolean","description":"Request every page of a GET list (page 1, )j"
      R"j(2, ...) and print them as one"}},)j"
      R"j("required":["method","path"],"additionalProperties":false})j");
  // It can send any request, DELETE among them.
  EXPECT_EQ(compact(Annotations(**api)), R"j({"readOnlyHint":false,"destructiveHint":true})j");
}

// ---- schemas ----

TEST(McpSchema, ComesFromTheFlagsWithOwnerAndRepoWhereTheyAreResolved) {
  Result<Catalogue> catalogue = Catalogue::Build({});
  ASSERT_TRUE(catalogue.ok());
  // Flags in order with what they are, required, and the issues' two sources of which one must
  // be given; owner and repo after them. Dry-run and jobs are said once for all tools.
  EXPECT_EQ(compact(InputSchema(**catalogue->Find("issue_batch_assign"))),
            R"j({"type":"object","properties":{)j"
            R"j("numbers":{"type":"string","description":"Comma-separated issue numbers )j"
            R"j((project_issues_index)"},)j"
            R"j("from":{"type":"string","description":"CSV file of issue numbers"},)j"
            R"j("user":{"type":"string","description":"Assignee user login"},)j"
            R"j("dry-run":{"type":"boolean"},)j"
            R"j("jobs":{"type":"integer","minimum":1,"maximum":16},)j"
            R"j("owner":{"type":"string"},)j"
            R"j("repo":{"type":"string","description":"Name, or OWNER/REPO"}},)j"
            R"j("required":["user"],)j"
            R"j("anyOf":[{"properties":{"numbers":{}},"required":["numbers"]},)j"
            R"j({"properties":{"from":{}},"required":["from"]}],"additionalProperties":false})j");
  // A command without arguments still gets an object schema, with empty properties and no required
  // member at all. With additionalProperties false it refuses whatever is passed.
  EXPECT_EQ(compact(InputSchema(**catalogue->Find("user_me"))),
            R"j({"type":"object","properties":{},"additionalProperties":false})j");
  // This command takes its repositories as one list, so the only target argument is owner, with a
  // description of its own saying what it is for here, and there is no repo. Its repos argument is
  // required by itself, so no anyOf appears.
  EXPECT_EQ(
      compact(InputSchema(**catalogue->Find("repo_batch_delete"))),
      R"j({"type":"object","properties":{)j"
      R"j("repos":{"type":"string","description":"Comma-separated owner/repo pairs, or names of )j"
      R"j(repositories of owner"},)j"
      R"j("dry-run":{"type":"boolean"},)j"
      R"j("jobs":{"type":"integer","minimum":1,"maximum":16},)j"
      R"j("owner":{"type":"string","description":"Owner of the repositories named without one"}},)j"
      R"j("required":["repos"],"additionalProperties":false})j");
  // Two sets of which the batch needs one each.
  EXPECT_NE(
      compact(InputSchema(**catalogue->Find("issue_batch_label")))
          .find(R"j("allOf":[{"anyOf":[{"properties":{"numbers":{}},"required":["numbers"]},)j"
                R"j({"properties":{"from":{}},"required":["from"]}]},)j"
                R"j({"anyOf":[{"properties":{"add":{}},"required":["add"]},)j"
                R"j({"properties":{"remove":{}},"required":["remove"]}]}],)j"),
      std::string::npos);

  // No property is declared twice (a command's own --owner is not also the global one).
  for (const Tool& tool : catalogue->Offered()) {
    // One set for both lists, because flags and globals end up as properties of the same object. A
    // name in both would appear twice in the JSON, and a reader would keep one of the two without
    // notice.
    std::set<std::string> names;
    for (const auto* flags : {&tool.flags, &tool.globals}) {
      for (const cli::Flag& flag : *flags) {
        EXPECT_TRUE(names.insert(flag.name).second) << tool.name << " " << flag.name;
      }
    }
  }
  // The example behind the loop above: owner is the command's own third flag, and globals is empty
  // so that it is not added again.
  EXPECT_EQ((*catalogue->Find("search_issues"))->flags[2].name, "owner");
  EXPECT_TRUE((*catalogue->Find("search_issues"))->globals.empty());
}

// A flag's type, bounds, set and default become the argument's schema; its description keeps only
// what they leave unsaid, and says nothing when all it does is repeat the argument's name.
TEST(McpSchema, TypesBoundsAndADescriptionOfWhatTheyLeaveUnsaid) {
  using Range = cli::Flag::Range;
  // The subject matters to the descriptions: the usage "New issue title" of the flag title says
  // nothing beyond the name once "issue" is taken as known, so the schema below gives title no
  // description.
  Tool tool{.name = "t", .subject = {"issue"}};
  // Each flag tries one rule. A maximum of kNoMaximum is not written. A default of 20 or true is
  // written, while page's 1, which is its minimum, and a false are not. The values true and false
  // make a boolean in either order. A list of values at the end of the usage is dropped when the
  // enum shows it, so "Filter: a/b/c (default: a)" becomes "Filter"; state has open values, gets
  // no enum and keeps its text whole. The shared limit loses its description, and tool_usage takes
  // the place of usage.
  tool.flags = {
      {.name = "limit",
       .usage = "Items per page",
       .default_value = "20",
       .integer = Range{1, cli::kNoMaximum},
       .shared = true},
      {.name = "page",
       .usage = "Page number",
       .default_value = "1",
       .integer = Range{1, cli::kNoMaximum}},
      {.name = "jobs", .usage = "Workers", .default_value = "4", .integer = Range{1, 16}},
      {.name = "private",
       .usage = "Make it private (true/false)",
       .default_value = "false",
       .values = {"true", "false"}},
      {.name = "active",
       .usage = "Enable it (true/false)",
       .default_value = "true",
       .values = {"false", "true"}},
      {.name = "category",
       .usage = "Filter: a/b/c (default: a)",
       .default_value = "a",
       .values = {"a", "b", "c"}},
      {.name = "direction", .usage = "Sort direction: asc, desc", .values = {"asc", "desc"}},
      {.name = "state",
       .usage = "New state: open, closed",
       .values = {"open"},
       .values_open = true},
      {.name = "title", .usage = "New issue title"},
      {.name = "number",
       .usage = "Issue number",
       .integer = Range{1, cli::kNoMaximum},
       .tool_usage = "The issue's project_issues_index"},
      {.name = "dry-run", .usage = "Plan", .default_value = "false", .kind = cli::Flag::Bool},
      {.name = "force", .usage = "Force it", .default_value = "true", .kind = cli::Flag::Bool},
  };
  EXPECT_EQ(compact(InputSchema(tool)),
            R"j({"type":"object","properties":{)j"
            R"j("limit":{"type":"integer","minimum":1,"default":20},)j"
            R"j("page":{"type":"integer","minimum":1},)j"
            R"j("jobs":{"type":"integer","minimum":1,"maximum":16,"description":"Workers",)j"
            R"j("default":4},)j"
            R"j("private":{"type":"boolean","description":"Make it private"},)j"
            R"j("active":{"type":"boolean","description":"Enable it","default":true},)j"
            R"j("category":{"type":"string","enum":["a","b","c"],"description":"Filter",)j"
            R"j("default":"a"},)j"
            R"j("direction":{"type":"string","enum":["asc","desc"],"description":"Sort )j"
            R"j(direction"},)j"
            R"j("state":{"type":"string","description":"New state: open, closed"},)j"
            R"j("title":{"type":"string"},)j"
            R"j("number":{"type":"integer","minimum":1,"description":"The issue's )j"
            R"j(project_issues_index"},)j"
            R"j("dry-run":{"type":"boolean","description":"Plan"},)j"
            R"j("force":{"type":"boolean","description":"Force it","default":true}},)j"
            R"j("additionalProperties":false})j");
}

// What a tool does to what exists, from its record: a tool call replaces no local file, so a
// download that replaces one on the command line destroys nothing as a tool.
TEST(McpSchema, AnnotationsFollowTheRecord) {
  struct Case {
    shortcuts::Shortcut record;
    const char* annotations;
  };
  // A tool that only reads gets that one hint. For the others destructiveHint is written even when
  // false, because MCP clients take a missing one as true. idempotentHint appears only when the
  // record sets it.
  const Case cases[] = {
      {{.read_only = true}, R"j({"readOnlyHint":true})j"},
      {{}, R"j({"readOnlyHint":false,"destructiveHint":false})j"},
      {{.destructive = true}, R"j({"readOnlyHint":false,"destructiveHint":true})j"},
      {{.destructive = true, .idempotent = true},
       R"j({"readOnlyHint":false,"destructiveHint":true,"idempotentHint":true})j"},
      {{.replaces_local_files = true, .idempotent = true},
       R"j({"readOnlyHint":false,"destructiveHint":false,"idempotentHint":true})j"},
  };
  for (const Case& c : cases) {
    Tool tool{.name = "t", .shortcut = c.record};
    EXPECT_EQ(compact(Annotations(tool)), c.annotations);
  }
  // The case of replaces_local_files above depends on this constant. If tool calls were allowed to
  // replace files, the false destructiveHint of such a record would be untrue, so the two must
  // change together.
  EXPECT_TRUE(kToolCallFiles.no_replace);

  // The arguments many tools share are said once, for the tools offered.
  Result<Catalogue> all = Catalogue::Build({});
  Result<Catalogue> reading = Catalogue::Build({.read_only = true});
  ASSERT_TRUE(all.ok() && reading.ok());
  // The text follows the tools offered: with read_only no offered tool shares dry-run or jobs, so
  // explaining them would describe arguments the client cannot find. These are the descriptions
  // that the schemas leave out for shared flags.
  EXPECT_EQ(all->SharedArguments(),
            "limit: Items per page; dry-run: Only list what would change; jobs: How many at once");
  EXPECT_EQ(reading->SharedArguments(), "limit: Items per page");
}

// ---- arguments ----

TEST(McpArguments, AreCheckedAgainstTheSchema) {
  // The api tool is needed for the cases with a list argument and for those with an upper bound,
  // so it has to be allowed here.
  Result<Catalogue> catalogue = Catalogue::Build({.allow_api = true});
  ASSERT_TRUE(catalogue.ok());
  struct Case {
    const char* tool;
    const char* arguments;
    const char* error;  // null: accepted
  };
  // Shared by the refused "from" paths below. A path is judged by its parts:
  // "sub/../../issues.csv" goes into sub, back out, and then above the working directory, while
  // "sub/..x/issues.csv" passes because "..x" is an ordinary name. Backslashes and a drive letter
  // are refused on every platform, not only where they have a meaning.
  const char* const kOutside =
      "tool \"issue_batch_close\": argument \"from\" must be a relative path inside the server's "
      "working directory";
  // Arguments of null count as an empty object. For a whole number, 5.0 and the text "2" pass, but
  // 2.5, " 5" and "" do not. Items of a list are counted from 1 in the errors. The order of the
  // checks shows too: issue_batch_close with "dry-run" as a string is refused for that type,
  // although "numbers" and "from" are both missing as well.
  const Case cases[] = {
      {"issue_list", "null", nullptr},
      {"issue_list", "{}", nullptr},
      {"issue_list", R"j({"state":"all","owner":"o","repo":"r"})j", nullptr},
      {"issue_list", "[]", "tool \"issue_list\": arguments must be an object, not an array"},
      // A whole number as a number or as its text, within the flag's range.
      {"issue_list", R"j({"limit":5,"page":"2"})j", nullptr},
      {"issue_list", R"j({"limit":5.0})j", nullptr},
      {"issue_list", R"j({"limit":0})j",
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not 0"},
      {"issue_list", R"j({"limit":2.5})j",
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not 2.5"},
      {"issue_list", R"j({"limit":"x"})j",
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not \"x\""},
      {"issue_list", R"j({"limit":" 5"})j",
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not \" 5\""},
      {"issue_list", R"j({"limit":true})j",
       "tool \"issue_list\": argument \"limit\" must be a whole number of at least 1, not a "
       "boolean"},
      {"api", R"j({"method":"GET","path":"/x","jobs":17})j",
       "tool \"api\": argument \"jobs\" must be a number from 1 to 16, not 17"},
      // A text flag of the values true and false is a boolean.
      {"repo_create", R"j({"name":"x","private":true})j", nullptr},
      {"repo_create", R"j({"name":"x","private":"true"})j",
       "tool \"repo_create\": argument \"private\" must be a boolean, not a string"},
      {"issue_list", R"j({"state":"bogus"})j",
       "tool \"issue_list\": argument \"state\" must be one of \"open\", \"closed\" or \"all\", "
       "not \"bogus\""},
      {"issue_list", R"j({"state":null})j",
       "tool \"issue_list\": argument \"state\" must be a string, not null"},
      {"issue_list", R"j({"colour":"red"})j",
       "tool \"issue_list\": unknown argument \"colour\"; its arguments are state, page, limit, "
       "owner and repo"},
      {"user_me", R"j({"owner":"o"})j",
       "tool \"user_me\": unknown argument \"owner\"; it takes no arguments"},
      {"issue_view", "{}",
       "tool \"issue_view\": missing required argument \"number\", a whole number of at least 1: "
       "The issue's project_issues_index, not its id"},
      {"issue_view", R"j({"number":""})j",
       "tool \"issue_view\": argument \"number\" must be a whole number of at least 1, not \"\""},
      // Of the arguments a record needs one of, one must be there (an empty text is the
      // command's to refuse, as it refuses an empty flag).
      {"issue_update", R"j({"number":1})j",
       "tool \"issue_update\": needs one of the arguments \"title\", \"body\" or \"state\""},
      {"issue_update", R"j({"number":1,"body":""})j", nullptr},
      {"issue_batch_close", R"j({"dry-run":true})j",
       "tool \"issue_batch_close\": needs one of the arguments \"numbers\" or \"from\""},
      {"issue_batch_close", R"j({"dry-run":"true"})j",
       "tool \"issue_batch_close\": argument \"dry-run\" must be a boolean, not a string"},
      {"api", R"j({"method":"GET","path":"/x","header":"a:b"})j",
       "tool \"api\": argument \"header\" must be an array of strings, not a string"},
      {"api", R"j({"method":"GET","path":"/x","header":["a:b",1]})j",
       "tool \"api\": argument \"header\" must be an array of strings; item 2 is a number"},
      {"api", R"j({"method":"GET","path":"/x","header":[true,"a:b"]})j",
       "tool \"api\": argument \"header\" must be an array of strings; item 1 is a boolean"},
      {"api", R"j({"path":"/x"})j",
       "tool \"api\": missing required argument \"method\", a string: HTTP method, e.g. GET, "
       "POST, PUT, PATCH, DELETE"},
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
       "tool \"release_download\": argument \"dir\" must be a relative path inside the server's "
       "working directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    Result<ToolArguments> read = ReadArguments(**catalogue->Find(c.tool), Parsed(c.arguments));
    // The message after the check is evaluated only when the check fails, so error() is not asked
    // of a result that holds a value.
    if (c.error == nullptr) {
      EXPECT_TRUE(read.ok()) << read.error().message;
    } else {
      // ASSERT and not EXPECT, as the next line reads the error, which a successful result does
      // not have. It ends the whole test, so the cases after a failing one do not run.
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error().message, c.error);
    }
  }
}

TEST(McpArguments, AClosedSetIsTheSchemasEnumAndRefusesOtherValues) {
  Tool tool{.name = "t"};
  // The three ways a value set is used: closed for a text, closed for each item of a list, where
  // the enum sits inside items, and open. The open one leaves no trace in the schema and refuses
  // nothing, so "y" passes below although "x" is the only value named.
  tool.flags = {
      {.name = "state", .usage = "Filter by state", .values = {"opening", "closed", "all"}},
      {.name = "kinds", .kind = cli::Flag::List, .values = {"a", "b"}},
      // offered to completion, not the only values
      {.name = "hint", .values = {"x"}, .values_open = true},
  };
  EXPECT_EQ(
      compact(InputSchema(tool)),
      R"j({"type":"object","properties":{)j"
      R"j("state":{"type":"string","enum":["opening","closed","all"],"description":"Filter by )j"
      R"j(state"},)j"
      R"j("kinds":{"type":"array","items":{"type":"string","enum":["a","b"]}},)j"
      R"j("hint":{"type":"string"}},"additionalProperties":false})j");
  struct Case {
    const char* arguments;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {R"j({"state":"all","kinds":["b","a"],"hint":"y"})j", nullptr},
      {R"j({"state":"open"})j",
       "tool \"t\": argument \"state\" must be one of \"opening\", \"closed\" or \"all\", not "
       "\"open\""},
      {R"j({"kinds":["a","c"]})j",
       "tool \"t\": argument \"kinds\" must be an array of \"a\" or \"b\"; item 2 is \"c\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result<ToolArguments> read = ReadArguments(tool, Parsed(c.arguments));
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
  Result<ToolArguments> batch = ReadArguments(
      **catalogue->Find("issue_batch_close"),
      Parsed(R"j({"numbers":"1,2","dry-run":true,"jobs":4,"owner":"team","repo":"tool"})j"));
  ASSERT_TRUE(batch.ok());
  // The whole map is compared, which also shows that owner and repo are not in it: they name the
  // target of the command and travel in fields of their own. The boolean and the number arrive as
  // text.
  EXPECT_EQ(batch->flags, (std::map<std::string, std::string>{
                              {"dry-run", "true"}, {"jobs", "4"}, {"numbers", "1,2"}}));
  EXPECT_EQ(batch->owner, "team");
  EXPECT_EQ(batch->repo, "tool");

  // A command's own --owner flag stays a flag.
  Result<ToolArguments> search =
      ReadArguments(**catalogue->Find("search_issues"), Parsed(R"j({"keyword":"k","owner":"x"})j"));
  ASSERT_TRUE(search.ok());
  // Here owner belongs to the command's flags, so it must go into the map and leave the target
  // field unset. Sorting by the name alone would send it to the wrong place.
  EXPECT_EQ(search->flags.at("owner"), "x");
  EXPECT_FALSE(search->owner.has_value());

  Result<ToolArguments> api = ReadArguments(
      **catalogue->Find("api"),
      Parsed(R"j({"method":"post","path":"/x","header":["a:1","b:2"],"paginate":false})j"));
  ASSERT_TRUE(api.ok());
  // The method keeps its small letters: reading checks and sorts the arguments and does not change
  // their text.
  EXPECT_EQ(api->flags.at("method"), "post");
  EXPECT_EQ(api->flags.at("path"), "/x");
  EXPECT_EQ(api->lists.at("header"), (std::vector<std::string>{"a:1", "b:2"}));
  // A false that was given is kept as the word and not dropped, so the command can tell it from an
  // argument left out.
  EXPECT_EQ(api->flags.at("paginate"), "false");

  // A whole number becomes the text a command line passes: its digits, or the text as given; a
  // boolean of a text flag the word.
  struct Case {
    const char* tool;
    const char* arguments;
    const char* flag;
    const char* text;
  };
  // 1.2e1 is the whole number 12 and is passed on as "12", while the text "012" keeps its zero.
  // 9007199254740993 is 2 to the power of 53 plus 1, which a double would round to
  // 9007199254740992, so its digits must not pass through one.
  const Case cases[] = {
      {"issue_view", R"j({"number":12})j", "number", "12"},
      {"issue_view", R"j({"number":1.2e1})j", "number", "12"},
      {"issue_view", R"j({"number":"012"})j", "number", "012"},
      {"issue_view", R"j({"number":9007199254740993})j", "number", "9007199254740993"},
      {"repo_create", R"j({"name":"n","private":true})j", "private", "true"},
      {"webhook_update", R"j({"id":5,"active":false})j", "active", "false"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result<ToolArguments> read = ReadArguments(**catalogue->Find(c.tool), Parsed(c.arguments));
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->flags.at(c.flag), c.text);
  }
}

// ---- results cut to the limit ----

// An envelope record with `data` as given (JSON text).
Value envelopeWith(const std::string& data) {
  Value envelope = Value::MakeRecord();
  envelope.AddField("ok", Value::Bool(true));
  envelope.AddField("data", Parsed(data));
  return envelope;
}

// The size of a result: here the envelope's compact JSON and the note.
size_t sizeOf(const Value& envelope, std::string_view note) {
  return compact(envelope).size() + note.size();
}

// With pages the note may advise asking again with limit and page; a tool without these arguments
// passes false and gets the general advice to narrow the request.
FitLimit limitOf(size_t bytes, bool pages = true) {
  return {.max_bytes = bytes, .size = sizeOf, .pages = pages};
}

// Ids run from 1, so a test can tell which items were kept. An item with 100 letters takes 118
// bytes with a one-digit id and 119 with two digits; 60 of them with commas and brackets make 7192
// bytes, well past the limit of 4096 used below.
std::string itemsJSON(int count, size_t text) {
  std::string items;
  for (int i = 1; i <= count; i++) {
    items += (i > 1 ? "," : "") + std::string(R"j({"id":)j") + std::to_string(i) +
             R"j(,"body":")j" + std::string(text, 'b') + "\"}";
  }
  return "[" + items + "]";
}

TEST(McpResultFit, AResultThatFitsIsLeftAlone) {
  Value envelope = envelopeWith(R"j({"issues":[{"id":1}],"total_count":1})j");
  // The envelope is far below 4096 bytes, so it must come back the same, and the empty note tells
  // the caller that nothing was cut.
  Fitted fitted = FitEnvelope(envelope, limitOf(4096));
  EXPECT_EQ(compact(fitted.envelope), compact(envelope));
  EXPECT_EQ(fitted.note, "");
}

TEST(McpResultFit, AListKeepsTheMostItemsThatFit) {
  struct Case {
    std::string data;
    std::string list;  // the path the note names
    bool pages;
    std::string advice;
  };
  // The two places a list can be: in a member of data, or data itself. N in the advice stands for
  // the number of items kept, which is known only after the fit and is put in below.
  const Case cases[] = {
      {R"j({"issues":)j" + itemsJSON(60, 100) + R"j(,"total_count":60})j", "data.issues", true,
       " For the rest, ask for at most N items at a time with limit, and for the next ones with "
       "page."},
      {itemsJSON(60, 100), "data", false, " For the rest, narrow the request."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    FitLimit limit = limitOf(4096, c.pages);
    Fitted fitted = FitEnvelope(envelopeWith(c.data), limit);
    const Value* data = &fitted.envelope.Fields()[1].value;
    const Value& list = c.list == "data" ? *data : *data->Find("issues");
    size_t kept = list.Items().size();
    // Makes sure that the list was really cut and not cut down to almost nothing. The upper bound
    // is needed further down as well, where one item more than kept is taken from the 60.
    ASSERT_GT(kept, 1u);
    ASSERT_LT(kept, 60u);
    // The items kept are the first ones in their old order: item i has id i + 1. The note promises
    // exactly this, and asking for the next page relies on it.
    for (size_t i = 0; i < kept; i++) EXPECT_EQ(list.Items()[i].Find("id")->AsNumber(), i + 1);
    EXPECT_LE(sizeOf(fitted.envelope, fitted.note), 4096u);
    std::string n = std::to_string(kept);
    std::string advice = c.advice;
    // The search includes the spaces so that it finds N as a word, and at + 1 steps over the first
    // one. The advice to narrow the request has no N and stays as it is.
    if (size_t at = advice.find(" N "); at != std::string::npos) advice.replace(at + 1, 1, n);
    EXPECT_EQ(fitted.note,
              "This result was cut to fit the server's limit of 4096 bytes (mcp "
              "serve --max-result-bytes): " +
                  c.list + " holds the first " + n + " of its 60 items (" +
                  std::to_string(60 - kept) + " left out)." + advice);
    // One item more would not fit.
    Value more = envelopeWith(c.data);
    // The fitted envelope has lost the other items, so the full one is built again and shortened
    // to kept + 1. As kept is below 60, resize only removes items and adds no empty ones. If this
    // fails, the fit gave up an item for which there was room.
    Value* moreData = &more.MutableFields()[1].value;
    Value& moreList = c.list == "data" ? *moreData : *moreData->Find("issues");
    moreList.MutableItems().resize(kept + 1);
    EXPECT_GT(sizeOf(more, fitted.note), 4096u);
  }
}

TEST(McpResultFit, TextsAreCutWhenNoListIsLeftToCut) {
  // Two bytes a character: a cut never splits one.
  std::string body;
  for (int i = 0; i < 5000; i++) body += "\u00e9";
  // The text is 5000 characters and 10000 bytes in UTF-8. There is no list to shorten, so the long
  // description is cut, while the short subject stays whole.
  Fitted text = FitEnvelope(envelopeWith(R"j({"subject":"s","description":")j" + body + R"j("})j"),
                            limitOf(4096));
  const Value& data = text.envelope.Fields()[1].value;
  std::string kept(data.Find("description")->AsString());
  // With characters of two bytes each, an odd length would mean that the last one was cut in half
  // and the JSON no longer held valid UTF-8.
  EXPECT_EQ(kept.size() % 2, 0u);
  EXPECT_EQ(kept, body.substr(0, kept.size()));
  // A loose bound: the cut need not be the longest possible, but most of the 4096 bytes should go
  // to the text.
  EXPECT_GT(kept.size(), 3000u);
  EXPECT_EQ(data.Find("subject")->AsString(), "s");
  EXPECT_LE(sizeOf(text.envelope, text.note), 4096u);
  EXPECT_EQ(text.note,
            "This result was cut to fit the server's limit of 4096 bytes (mcp serve "
            "--max-result-bytes): data.description holds the first " +
                std::to_string(kept.size()) + " of its 10000 bytes.");

  // Data a command built as a record is cut the same way.
  Value record = Value::MakeRecord();
  // The same data, now built from fields and not parsed from JSON. The kept text and the note must
  // equal those of the parsed form, so the cutting may not depend on how the value was made.
  record.AddField("subject", Value::String("s"));
  record.AddField("description", Value::String(body));
  Value recordEnvelope = Value::MakeRecord();
  recordEnvelope.AddField("ok", Value::Bool(true));
  recordEnvelope.AddField("data", std::move(record));
  Fitted fromRecord = FitEnvelope(recordEnvelope, limitOf(4096));
  EXPECT_EQ(fromRecord.envelope.Fields()[1].value.Fields()[1].value.AsString(), kept);
  EXPECT_EQ(fromRecord.note, text.note);

  // One item too large alone: it is kept, and its text cut.
  Fitted item =
      FitEnvelope(envelopeWith(R"j({"issues":)j" + itemsJSON(2, 9000) + "}"), limitOf(4096, false));
  // Each of the two items is over 9000 bytes, so not even one fits in 4096. The list goes down to
  // one item and not to none, then the body inside it is cut, and the note names both cuts in that
  // order.
  const Value& issues = *item.envelope.Fields()[1].value.Find("issues");
  ASSERT_EQ(issues.Items().size(), 1u);
  size_t cut = issues.Items()[0].Find("body")->AsString().size();
  EXPECT_EQ(item.note,
            "This result was cut to fit the server's limit of 4096 bytes (mcp serve "
            "--max-result-bytes): data.issues holds the first 1 of its 2 items (1 "
            "left out); data.issues[0].body holds the first " +
                std::to_string(cut) +
                " of its 9000 bytes. For the rest, narrow the "
                "request.");

  // Nothing long enough to cut: data is left out.
  std::string many;
  // A thousand small number members make 8891 bytes of data with no list and no text in it, so
  // neither way of cutting helps.
  for (int i = 0; i < 1000; i++)
    many += (i ? "," : "") + std::string("\"k") + std::to_string(i) + "\":1";
  Fitted none = FitEnvelope(envelopeWith("{" + many + "}"), limitOf(4096));
  // The member is removed and not set to null, and ok stays, so the client still learns that the
  // command succeeded.
  EXPECT_EQ(compact(none.envelope), R"j({"ok":true})j");
  EXPECT_EQ(none.note,
            "This result was cut to fit the server's limit of 4096 bytes (mcp serve "
            "--max-result-bytes): data was left out, as even cut it does not fit.");
}

// ---- a call's arguments reach the command ----

// Every member that a tool's schema offers reaches the run of its command, through the same
// reading and the same RunAction as a real call: a flag as its value (a list as its items, a
// boolean as the word, a whole number as its digits), owner and repo as the run's target. A member
// read but dropped on the way (a flag the call code names by hand and forgets) fails here.
TEST(McpCall, EveryMemberOfEverySchemaReachesTheRun) {
  std::string dir = testing_support::MakeTempDir("mcp-reach");
  ASSERT_FALSE(dir.empty());
  // Taken before the two variables are changed, so that Restore at the end brings back what the
  // other tests in this process expect.
  testing_support::SavedEnvironment saved({"QUORVIK_CONFIG_DIR", "QUORVIK_TOKEN"});
  // The configuration comes from the temporary directory and no token from the environment is
  // used, so the outcome does not depend on the machine's own settings.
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
    // Filled along with the arguments: for each member the text its command must see. Members of
    // globals get the prefix "target:", which keeps the target's owner apart from a flag called
    // owner.
    std::map<std::string, std::string> want;
    for (const auto* flags : {&offered.flags, &offered.globals}) {
      for (const cli::Flag& flag : *flags) {
        std::string text = flag.values.empty() ? "v-" + flag.name : flag.values.back();
        if (flag.integer) {
          // A number inside the flag's range: the upper bound where there is one, as 16 for jobs,
          // else 97. A larger one would be refused by ReadArguments before the run is reached.
          text = std::to_string(flag.integer->max == cli::kNoMaximum ? 97 : flag.integer->max);
        }
        switch (flag.kind) {
          case cli::Flag::Bool:
            // The opposite of the default, because a dropped flag would otherwise look as if it
            // had arrived: the run would see the same value either way.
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
            // A whole number as a JSON number, a text flag of the words true and false as a
            // boolean: the schema's types.
            if (flag.integer) {
              arguments.Set(flag.name, Value::Number(std::stod(text)));
            } else if (std::set<std::string>(flag.values.begin(), flag.values.end()) ==
                       std::set<std::string>{"true", "false"}) {
              // The order of the two words differs between flags, so they are compared as a set. A
              // string would be refused here, since the schema makes such a flag a boolean, but
              // the run still gets it as the word in text.
              arguments.Set(flag.name, Value::Bool(text == "true"));
            } else {
              arguments.Set(flag.name, Value::String(text));
            }
            break;
        }
        // The loop goes over pointers to the two lists, so comparing the pointer tells which one
        // this flag came from.
        want[flags == &offered.globals ? "target:" + flag.name : flag.name] = text;
        ++members;
      }
    }
    Result<ToolArguments> read = ReadArguments(offered, arguments);
    ASSERT_TRUE(read.ok()) << read.error().message;

    std::map<std::string, std::string> seen;
    // The catalogue's tool is const, so a copy takes the replaced functions. Everything else in it
    // is the offered tool's own, which keeps the path from the arguments to the run the real one.
    Tool probe = offered;
    probe.shortcut.check = nullptr;  // refusals of value combinations are not what is tested
    // Takes the place of the command and notes what it was given, so no request is made. It refers
    // to seen and offered of this round of the loop, and CallTool must have run it before they are
    // compared below.
    probe.shortcut.run = [&](shortcuts::RuntimeContext& ctx) -> Status {
      for (const auto* flags : {&offered.flags}) {
        for (const cli::Flag& flag : *flags) {
          if (flag.kind == cli::Flag::List) {
            std::vector<std::string> items = ctx.List(flag.name);
            // Just one item was sent, so a list that arrives empty or with more leaves its name
            // out of seen, and the comparison with want fails.
            if (items.size() == 1) seen[flag.name] = items.front();
          } else if (ctx.Given(flag.name)) {
            // Reached only for a flag that counts as given. One lost on the way leaves no entry,
            // where reading it without that check might hide the loss behind a default.
            seen[flag.name] = ctx.Arg(flag.name);
          }
        }
      }
      for (const cli::Flag& flag : offered.globals) {
        // The globals are owner and repo. A third one would be compared with the owner here and
        // fail, so a new global needs its own case in this line.
        seen["target:" + flag.name] = flag.name == "repo" ? ctx.repo : ctx.owner;
      }
      return {};
    };
    client::Client client;
    std::string result = CallTool(probe, *read, CallSettings{}, client);
    // Checked before the maps: a call that failed early would leave seen empty, and the result
    // printed here says why, which a difference between two maps would not.
    EXPECT_EQ(Parsed(result).Find("isError"), nullptr) << result;
    // The maps must be equal both ways: each member arrived with its value, and no flag counts as
    // given that was not sent.
    EXPECT_EQ(seen, want);
  }
  // Guards against passing with nothing tested, as the loop would if the catalogue offered no
  // tools or the schemas lost their members.
  EXPECT_GT(members, 300u);
  // The environment is put back before the directory goes, so the variable does not name a removed
  // directory.
  saved.Restore();
  std::filesystem::remove_all(dir);
}
}  // namespace
}  // namespace qv::mcp
