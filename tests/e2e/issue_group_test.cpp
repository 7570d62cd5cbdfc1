// Requests, results and refusals of the single-issue commands.
#include <nlohmann/json.hpp>

#include "e2e/group_table.h"

namespace {

using groupcase::Answer;
using groupcase::Case;
using groupcase::Sent;

// The default fetched issue. Its id of 900 differs from the 7 in the request paths, so a command
// that took the id from this answer to build its PATCH path would not match the expected request.
// The old title and text are the values that the close, reopen and update rows expect to see sent
// back.
const char kIssue[] = R"({"status":0,"subject":"Old title","description":"Old text","id":900})";
// Pairs a body with the GET of issue 7. Rows pass their own body to shape the edge cases, such as
// a null description, an empty subject or a list in place of an object. Rows whose fetch fails
// pair the same path with notFound() instead of using the status parameter.
Answer fetched(const std::string& body = kIssue, int status = 200) {
  return {"GET", "/v1/o/r/issues/7.json", forge::Json(body, status)};
}
// Must stay above kCases: both are set up at program start in the order of their definitions, and
// the table copies this value. Paths here and in the table leave out the /api prefix that the test
// at the end of the file spells out when it scripts the forge directly.
const Sent kFetch{"GET", "/v1/o/r/issues/7.json"};
// The empty third field is the query, the place where the list rows put text such as
// "limit=5&page=".
Sent patch(const std::string& body) { return {"PATCH", "/v1/o/r/issues/7.json", "", body}; }
// The body is plain text ending in a newline, not JSON. The expected errors end in "HTTP 404: Not
// Found", so rows using it also check that this newline is not carried into the message.
forge::Response notFound() { return forge::Json("Not Found\n", 404); }

// Builds a row in which only the state changes, so the PATCH must repeat the fetched subject and
// description. statusJSON is spliced in without quotes because status_id is expected as a JSON
// number: "+4" must arrive as 4, and " Closed " as 5.
Case update(std::string name, std::string state, std::string statusJSON) {
  return {.name = std::move(name),
          .args = {"issue", "+update", "-n", "7", "--state", std::move(state)},
          .sent = {kFetch, patch(R"({"subject":"Old title","description":"Old text","status_id":)" +
                                 statusJSON + "}")},
          .answers = {fetched()}};
}

// An empty sent list means the command must finish without contacting the forge; one holding just
// kFetch means it stops after reading the issue. Order matters: a failed fetch is reported before
// a bad --state, and labels are added before any are removed. For "-a '1, ,2 ' -r 3,3" the blank
// entry is dropped and the others trimmed, giving POSTs for 1 and 2, while the repeated 3 is kept
// and gives two DELETEs. Trimming is not uniform: " Closed " is accepted as a state, but " 3" is
// refused.
const Case kCases[] = {
    {.name = "ListDefaults",
     .args = {"issue", "+list"},
     .sent = {{"GET", "/v1/o/r/issues.json", "limit=20&page=1&state=open"}}},
    {.name = "ListEmptyStateDroppedPageAndLimitKept",
     .args = {"issue", "+list", "-s", "", "-p", "", "-l", "5"},
     .sent = {{"GET", "/v1/o/r/issues.json", "limit=5&page="}}},
    {.name = "CreateOnlyTitle",
     .args = {"issue", "+create", "-t", "Crash on start"},
     .sent = {{"POST", "/v1/o/r/issues.json", "",
               R"({"subject":"Crash on start","status_id":1,"priority_id":2,"done_ratio":0})"}}},
    {.name = "CreateIdsStayText",
     .args = {"issue", "+create", "-t", "T", "-b", "why", "-a", "alice", "-m", "007"},
     .sent = {{"POST", "/v1/o/r/issues.json", "",
               R"({"subject":"T","status_id":1,"priority_id":2,"done_ratio":0,
                   "description":"why","assigned_to_id":"alice","fixed_version_id":"007"})"}}},
    {.name = "CreateAppliesLabelToNewIssue",
     .args = {"issue", "+create", "-t", "T", "--label", "4"},
     .sent = {{"POST", "/v1/o/r/issues.json", "",
               R"({"subject":"T","status_id":1,"priority_id":2,"done_ratio":0})"},
              {"POST", "/v1/o/r/issues/12/tags.json", "", R"({"tag_id":"4"})"}},
     .answers = {{"POST", "/v1/o/r/issues.json",
                  forge::Json(R"({"status":0,"id":900,"project_issues_index":12})")}},
     .printed = R"({"status":0,"id":900,"project_issues_index":12})"},
    {.name = "CreateEmptyTitleRefused",
     .args = {"issue", "+create", "--title", ""},
     .sent = {},
     .err = "required flag --title is missing"},
    {.name = "ViewKeepsNumberText",
     .args = {"issue", "+view", "-n", "007"},
     .sent = {{"GET", "/v1/o/r/issues/007.json"}}},
    {.name = "ViewEmptyNumberRefused",
     .args = {"issue", "+view", "--number", ""},
     .sent = {},
     .err = "required flag --number is missing"},
    {.name = "CloseRepeatsSubjectAndDescription",
     .args = {"issue", "+close", "-n", "7"},
     .sent = {kFetch, patch(R"({"subject":"Old title","description":"Old text","status_id":5})")},
     .answers = {fetched()}},
    {.name = "CloseAbsentDescriptionSentEmpty",
     .args = {"issue", "+close", "-n", "7"},
     .sent = {kFetch, patch(R"({"subject":"S","description":"","status_id":5})")},
     .answers = {fetched(R"({"subject":"S","description":null})")}},
    {.name = "CloseEmptySubjectNoPatch",
     .args = {"issue", "+close", "-n", "7"},
     .sent = {kFetch},
     .answers = {fetched(R"({"subject":"","description":"x"})")},
     .err = "failed to parse issue subject"},
    {.name = "CloseListAnswerNoPatch",
     .args = {"issue", "+close", "-n", "7"},
     .sent = {kFetch},
     .answers = {fetched(R"([{"subject":"S"}])")},
     .err = "failed to parse issue data"},
    {.name = "CloseFailedFetchNoPatch",
     .args = {"issue", "+close", "-n", "7"},
     .sent = {kFetch},
     .answers = {{"GET", "/v1/o/r/issues/7.json", notFound()}},
     .err = "[404] HTTP 404: Not Found"},
    {.name = "ReopenRepeatsSubjectAndDescription",
     .args = {"issue", "+reopen", "-n", "7"},
     .sent = {kFetch, patch(R"({"subject":"Old title","description":"Old text","status_id":1})")},
     .answers = {fetched(), {"PATCH", "/v1/o/r/issues/7.json", forge::Json(R"({"id":900})")}},
     .printed = R"({"id":900})"},
    {.name = "ReopenFailedFetchNoPatch",
     .args = {"issue", "+reopen", "--number", "7"},
     .sent = {kFetch},
     .answers = {{"GET", "/v1/o/r/issues/7.json", notFound()}},
     .err = "[404] HTTP 404: Not Found"},
    {.name = "ReopenEmptySubjectNoPatch",
     .args = {"issue", "+reopen", "-n", "7"},
     .sent = {kFetch},
     .answers = {fetched(R"({"subject":"","description":"x"})")},
     .err = "failed to parse issue subject"},
    {.name = "ReopenEmptyNumberRefused",
     .args = {"issue", "+reopen", "--number", ""},
     .sent = {},
     .err = "required flag --number is missing"},
    {.name = "ReopenWithoutNumberRefused",
     .args = {"issue", "+reopen"},
     .sent = {},
     .err = "required flag(s) \"number\" not set"},
    update("UpdateClosedTrimmedAnyCase", " Closed ", "5"),
    update("UpdateOpenUpperCase", "OPEN", "1"),
    update("UpdateNumericStatus", "3", "3"),
    update("UpdateNegativeStatus", "-2", "-2"),
    update("UpdateSignedStatus", "+4", "4"),
    {.name = "UpdatePaddedNumberRefusedAfterFetch",
     .args = {"issue", "+update", "-n", "7", "-s", " 3"},
     .sent = {kFetch},
     .answers = {fetched()},
     .err = R"(invalid --state " 3": use open, closed, or a numeric status_id)"},
    {.name = "UpdateFailedFetchReportedBeforeBadState",
     .args = {"issue", "+update", "-n", "7", "-s", "reopened"},
     .sent = {kFetch},
     .answers = {{"GET", "/v1/o/r/issues/7.json", notFound()}},
     .err = "[404] HTTP 404: Not Found"},
    {.name = "UpdateTitleKeepsOnlySubjectAndDescription",
     .args = {"issue", "+update", "-n", "7", "-t", "New"},
     .sent = {kFetch, patch(R"({"subject":"New","description":""})")},
     .answers = {fetched(R"({"subject":"Old","assigned_to_id":"bob","status_id":5})")}},
    {.name = "UpdateBody",
     .args = {"issue", "+update", "-n", "7", "-b", "New text"},
     .sent = {kFetch, patch(R"({"subject":"Old title","description":"New text"})")},
     .answers = {fetched()}},
    {.name = "UpdateNothingRefusedBeforeRequests",
     .args = {"issue", "+update", "-n", "7", "-t", ""},
     .sent = {},
     .err = "at least one of --title, --body, or --state is required"},
    {.name = "Assign",
     .args = {"issue", "+assign", "-n", "7", "-u", "alice"},
     .sent = {{"PUT", "/v1/o/r/issues/7/assignees.json", "", R"({"assigned_to_id":"alice"})"}}},
    {.name = "AssignEmptyUserSentAsEmptyText",
     .args = {"issue", "+assign", "-n", "7", "--user", ""},
     .sent = {{"PUT", "/v1/o/r/issues/7/assignees.json", "", R"({"assigned_to_id":""})"}}},
    {.name = "LabelAddsThenRemoves",
     .args = {"issue", "+label", "-n", "7", "-a", "1, ,2 ", "-r", "3,3"},
     .sent = {{"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"1"})"},
              {"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"2"})"},
              {"DELETE", "/v1/o/r/issues/7/tags/3.json"},
              {"DELETE", "/v1/o/r/issues/7/tags/3.json"}},
     .printed = R"({"message":"标签操作成功"})"},
    {.name = "LabelOnlyCommasSendsNothing",
     .args = {"issue", "+label", "-n", "7", "-a", " , ,"},
     .sent = {},
     .printed = R"({"message":"标签操作成功"})"},
    {.name = "LabelNeitherAddNorRemove",
     .args = {"issue", "+label", "-n", "7"},
     .sent = {},
     .err = "at least one of --add or --remove is required"},
    {.name = "LabelFailuresCollectedInOrder",
     .args = {"issue", "+label", "-n", "7", "-a", "1,2", "-r", "3"},
     .sent = {{"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"1"})"},
              {"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"2"})"},
              {"DELETE", "/v1/o/r/issues/7/tags/3.json"}},
     .answers = {{"POST", "/v1/o/r/issues/7/tags.json",
                  forge::Json(R"({"status":-1,"message":"no such tag"})")},
                 {"DELETE", "/v1/o/r/issues/7/tags/3.json", notFound()}},
     .err = "label operations failed:\nadd label 1: [-1] no such tag\nadd label 2: [-1] no such "
            "tag\nremove label 3: [404] HTTP 404: Not Found"},
    {.name = "Comment",
     .args = {"issue", "+comment", "-n", "7", "-b", "Fixed in 2.0"},
     .sent = {{"POST", "/v1/o/r/issues/7/journals.json", "", R"({"notes":"Fixed in 2.0"})"}}},
    {.name = "CommentEmptyBodyRefused",
     .args = {"issue", "+comment", "-n", "7", "--body", ""},
     .sent = {},
     .err = "required flag --body is missing"},
};

// Holds no state of its own; the base class supplies the current table row through GetParam().
class IssueGroupRequests : public ::testing::TestWithParam<Case> {};

TEST_P(IssueGroupRequests, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// GoogleTest needs the names returned by the last argument to be unique within the suite and made
// of letters, digits and underscores, so new rows should be named accordingly.
INSTANTIATE_TEST_SUITE_P(Issue, IssueGroupRequests, ::testing::ValuesIn(kCases),
                         groupcase::CaseName);

// A label given at creation that cannot be applied: the created issue is still printed, and
// the command fails saying so.
TEST(IssueGroupCreateLabel, UnappliedLabelPrintsIssueThenFails) {
  // These cases stand apart from the table because they check standard output and the error
  // together, while no row above sets both printed and err.
  const struct {
    const char* name;
    // Body of the answer to the create request. The second case gives the index as the text "12",
    // whereas the table row for a successful label gives the number 12; both must lead to the path
    // issues/12/tags.json.
    std::string answer;
    bool tagFails;
    // Total requests expected: 1 when only the create is sent, 2 when the tag request follows it.
    size_t requests;
    std::string err;
  } cases[] = {
      {"no index in the answer", R"({"status":0,"id":900})", false, 1,
       "issue created but label 4 not applied: the answer has no project_issues_index"},
      {"tag request fails", R"({"status":0,"id":900,"project_issues_index":"12"})", true, 2,
       "issue created but label 4 not applied: [404] HTTP 404: Not Found"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new forge and environment for each case, so the request count starts at zero and scripted
    // answers do not carry over.
    forge::Forge forge;
    forge.On("POST", "/api/v1/o/r/issues.json", forge::Json(c.answer));
    // Scripted just for the case that gets as far as tagging; without an index there is no issue
    // path to post to.
    if (c.tagFails) forge.On("POST", "/api/v1/o/r/issues/12/tags.json", notFound());
    e2e::CliEnv env;
    env.SetBaseURL(forge.BaseURL());
    env.env["QUORVIK_TOKEN"] = "cookie:sid=zq-create-9";
    auto res =
        env.Run({"issue", "+create", "-t", "T", "--label", "4", "--owner", "o", "--repo", "r"});
    EXPECT_EQ(forge.Requests().size(), c.requests);
    EXPECT_EQ(res.exit_code, 1);
    // An exact comparison: the message must end in a single newline, and nothing else may appear
    // on standard error.
    EXPECT_EQ(res.err, c.err + "\n");
    // With exceptions turned off, malformed output yields a discarded value instead of throwing,
    // and the next check then fails and shows the raw text.
    auto out = nlohmann::json::parse(res.out, nullptr, false);
    // Ends the whole test on failure, including any case still to come, because the lookup of
    // "data" below needs an object.
    ASSERT_TRUE(out.is_object()) << res.out;
    // Compared as parsed JSON, so spacing and key order do not matter, but value types do: the
    // index given as "12" must still be text.
    EXPECT_EQ(out["data"], nlohmann::json::parse(c.answer));
  }
}

}  // namespace
