// The user group against the stand-in forge, and the group listing in help.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/group_table.h"
#include "forge/forge.h"

namespace {

// Each case runs a user command with env_, which SetUp points at forge_, then compares the exit
// code and output and, in the table-driven tests, the requests forge_ recorded. gtest builds a new
// fixture for each test, so answers and requests do not carry over between tests; within one, the
// loops clear the requests row by row. The help tests use a bare CliEnv, since help is expected to
// work with no forge or token set up.
class UserGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json(R"({"login":"ann","id":3})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-user-group";
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(UserGroup, SendsExactlyTheRequest) {
  // Words after +me change nothing, -l stands for --login, and --owner and --repo leave the path
  // as it is.
  const groupcase::OneRequest rows[] = {
      {{"user", "+me"}, "GET", "/users/me"},
      {{"user", "+me", "extra", "words"}, "GET", "/users/me"},
      {{"user", "+info", "--login", "ann"}, "GET", "/users/ann"},
      {{"user", "+info", "-l", "bob", "--owner", "o", "--repo", "r"}, "GET", "/users/bob"},
  };
  for (const groupcase::OneRequest& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    forge_.ClearRequests();
    auto res = env_.Run(row.args);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    groupcase::ExpectOnlyRequest(forge_, row);
    // A fatal failure inside a called function leaves only that function, so the test has to
    // return by itself before it parses the output.
    if (HasFatalFailure()) return;
    auto printed = nlohmann::json::parse(res.out);
    EXPECT_EQ(printed["ok"], true);
    // The default answer names ann whatever is asked, so this holds for the bob row too; there
    // only the path tells which user was requested.
    EXPECT_EQ(printed["data"]["login"], "ann");
  }
}

TEST_F(UserGroup, Failures) {
  // The body ends in a newline and so does the expected error line, with just one: the body's own
  // is not doubled.
  forge_.On("GET", "/api/users/ghost.json", forge::Json("Not Found\n", 404));
  struct Row {
    std::vector<std::string> args;
    std::string err;
    size_t requests;
  };
  // A flag left out and a flag given an empty value have different messages, but both stop before
  // a request. Only ghost reaches the forge, hence its 1.
  const Row rows[] = {
      {{"user", "+info"}, "required flag(s) \"login\" not set\n", 0},
      {{"user", "+info", "--login="}, "required flag --login is missing\n", 0},
      {{"user", "+info", "-l", "ghost"}, "[404] HTTP 404: Not Found\n", 1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    forge_.ClearRequests();
    auto res = env_.Run(row.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, row.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(forge_.Requests().size(), row.requests);
  }
}

TEST_F(UserGroup, TableFormatIsNotJSON) {
  auto res = env_.Run({"user", "+info", "-l", "ann", "--format", "table"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  // Empty output would pass this check as well; the search for ann below rules that out.
  EXPECT_NE(res.out.substr(0, 1), "{");
  EXPECT_NE(res.out.find("ann"), std::string::npos);
}

TEST(UserGroupHelp, GroupHelpListsItsShortcutsSorted) {
  e2e::CliEnv env;
  auto res = env.Run({"user"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  size_t info = res.out.find("+info");
  size_t me = res.out.find("+me");
  // Both must be found before they are compared: npos is the largest size_t, so a missing +me
  // would pass as coming after +info.
  ASSERT_NE(info, std::string::npos) << res.out;
  ASSERT_NE(me, std::string::npos) << res.out;
  EXPECT_LT(info, me);
  EXPECT_NE(res.out.find("Show user profile"), std::string::npos);
  EXPECT_NE(res.out.find("Show current authenticated user"), std::string::npos);
}

TEST(UserGroupHelp, RootHelpListsAllGroupsSorted) {
  e2e::CliEnv env;
  auto res = env.Run({"--help"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  const std::pair<std::string, std::string> groups[] = {
      {"branch", "Branch operations"},     {"ci", "CI/CD operations"},
      {"commit", "Commit operations"},     {"issue", "Issue operations"},
      {"label", "Issue label operations"}, {"milestone", "Milestone operations"},
      {"org", "Organization operations"},  {"pr", "Pull request operations"},
      {"release", "Release operations"},   {"repo", "Repository operations"},
      {"search", "Search operations"},     {"user", "User operations"},
      {"webhook", "Webhook operations"},
  };
  size_t last = 0;
  for (const auto& [name, description] : groups) {
    SCOPED_TRACE(name);
    // Each group's line: its name, blanks, its description.
    size_t at = res.out.find("\n  " + name + " ");
    ASSERT_NE(at, std::string::npos) << res.out;
    // at is the newline before the name. Searching from at itself would find that one again and
    // leave an empty line to look in.
    size_t end = res.out.find('\n', at + 1);
    EXPECT_NE(res.out.substr(at, end - at).find(description), std::string::npos);
    EXPECT_GT(at, last);
    last = at;
  }
}

}  // namespace
