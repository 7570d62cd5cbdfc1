// Request shapes and refusals of the milestone, label and webhook groups.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using Row = groupcase::OneRequest;

// One fixture serves the milestone, label and webhook tables. GoogleTest builds a new object for
// each row, so each starts with a fresh forge and environment.
class ProjectGroups : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
    // One answer does for all the commands because these tests look at the request that was sent
    // and not at what is printed.
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
    env_.SetBaseURL(forge_.BaseURL());
    // With the token in the environment, no login is needed before the command under test.
    env_.env["QUORVIK_TOKEN"] = "tok-project-groups";
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

// The repository is named as OWNER/REPO, which only the repository lookup of each command splits.
TEST_P(ProjectGroups, SendsExactlyTheRequest) {
  const Row& row = GetParam();
  std::vector<std::string> args = row.args;
  // The rows leave out the repository, which is added here for all of them; "o/r" becomes the
  // "/o/r/" in the expected paths.
  args.insert(args.end(), {"-R", "o/r"});
  auto res = env_.Run(args);
  // The stderr of a failed command says more than a request that does not match, so the test stops
  // here.
  ASSERT_EQ(res.exit_code, 0) << res.err;
  groupcase::ExpectOnlyRequest(forge_, row);
}

// A row holds the arguments, method, path, query and body. The defaults appear in the first row;
// an empty --sort drops sort_by, and the state "all" drops category, yet an empty limit is still
// sent as "limit=". A space in the keyword becomes "+". Closing goes to a path without the "/v1"
// that the others have.
INSTANTIATE_TEST_SUITE_P(
    Milestone, ProjectGroups,
    ::testing::Values(
        Row{{"milestone", "+list"},
            "GET",
            "/v1/o/r/milestones",
            "category=opening&limit=20&page=1&sort_by=created_on&sort_direction=desc",
            ""},
        Row{{"milestone", "+list", "-s", "all", "-k", "q 1", "--sort", "", "-d", "asc"},
            "GET",
            "/v1/o/r/milestones",
            "keyword=q+1&limit=20&page=1&sort_direction=asc",
            ""},
        Row{{"milestone", "+list", "--state", "closed", "-p", "2", "-l", ""},
            "GET",
            "/v1/o/r/milestones",
            "category=closed&limit=&page=2&sort_by=created_on&sort_direction=desc",
            ""},
        Row{{"milestone", "+view", "-i", "7"}, "GET", "/v1/o/r/milestones/7", "", ""},
        Row{{"milestone", "+create", "-n", "v1", "--due", "2024/01/31"},
            "POST",
            "/v1/o/r/milestones",
            "",
            R"({"name":"v1","effective_date":"2024/01/31"})"},
        Row{{"milestone", "+create", "-n", "v1", "-d", "first"},
            "POST",
            "/v1/o/r/milestones",
            "",
            R"({"name":"v1","description":"first"})"},
        Row{{"milestone", "+update", "-i", "7", "--due", "2025-01-01"},
            "PATCH",
            "/v1/o/r/milestones/7",
            "",
            R"({"effective_date":"2025-01-01"})"},
        Row{{"milestone", "+close", "--id", "7"},
            "POST",
            "/o/r/milestones/7/update_status",
            "",
            R"({"status":"closed"})"},
        Row{{"milestone", "+delete", "-i", "7"}, "DELETE", "/v1/o/r/milestones/7", "", ""}));

// Creating fills in the color #F17013 when none is given, but an explicit empty color is sent as
// it is. An update sends just the fields that were named, so it cannot reset the color by
// accident.
INSTANTIATE_TEST_SUITE_P(
    Label, ProjectGroups,
    ::testing::Values(
        Row{{"label", "+list"}, "GET", "/v1/o/r/issue_tags", "limit=20&page=1", ""},
        Row{{"label", "+list", "-k", "bug"},
            "GET",
            "/v1/o/r/issue_tags",
            "keyword=bug&limit=20&page=1",
            ""},
        Row{{"label", "+create", "-n", "bug"},
            "POST",
            "/v1/o/r/issue_tags",
            "",
            R"({"name":"bug","color":"#F17013"})"},
        Row{{"label", "+create", "-n", "bug", "-c", "", "-d", "d"},
            "POST",
            "/v1/o/r/issue_tags",
            "",
            R"({"name":"bug","color":"","description":"d"})"},
        Row{{"label", "+update", "-i", "3", "-c", "red"},
            "PATCH",
            "/v1/o/r/issue_tags/3",
            "",
            R"({"color":"red"})"},
        Row{{"label", "+delete", "-i", "3"}, "DELETE", "/v1/o/r/issue_tags/3", "", ""}));

// The event list is split at commas, trimmed, and stripped of empty parts: " push, ,create " gives
// ["push","create"], and " , " gives []. On creation, leaving out the flag means ["push"], while
// an empty value means no events. An update sends the named fields alone, without the defaults of
// a creation, and uses PUT where milestones and labels use PATCH.
INSTANTIATE_TEST_SUITE_P(
    Webhook, ProjectGroups,
    ::testing::Values(
        Row{{"webhook", "+list"}, "GET", "/v1/o/r/webhooks", "", ""},
        Row{{"webhook", "+create", "-u", "http://h/x"},
            "POST",
            "/v1/o/r/webhooks",
            "",
            R"({"url":"http://h/x","type":"gitea","active":true,"content_type":"json",
                "http_method":"POST","branch_filter":"*","events":["push"]})"},
        Row{{"webhook", "+create", "-u", "U", "-e", " push, ,create ", "--active", "false", "-s",
             "sh", "--content-type", "", "-b", "main"},
            "POST",
            "/v1/o/r/webhooks",
            "",
            R"({"url":"U","type":"gitea","active":false,"content_type":"",
                "http_method":"POST","branch_filter":"main","events":["push","create"],
                "secret":"sh"})"},
        Row{{"webhook", "+create", "-u", "U", "-e", ""},
            "POST",
            "/v1/o/r/webhooks",
            "",
            R"({"url":"U","type":"gitea","active":true,"content_type":"json",
                "http_method":"POST","branch_filter":"*","events":[]})"},
        Row{{"webhook", "+view", "-i", "7"}, "GET", "/v1/o/r/webhooks/7", "", ""},
        Row{{"webhook", "+update", "-i", "7", "--active", "false"},
            "PUT",
            "/v1/o/r/webhooks/7",
            "",
            R"({"active":false})"},
        Row{{"webhook", "+update", "-i", "7", "-e", " , ", "-u", "V"},
            "PUT",
            "/v1/o/r/webhooks/7",
            "",
            R"({"events":[],"url":"V"})"},
        Row{{"webhook", "+delete", "-i", "7"}, "DELETE", "/v1/o/r/webhooks/7", "", ""},
        Row{{"webhook", "+test", "-i", "7"}, "POST", "/v1/o/r/webhooks/7/tests", "", ""}));

// `err` is the message without its final newline, which the test adds.
struct Refusal {
  std::vector<std::string> args;
  std::string err;
};

// Holds no state of its own; the test below builds its forge and environment locally.
class ProjectGroupRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(ProjectGroupRefusals, FailBeforeAnyRequest) {
  forge::Forge forge;
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok-project-groups";
  std::vector<std::string> args = GetParam().args;
  // A valid repository is given, here as two separate flags, so that a missing one cannot be the
  // reason for the failure.
  args.insert(args.end(), {"--owner", "o", "--repo", "r"});
  auto res = env.Run(args);
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "");
  EXPECT_EQ(res.err, GetParam().err + "\n");
  // The forge is reachable and would record a request, so an empty list means the command stopped
  // at its own checks.
  EXPECT_TRUE(forge.Requests().empty());
}

// A required flag that is absent and one given with an empty value fail with different wordings:
// `milestone +view` says that "id" is not set, and with `-i ""` it says that --id is missing. An
// update that names no field is refused instead of being sent with an empty body.
INSTANTIATE_TEST_SUITE_P(
    All, ProjectGroupRefusals,
    ::testing::Values(
        Refusal{{"milestone", "+update", "-i", "7"},
                "at least one of --name, --description, or --due is required"},
        Refusal{{"milestone", "+view", "-i", ""}, "required flag --id is missing"},
        Refusal{{"milestone", "+view"}, "required flag(s) \"id\" not set"},
        Refusal{{"milestone", "+create", "-n", ""}, "required flag --name is missing"},
        Refusal{{"label", "+update", "-i", "3"},
                "at least one of --name, --color, or --description is required"},
        Refusal{{"label", "+create"}, "required flag(s) \"name\" not set"},
        Refusal{{"webhook", "+update", "-i", "7"}, "at least one update field is required"},
        Refusal{{"webhook", "+create", "-u", ""}, "required flag --url is missing"},
        Refusal{{"webhook", "+test"}, "required flag(s) \"id\" not set"}));

}  // namespace
