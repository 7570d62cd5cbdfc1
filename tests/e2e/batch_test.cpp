// The batch commands of the issue group against the stand-in forge: requests per issue, the
// summary record, failures that never stop a run, and refusals before any request.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using ordered = nlohmann::ordered_json;

using groupcase::Sent;

// Checks that the batch commands turn a list of issue numbers into the right requests, one JSON or
// YAML summary on standard output and, if an issue failed, one error line with exit code 1. Tests
// on this fixture register the forge's answers, call run and then compare the recorded requests
// and the summary. The reopen and comment commands are described as rows of a table instead, which
// a parameterised suite hands to the shared groupcase runner. Requests add up within a test, so
// loops that check them row by row clear them first.
class BatchRun : public ::testing::Test {
 protected:
  BatchRun() {
    // Any route without an answer of its own succeeds, so tests register only the issues to be
    // fetched and the calls that should fail.
    forge_.SetDefault(forge::Json(R"({"status":0})"));
    env_.SetBaseURL(forge_.BaseURL());
    // The credential comes from the environment, so no login is needed. As a cookie it travels in
    // a header and adds no access_token to the queries.
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=zq-batch-7";
  }

  // Issue `n` can be fetched; its text is repeated in the PATCH.
  void issue(const std::string& n) {
    // Issue 4 gets the subject S4 and the description D4. Because the texts differ per issue, a
    // PATCH that carried the text of another issue would be noticed.
    forge_.On("GET", "/api/v1/o/r/issues/" + n + ".json",
              forge::Json(R"({"subject":"S)" + n + R"(","description":"D)" + n + R"("})"));
  }

  // args is a copy, so adding the repository flags leaves the caller's table row as it was.
  e2e::ProcResult run(std::vector<std::string> args) {
    args.insert(args.end(), {"--owner", "o", "--repo", "r"});
    return env_.Run(args);
  }

  // The expected paths start at /v1, while the routes registered on forge_ include the leading
  // /api. An empty list means that no request may have been recorded.
  void expectSent(const std::vector<Sent>& want) { groupcase::ExpectSent(forge_.Requests(), want); }

  // The printed summary with its key order kept; `duration` checked for shape and removed.
  static ordered summary(const e2e::ProcResult& res) {
    // With exceptions turned off, invalid JSON gives a discarded value that is no object, so the
    // test fails with the printed text instead of a parse exception.
    auto out = ordered::parse(res.out, nullptr, false);
    EXPECT_TRUE(out.is_object()) << res.out;
    // EXPECT does not leave the function, so this return keeps the lines below from indexing
    // something that is no object.
    if (!out.is_object()) return {};
    EXPECT_EQ(out["ok"], true);
    ordered data = out["data"];
    std::string duration = data.value("duration", "");
    EXPECT_FALSE(duration.empty());
    EXPECT_TRUE(duration.back() == 's') << duration;
    // The run time differs from run to run; without it the rest can be compared as exact text.
    data.erase("duration");
    return data;
  }

  e2e::TempDir dir_;
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(BatchRun, DryRunPlansEverythingAndSendsNothing) {
  std::string csv = dir_.Join("issues.csv");
  // The numbers are in the second column under a capitalised header, so the column has to be found
  // by its name, ignoring case.
  e2e::WriteFile(csv, "Title,Number\nx,1\ny,3\n");
  // The numbers of the flag come first, then those of the file, and a repeated one is dropped: 2,1
  // followed by 1,3 gives 2, 1, 3.
  auto res = run({"issue", "+batch-close", "-n", "2,1", "--from", csv, "--dry-run"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.err, "");
  expectSent({});
  // Comparing the dumps checks the order of the keys as well as the values. In a dry run the
  // planned issues count as succeeded.
  EXPECT_EQ(summary(res).dump(), ordered::parse(R"({
      "repository":"o/r","dry_run":true,"total":3,"succeeded":3,"failed":0,
      "results":[{"number":"2","action":"close","status":"planned"},
                 {"number":"1","action":"close","status":"planned"},
                 {"number":"3","action":"close","status":"planned"}]})")
                                     .dump());
}

// A spreadsheet's "CSV UTF-8" starts with a byte-order mark, which is not part of the first cell.
TEST_F(BatchRun, CsvWithAByteOrderMarkIsRead) {
  // The last content is split into two literals because a hex escape takes every hex digit that
  // follows: \xBF7 would be read as one escape. The n of number is no hex digit, so the first row
  // needs no split.
  const struct {
    const char* name;
    std::string content;
    std::vector<std::string> want;
  } cases[] = {
      {"header", "\xEF\xBB\xBFnumber\r\n4\r\n5\r\n", {"4", "5"}},
      {"quoted header", "\xEF\xBB\xBF\"Number\",title\n6,x\n", {"6"}},
      {"no header",
       "\xEF\xBB\xBF"
       "7\n",
       {"7"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string csv = dir_.Join("bom.csv");
    e2e::WriteFile(csv, c.content);
    auto res = run({"issue", "+batch-close", "--from", csv, "--dry-run"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    ordered data = summary(res);
    std::vector<std::string> planned;
    // The results keep the order of the file, so the numbers are compared as a sequence.
    for (const auto& r : data["results"]) planned.push_back(r["number"].get<std::string>());
    EXPECT_EQ(planned, c.want);
  }
  expectSent({});
}

TEST_F(BatchRun, FailingMiddleIssueThenSummaryThenError) {
  issue("1");
  // Issue 2 fails at the fetch, so no PATCH may follow for it, while issue 3 is still handled in
  // full.
  forge_.On("GET", "/api/v1/o/r/issues/2.json", forge::Json("Not Found", 404));
  issue("3");
  auto res = run({"issue", "+batch-close", "--numbers", "1,2,3"});
  expectSent({{"GET", "/v1/o/r/issues/1.json"},
              {"PATCH", "/v1/o/r/issues/1.json", "",
               R"({"subject":"S1","description":"D1","status_id":5})"},
              {"GET", "/v1/o/r/issues/2.json"},
              {"GET", "/v1/o/r/issues/3.json"},
              {"PATCH", "/v1/o/r/issues/3.json", "",
               R"({"subject":"S3","description":"D3","status_id":5})"}});
  // The error names the step that failed before the forge's answer, and the failed issue keeps its
  // place between the others.
  EXPECT_EQ(summary(res).dump(), ordered::parse(R"({
      "repository":"o/r","dry_run":false,"total":3,"succeeded":2,"failed":1,
      "results":[{"number":"1","action":"close","status":"closed"},
                 {"number":"2","action":"close","status":"failed",
                  "error":"fetch issue: [404] HTTP 404: Not Found"},
                 {"number":"3","action":"close","status":"closed"}]})")
                                     .dump());
  // The summary is printed even though the run fails; the count goes to standard error, so
  // standard output remains valid JSON.
  EXPECT_EQ(res.err, "1 of 3 issue(s) failed to close\n");
  EXPECT_EQ(res.exit_code, 1);
}

// One row per command: its requests for two issues and the words of its results.
TEST_F(BatchRun, EachCommandsRequestsAndWords) {
  // Work goes issue by issue, and within an issue labels are added before others are removed.
  // Number -5 shows that negative integers are accepted, and milestone 09 that the value is passed
  // on as text with its leading zero. A label list of only a comma and blanks meets the need for
  // --add but sends nothing, and the issues still count as labeled.
  const struct {
    std::vector<std::string> args;
    std::vector<Sent> sent;
    const char* action;
    const char* status;
  } cases[] = {
      {{"issue", "+batch-assign", "-n", "4,-5", "-u", "alice"},
       {{"PUT", "/v1/o/r/issues/4/assignees.json", "", R"({"assigned_to_id":"alice"})"},
        {"PUT", "/v1/o/r/issues/-5/assignees.json", "", R"({"assigned_to_id":"alice"})"}},
       "assign",
       "assigned"},
      {{"issue", "+batch-label", "-n", "4,-5", "-a", "1, 2", "-r", "3"},
       {{"POST", "/v1/o/r/issues/4/tags.json", "", R"({"tag_id":"1"})"},
        {"POST", "/v1/o/r/issues/4/tags.json", "", R"({"tag_id":"2"})"},
        {"DELETE", "/v1/o/r/issues/4/tags/3.json"},
        {"POST", "/v1/o/r/issues/-5/tags.json", "", R"({"tag_id":"1"})"},
        {"POST", "/v1/o/r/issues/-5/tags.json", "", R"({"tag_id":"2"})"},
        {"DELETE", "/v1/o/r/issues/-5/tags/3.json"}},
       "label",
       "labeled"},
      {{"issue", "+batch-label", "-n", "4,-5", "--add", " , "}, {}, "label", "labeled"},
      {{"issue", "+batch-milestone", "-n", "4,-5", "-m", "09"},
       {{"GET", "/v1/o/r/issues/4.json"},
        {"PATCH", "/v1/o/r/issues/4.json", "",
         R"({"subject":"S4","description":"D4","fixed_version_id":"09"})"},
        {"GET", "/v1/o/r/issues/-5.json"},
        {"PATCH", "/v1/o/r/issues/-5.json", "",
         R"({"subject":"S-5","description":"D-5","fixed_version_id":"09"})"}},
       "milestone",
       "milestoned"},
  };
  // Only the milestone row fetches the issues, because its PATCH repeats their subject and
  // description.
  issue("4");
  issue("-5");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // The forge is shared by all rows, so requests left from the previous row would count as this
    // one's.
    forge_.ClearRequests();
    auto res = run(c.args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    expectSent(c.sent);
    ordered data = summary(res);
    // ASSERT, because the check after the loop reads the second result.
    ASSERT_EQ(data["results"].size(), 2u);
    for (const auto& r : data["results"]) {
      EXPECT_EQ(r["action"], c.action);
      EXPECT_EQ(r["status"], c.status);
    }
    EXPECT_EQ(data["results"][1]["number"], "-5");
  }
}

TEST_F(BatchRun, FailedLabelIsOneLineAndRemovalsStillSent) {
  // The refusal is in the status field of the body, not in an HTTP error, and must count as a
  // failure all the same.
  forge_.On("POST", "/api/v1/o/r/issues/4/tags.json",
            forge::Json(R"({"status":-1,"message":"no such tag"})"));
  auto res = run({"issue", "+batch-label", "-n", "4", "-a", "9", "-r", "3"});
  // The DELETE for label 3 is expected although adding label 9 failed before it.
  expectSent({{"POST", "/v1/o/r/issues/4/tags.json", "", R"({"tag_id":"9"})"},
              {"DELETE", "/v1/o/r/issues/4/tags/3.json"}});
  ordered data = summary(res);
  // Failures are counted per issue, not per label.
  EXPECT_EQ(data["failed"], 1);
  EXPECT_EQ(data["results"][0]["status"], "failed");
  // The brackets hold the forge's own status, here -1; when the HTTP request itself fails they
  // hold the HTTP code, as in [404].
  EXPECT_EQ(data["results"][0]["error"], "add label 9: [-1] no such tag");
  EXPECT_EQ(res.err, "1 of 1 issue(s) failed to label\n");
  EXPECT_EQ(res.exit_code, 1);
}

TEST_F(BatchRun, MilestoneFailureWordsAndYamlKeyOrder) {
  issue("4");
  forge_.On("PATCH", "/api/v1/o/r/issues/4.json", forge::Json("boom", 500));
  auto res = run({"issue", "+batch-milestone", "-n", "4", "-m", "2", "--format", "yaml"});
  // The error line says set milestone, while the action in the results is just milestone.
  EXPECT_EQ(res.err, "1 of 1 issue(s) failed to set milestone\n");
  EXPECT_EQ(res.exit_code, 1);
  std::vector<std::string> keys = {
      "repository:", "dry_run:",  "total:",   "succeeded:",
      "failed:",     "duration:", "results:", "number:",
      "action:",     "status:",   "error:",   "set milestone: [500] HTTP 500: boom"};
  // Each key is searched for from where the previous one was found, so the loop fails if a key is
  // missing or comes too early.
  size_t at = 0;
  for (const std::string& key : keys) {
    size_t found = res.out.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " in\n" << res.out;
    at = found;
  }
  // A result without an error has no `error` key in YAML either.
  res = run({"issue", "+batch-milestone", "-n", "4", "-m", "2", "--format", "yaml", "--dry-run"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  EXPECT_NE(res.out.find("status: planned"), std::string::npos) << res.out;
  EXPECT_EQ(res.out.find("error: \"\""), std::string::npos) << res.out;
}

// Faults found before the numbers are known: one error line, nothing printed, no request.
TEST_F(BatchRun, RefusedBeforeAnyRequest) {
  std::string bom = dir_.Join("bom.csv"), ragged = dir_.Join("ragged.csv");
  e2e::WriteFile(bom, "\xEF\xBB\xBF\xEF\xBB\xBFnumber\n1\n");  // one mark is skipped, not two
  // The header sets the width to two fields, so the third line with only one is refused.
  e2e::WriteFile(ragged, "number,title\n1,a\n2\n");
  // This file is never created. Rows that name it and still expect another error prove that the
  // other check comes first: a bad number in -n or an empty --user is reported before the file is
  // opened.
  std::string missing = dir_.Join("missing.csv");
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "+batch-close"},
       "no issue numbers provided; use --numbers 1,2,3 or --from issues.csv"},
      {{"issue", "+batch-close", "-n", " , "},
       "no issue numbers provided; use --numbers 1,2,3 or --from issues.csv"},
      {{"issue", "+batch-close", "-n", "1,#12", "--from", missing},
       R"(invalid issue number "#12": issue numbers must be integers)"},
      {{"issue", "+batch-close", "--from", missing},
       "read issue numbers from CSV: open " + missing + ": " + e2e::FileNotFoundText()},
      {{"issue", "+batch-close", "--from", ragged},
       "parse issue numbers from CSV: line 3: record has 1 fields, want 2"},
      {{"issue", "+batch-close", "--from", bom},
       R"(invalid issue number "\ufeffnumber": issue numbers must be integers)"},
      {{"issue", "+batch-assign", "-n", "1", "--user", ""}, "required flag --user is missing"},
      {{"issue", "+batch-assign", "--user", "", "--from", missing},
       "required flag --user is missing"},
      {{"issue", "+batch-milestone", "-n", "1", "-m", ""}, "required flag --milestone is missing"},
      {{"issue", "+batch-label", "-n", "1"}, "at least one of --add or --remove is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    auto res = run(c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    // The whole of standard error is compared, so each refusal is exactly one line.
    EXPECT_EQ(res.err, c.err + "\n");
  }
  expectSent({});
}

// +batch-reopen and +batch-comment, one row per run: the exact requests, the printed summary and
// the final error.
using groupcase::Answer;
using groupcase::Case;
using groupcase::Item;

// Fills in what is the same for every issue command, the key number and the repository o/r, so
// that the rows give only the action and the results.
std::string issueSummary(const char* action, bool dryRun, const std::vector<Item>& items) {
  return groupcase::BatchSummary("number", action, dryRun, items, "o/r");
}
std::string IssuePath(const std::string& n) { return "/v1/o/r/issues/" + n + ".json"; }
// The text served here is the same that reopen expects back for the same n; change the two
// together.
Answer issueText(const std::string& n) {
  return {"GET", IssuePath(n),
          forge::Json(R"({"subject":"S)" + n + R"(","description":"D)" + n + R"("})")};
}
groupcase::Sent fetch(const std::string& n) { return {"GET", IssuePath(n)}; }
// The PATCH repeats the fetched subject and description and sets status_id to 1, where closing
// sends 5.
groupcase::Sent reopen(const std::string& n) {
  return {"PATCH", IssuePath(n), "",
          R"({"subject":"S)" + n + R"(","description":"D)" + n + R"(","status_id":1})"};
}
// The text is fixed, so a row that expects this request must pass exactly Fixed in 2.0 as its
// body. Commenting sends no issue text back, so no fetch comes before it.
groupcase::Sent comment(const std::string& n) {
  return {"POST", "/v1/o/r/issues/" + n + "/journals.json", "", R"({"notes":"Fixed in 2.0"})"};
}

// Members a row leaves out keep their defaults, so refused runs give neither printed nor batch.
// The input 3, 1,,3 becomes 3 and 1: the empty entry is skipped and the repeat dropped. An empty
// --body is reported ahead of the bad number 12abc, and its message differs from the one for a
// missing flag.
const Case kReopenAndComment[] = {
    {.name = "ReopenFailingMiddleIssue",
     .args = {"issue", "+batch-reopen", "-n", "1,2,3"},
     .sent = {fetch("1"), reopen("1"), fetch("2"), fetch("3"), reopen("3")},
     .answers = {issueText("1"),
                 {"GET", IssuePath("2"), forge::Json("Not Found", 404)},
                 issueText("3")},
     .err = "1 of 3 issue(s) failed to reopen",
     .printed = issueSummary("reopen", false,
                             {{"1", "reopened"},
                              {"2", "failed", "fetch issue: [404] HTTP 404: Not Found"},
                              {"3", "reopened"}}),
     .batch = true},
    {.name = "ReopenFailedPatch",
     .args = {"issue", "+batch-reopen", "--numbers", "4"},
     .sent = {fetch("4"), reopen("4")},
     .answers = {issueText("4"), {"PATCH", IssuePath("4"), forge::Json("boom", 500)}},
     .err = "1 of 1 issue(s) failed to reopen",
     .printed =
         issueSummary("reopen", false, {{"4", "failed", "reopen issue: [500] HTTP 500: boom"}}),
     .batch = true},
    {.name = "ReopenDryRunSendsNothing",
     .args = {"issue", "+batch-reopen", "-n", "3, 1,,3", "--dry-run"},
     .sent = {},
     .printed = issueSummary("reopen", true, {{"3", "planned"}, {"1", "planned"}}),
     .batch = true},
    {.name = "ReopenWithoutNumbers",
     .args = {"issue", "+batch-reopen", "-n", " , "},
     .sent = {},
     .err = "no issue numbers provided; use --numbers 1,2,3 or --from issues.csv"},
    {.name = "CommentFailingMiddleIssue",
     .args = {"issue", "+batch-comment", "-n", "1,2,3", "-b", "Fixed in 2.0"},
     .sent = {comment("1"), comment("2"), comment("3")},
     .answers = {{"POST", "/v1/o/r/issues/2/journals.json",
                  forge::Json(R"({"status":-1,"message":"issue is locked"})")}},
     .err = "1 of 3 issue(s) failed to comment",
     .printed = issueSummary("comment", false,
                             {{"1", "commented"},
                              {"2", "failed", "comment issue: [-1] issue is locked"},
                              {"3", "commented"}}),
     .batch = true},
    {.name = "CommentDryRunSendsNothing",
     .args = {"issue", "+batch-comment", "-n", "1,2", "--body", "Fixed in 2.0", "--dry-run"},
     .sent = {},
     .printed = issueSummary("comment", true, {{"1", "planned"}, {"2", "planned"}}),
     .batch = true},
    {.name = "CommentEmptyBodyRefusedBeforeNumbers",
     .args = {"issue", "+batch-comment", "-n", "12abc", "--body", ""},
     .sent = {},
     .err = "required flag --body is missing"},
    {.name = "CommentWithoutBodyRefused",
     .args = {"issue", "+batch-comment", "-n", "1"},
     .sent = {},
     .err = "required flag(s) \"body\" not set"},
};

// Needs no state of its own, as each Case holds the arguments, the answers and the expected
// results of its run.
class IssueBatchRequests : public ::testing::TestWithParam<Case> {};

TEST_P(IssueBatchRequests, SendsAndSummarises) { groupcase::RunCase(GetParam()); }

// gtest requires the names that CaseName returns to be unique and made of letters, digits and
// underscores, so a new row needs a name of that kind.
INSTANTIATE_TEST_SUITE_P(Batch, IssueBatchRequests, ::testing::ValuesIn(kReopenAndComment),
                         groupcase::CaseName);

}  // namespace
