// Names where people know names: labels by name (one list request, an unknown name refused
// before anything changes), releases by tag, and the api path's owner and repository
// placeholders filled from the repository context.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "forge/demo.h"
#include "forge/forge.h"

namespace {

using groupcase::Answer;
using groupcase::Case;
using groupcase::Sent;
using nlohmann::json;

// Two labels whose ids the cases below expect to see in requests: "enhancement" becomes the body
// {"tag_id":"12"}, and removing "bug" ends in the path /tags/11.json. total_count equals the
// number of entries, so the unknown-name message built from this list has no "and N more" at its
// end.
const char kLabels[] =
    R"({"status":0,"total_count":2,"issue_tags":[{"id":11,"name":"bug"},{"id":12,"name":"enhancement"}]})";
// The whole query is pinned, so a change of page size or a second lookup fails the cases that
// expect this one request. kCases is built from this object and kLabelAnswer, so both must stay
// above it: objects at namespace scope in one file are initialized in the order of their
// definitions.
const Sent kLabelList{"GET", "/v1/o/r/issue_tags.json", "limit=100&page=1"};
const Answer kLabelAnswer{"GET", "/v1/o/r/issue_tags.json", forge::Json(kLabels)};
// The known names stand quoted in the order in which kLabels lists them.
const char kUnknown[] = R"(unknown label "feature": the labels of o/r are "bug", "enhancement")";

// Tag and id differ on purpose-built entries: v0.1.0 is 401 and v0.2.0 is 402, so the last request
// of a tag case shows which release was picked.
const char kReleases[] =
    R"({"status":0,"total_count":2,"releases":[{"id":401,"tag_name":"v0.1.0"},{"id":402,"tag_name":"v0.2.0"}]})";
// This answer is what starts a tag lookup. For v0.2.0 the command first tries the tag as an id,
// gets this 404, reads the list and repeats the request with 402. For 77, a decimal id, the same
// 404 is final and no list is requested.
forge::Response releaseNotFound() { return forge::Json("Not Found\n", 404); }

// Each row gives a command line, the requests it must send and the answers it gets. In the
// mixed-label row, "Enhancement" matches "enhancement" despite its capital and becomes 12, while
// "3" is sent as it is although the list has no such id; additions go out before the removal.
// Where a name is unknown, `sent` ends with the list request, which is the proof that nothing was
// changed. In the long-list row, 130 labels minus the one shown gives "129 more".
const Case kCases[] = {
    {.name = "CreateLooksUpTheLabelBeforeCreating",
     .args = {"issue", "+create", "-t", "T", "--label", "enhancement"},
     .sent = {kLabelList,
              {"POST", "/v1/o/r/issues.json", "",
               R"({"subject":"T","status_id":1,"priority_id":2,"done_ratio":0})"},
              {"POST", "/v1/o/r/issues/3/tags.json", "", R"({"tag_id":"12"})"}},
     .answers = {kLabelAnswer,
                 {"POST", "/v1/o/r/issues.json",
                  forge::Json(R"({"status":0,"project_issues_index":3})")}},
     .printed = R"({"status":0,"project_issues_index":3})"},
    {.name = "CreateWithUnknownLabelCreatesNothing",
     .args = {"issue", "+create", "-t", "T", "--label", "feature"},
     .sent = {kLabelList},
     .answers = {kLabelAnswer},
     .err = kUnknown},
    {.name = "LabelNamesAndIdsMixedOneLookup",
     .args = {"issue", "+label", "7", "-a", "Enhancement,3", "-r", "bug"},
     .sent = {kLabelList,
              {"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"12"})"},
              {"POST", "/v1/o/r/issues/7/tags.json", "", R"({"tag_id":"3"})"},
              {"DELETE", "/v1/o/r/issues/7/tags/11.json"}},
     .answers = {kLabelAnswer},
     .printed = R"({"message":"标签操作成功"})"},
    {.name = "LabelUnknownNameChangesNothing",
     .args = {"issue", "+label", "7", "-a", "bug", "-r", "feature"},
     .sent = {kLabelList},
     .answers = {kLabelAnswer},
     .err = kUnknown},
    {.name = "LabelOfARepositoryWithoutLabels",
     .args = {"issue", "+label", "7", "-a", "bug"},
     .sent = {kLabelList},
     .answers = {{"GET", "/v1/o/r/issue_tags.json",
                  forge::Json(R"({"status":0,"total_count":0,"issue_tags":[]})")}},
     .err = R"(unknown label "bug": o/r has no labels)"},
    {.name = "LabelListLongerThanOnePageIsSaidSo",
     .args = {"issue", "+label", "7", "-a", "feature"},
     .sent = {kLabelList},
     .answers = {{"GET", "/v1/o/r/issue_tags.json",
                  forge::Json(
                      R"({"status":0,"total_count":130,"issue_tags":[{"id":1,"name":"a"}]})")}},
     .err = R"(unknown label "feature": the labels of o/r are "a" and 129 more)"},
    // An id goes into a request path: one that is no decimal id is not taken from the forge.
    {.name = "LabelWhoseIdIsNoNumberIsNotTaken",
     .args = {"issue", "+label", "7", "-r", "bug"},
     .sent = {kLabelList},
     .answers = {{"GET", "/v1/o/r/issue_tags.json",
                  forge::Json(R"({"status":0,"issue_tags":[{"id":"../../x","name":"bug"}]})")}},
     .err = R"(unknown label "bug": o/r has no labels)"},
    {.name = "BatchLabelLooksUpOnceForAllIssues",
     .args = {"issue", "+batch-label", "-n", "1,2", "-a", "bug"},
     .sent = {kLabelList,
              {"POST", "/v1/o/r/issues/1/tags.json", "", R"({"tag_id":"11"})"},
              {"POST", "/v1/o/r/issues/2/tags.json", "", R"({"tag_id":"11"})"}},
     .answers = {kLabelAnswer},
     .printed = groupcase::BatchSummary("number", "label", false,
                                        {{"1", "labeled"}, {"2", "labeled"}}, "o/r"),
     .batch = true},
    {.name = "BatchLabelUnknownNameLabelsNone",
     .args = {"issue", "+batch-label", "-n", "1,2", "-a", "feature"},
     .sent = {kLabelList},
     .answers = {kLabelAnswer},
     .err = kUnknown},
    {.name = "BatchLabelWithoutNumbersAsksNothing",
     .args = {"issue", "+batch-label", "-a", "feature"},
     .sent = {},
     .err = "no issue numbers provided; use --numbers 1,2,3 or --from issues.csv"},

    // A release --id that the forge does not know and that is no decimal id is a tag.
    {.name = "ReleaseViewByTag",
     .args = {"release", "view", "v0.2.0"},
     .sent = {{"GET", "/o/r/releases/v0.2.0.json"},
              {"GET", "/o/r/releases.json", "limit=100&page=1"},
              {"GET", "/o/r/releases/402.json"}},
     .answers = {{"GET", "/o/r/releases/v0.2.0.json", releaseNotFound()},
                 {"GET", "/o/r/releases.json", forge::Json(kReleases)},
                 {"GET", "/o/r/releases/402.json", forge::Json(R"({"id":402})")}},
     .printed = R"({"id":402})"},
    {.name = "ReleaseTagThatNoReleaseHas",
     .args = {"release", "+view", "-i", "v9"},
     .sent = {{"GET", "/o/r/releases/v9.json"}, {"GET", "/o/r/releases.json", "limit=100&page=1"}},
     .answers = {{"GET", "/o/r/releases/v9.json", releaseNotFound()},
                 {"GET", "/o/r/releases.json", forge::Json(kReleases)}},
     .err = R"(no release with tag "v9" in o/r)"},
    {.name = "ReleaseDecimalIdIsNoTag",
     .args = {"release", "+view", "-i", "77"},
     .sent = {{"GET", "/o/r/releases/77.json"}},
     .answers = {{"GET", "/o/r/releases/77.json", releaseNotFound()}},
     .err = "[404] HTTP 404: Not Found"},
    {.name = "ReleaseDeleteByTagDeletesThatRelease",
     .args = {"release", "+delete", "-i", "v0.1.0"},
     .sent = {{"DELETE", "/o/r/releases/v0.1.0.json"},
              {"GET", "/o/r/releases.json", "limit=100&page=1"},
              {"DELETE", "/o/r/releases/401.json"}},
     .answers = {{"DELETE", "/o/r/releases/v0.1.0.json", releaseNotFound()},
                 {"GET", "/o/r/releases.json", forge::Json(kReleases)}},
     .printed = R"({"message":"删除成功"})"},
};

// Has no state of its own; it only ties the parameter type to the suite, so a new case is a new
// row in kCases.
class NameLookups : public ::testing::TestWithParam<Case> {};

TEST_P(NameLookups, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// GoogleTest needs the names from the generator to be unique within this instantiation, so two
// rows must not share one.
INSTANTIATE_TEST_SUITE_P(Names, NameLookups, ::testing::ValuesIn(kCases), groupcase::CaseName);

// The tag is looked for page by page, as far as the list goes.
TEST(NameLookupsPaged, ReleaseTagOnALaterPage) {
  forge::Forge forge;
  forge.On("GET", "/api/o/r/releases/v3.json", releaseNotFound());
  // The list requests are answered in turn. The forge reports a limit of 2 although 100 was asked
  // for, so a first page of 2 entries is not the last one: 2 of 3 are read, and v3 is found only
  // by asking for page 2.
  forge.OnSequence(
      "GET", "/api/o/r/releases.json",
      {forge::Json(
           R"({"status":0,"total_count":3,"limit":2,"releases":[{"id":1,"tag_name":"v1"},{"id":2,"tag_name":"v2"}]})"),
       forge::Json(
           R"({"status":0,"total_count":3,"limit":2,"releases":[{"id":3,"tag_name":"v3"}]})")});
  // The empty asset list ends the download after this request, so no file request adds to the
  // count below.
  forge.On("GET", "/api/o/r/releases/3.json", forge::Json(R"({"id":3,"assets":[]})"));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=paged-tags";
  e2e::ProcResult res = env.Run({"release", "download", "v3", "-R", "o/r"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  std::vector<forge::Request> sent = forge.Requests();
  // The four are the try with the tag as id, list pages 1 and 2, and the release by its id 3. This
  // has to be an ASSERT, because the lines below index up to sent[3].
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[1].query, "limit=100&page=1");
  EXPECT_EQ(sent[2].query, "limit=100&page=2");
  EXPECT_EQ(sent[3].path, "/api/o/r/releases/3.json");
  EXPECT_EQ(json::parse(res.out)["data"]["message"], "该 Release 没有附件资源");
}

// The demonstration forge knows labels and releases by their ids only.
TEST(NameLookupsDemo, LabelNamesAndReleaseTagsAgainstTheDemoForge) {
  forge::Forge forge;
  forge::DemoOptions opt;
  opt.origin = forge.Origin();
  opt.token = "demo-names-token-7";
  forge::Demo demo(opt);
  // The handler holds `demo` by reference, so requests may arrive only while `demo` exists.
  forge.SetHandler([&](const forge::Request& r) { return demo.Handle(r); });
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = opt.token;
  // Stands in for -R in the commands below; the error for the unknown label and the filled api
  // paths must both show this repository.
  env.env["QUORVIK_REPO"] = "mirvo/quorvik-cli";
  // Runs a command that must succeed and returns the "data" part of its output. Parsing is told
  // not to throw: output that is no JSON object gives a null value, so the caller's comparison
  // fails instead.
  auto ok = [&](const std::vector<std::string>& args) {
    e2e::ProcResult res = env.Run(args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    json out = json::parse(res.out, nullptr, false);
    return out.is_object() ? out["data"] : json();
  };
  // The issue starts with "enhancement" and then has it swapped for "bug" in one command. Exactly
  // one label afterwards shows that the removal worked, and its name shows that the addition did.
  json created = ok({"issue", "+create", "-t", "Names", "--label", "enhancement"});
  std::string n = std::to_string(created.value("project_issues_index", 0));
  ok({"issue", "label", n, "-a", "bug", "-r", "enhancement"});
  json viewed = ok({"issue", "view", n});
  ASSERT_EQ(viewed["issue_tags"].size(), 1u) << viewed;
  EXPECT_EQ(viewed["issue_tags"][0]["name"], "bug");

  // Run directly, since `ok` expects exit code 0. The comparison covers only the start of the
  // message, up to the comma after the second name, so the demo forge may have more labels.
  e2e::ProcResult unknown = env.Run({"issue", "+label", n, "-a", "nosuch"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err.rfind("unknown label \"nosuch\": the labels of mirvo/quorvik-cli are "
                              "\"bug\", \"enhancement\", ",
                              0),
            0u)
      << unknown.err;

  EXPECT_EQ(ok({"release", "view", "v0.2.0"})["id"], 402);
  EXPECT_EQ(ok({"release", "download", "v0.2.0"})["assets"][0]["name"], "CHANGELOG.md");

  // The api help's own example, with the placeholders filled from QUORVIK_REPO.
  json posted = ok({"api", "POST", "/v1/:owner/:repo/issues", "--body", R"({"subject":"Bug"})"});
  EXPECT_EQ(posted["subject"], "Bug");
  // The brace form of the placeholders must reach the same repository as the colon form above: it
  // reads back the issue created at the start.
  EXPECT_EQ(ok({"api", "GET", "/v1/{owner}/{repo}/issues/" + n})["subject"], "Names");
}

// The api path is sent as typed unless it holds a placeholder; only then are owner and
// repository resolved (with no git on the search path, a lookup of the remote would fail).
TEST(NameLookupsAPI, PlaceholdersFilledOnlyWhereThePathHoldsThem) {
  forge::Forge forge;
  // Any path gets the same success, so a wrongly filled path shows up only in the recorded
  // request.
  forge.SetDefault(forge::Json(R"({"status":0})"));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "cookie:sid=api-placeholders";
  // A named variable, so that the directory serving as PATH lasts for all the runs below.
  e2e::TempDir noGit;
  env.env["PATH"] = noGit.path();
  // The colon form counts only as a whole path segment: "x:owner", ":repos" and ":repository" stay
  // as typed. The brace form is also filled inside a segment, so "x-{owner}" with -R a/g/b begins
  // with "x-a". The first two rows name no repository and still succeed, which shows that none was
  // looked up; the last row needs one and is refused.
  const struct {
    std::vector<std::string> args;
    std::string path;  // below /api, without ".json"; empty: refused
  } cases[] = {
      {{"api", "GET", "/users/me"}, "/users/me"},
      {{"api", "GET", "/x:owner/:repos/:repository"}, "/x:owner/:repos/:repository"},
      {{"api", "GET", "/:owner/:repo/pulls", "-R", "team/tool"}, "/team/tool/pulls"},
      {{"api", "GET", "/v1/{owner}/{repo}/issues", "--owner", "a", "--repo", "b"},
       "/v1/a/b/issues"},
      {{"api", "GET", "/v1/x-{owner}/{repo}", "-R", "a/g/b"}, "/v1/x-a/g/b"},
      {{"api", "GET", "/:owner/:repo"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Without this, the requests of earlier rows would count towards the checks of this one.
    forge.ClearRequests();
    e2e::ProcResult res = env.Run(c.args);
    if (c.path.empty()) {
      EXPECT_EQ(res.exit_code, 1);
      // Only the start is compared; the reason after the colon is left open. The refusal must come
      // before any request is sent.
      EXPECT_EQ(res.err.rfind("cannot detect owner/repo from git remote: ", 0), 0u) << res.err;
      EXPECT_TRUE(forge.Requests().empty());
      continue;
    }
    EXPECT_EQ(res.exit_code, 0) << res.err;
    std::vector<forge::Request> sent = forge.Requests();
    ASSERT_EQ(sent.size(), 1u);
    // "/api" comes from the base URL and ".json" is added by the command; neither is part of the
    // typed path.
    EXPECT_EQ(sent[0].path, "/api" + c.path + ".json");
  }
}

}  // namespace
