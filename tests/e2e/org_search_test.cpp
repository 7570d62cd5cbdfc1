// The organization and search groups against the stand-in forge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

// Runs the rows one after another against a single forge and environment; for each, the command
// must exit with 0 and the forge must have recorded the row's request and no other. The first row
// that fails fatally ends the run, so later rows go unchecked.
void expectRows(const std::vector<groupcase::OneRequest>& rows) {
  forge::Forge forge;
  // One answer serves every row, whatever its method and path, so the rows test what is sent and
  // not how a reply is shown.
  forge.SetDefault(forge::Json(R"({"status":0,"total_count":1})"));
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  env.env["QUORVIK_TOKEN"] = "tok-org-search";
  for (const groupcase::OneRequest& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    // The forge outlives the row: without this, the second row would also find the first row's
    // request.
    forge.ClearRequests();
    // No repository is needed: the working directory is not a git work tree.
    auto res = env.Run(row.args);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    groupcase::ExpectOnlyRequest(forge, row);
    // A fatal assertion inside the helper returns only from the helper, so the loop has to look
    // for it and stop by itself.
    if (::testing::Test::HasFatalFailure()) return;
  }
}

// Query keys are expected in alphabetical order, not in the order of the flags: "-p 2 --limit 5"
// gives "limit=5&page=2". Lists without these flags get limit 20 and page 1, and the owner and
// repo given to +info leave no trace in the request.
TEST(OrgGroup, SendsExactlyTheRequest) {
  expectRows({
      {{"org", "+list"}, "GET", "/organizations", "limit=20&page=1", ""},
      {{"org", "+list", "-p", "2", "--limit", "5"}, "GET", "/organizations", "limit=5&page=2", ""},
      {{"org", "+info", "--id", "acme-team"}, "GET", "/organizations/acme-team", "", ""},
      {{"org", "+info", "-i", "7", "--owner", "o", "--repo", "r"},
       "GET",
       "/organizations/7",
       "",
       ""},
      {{"org", "+members", "--id", "7", "--limit", "50"},
       "GET",
       "/organizations/7/organization_users",
       "limit=50&page=1",
       ""},
      {{"org", "+create", "--name", "x"}, "POST", "/organizations", "", R"({"name":"x"})"},
      {{"org", "+create", "-n", "x", "-d", "the x team"},
       "POST",
       "/organizations",
       "",
       R"({"name":"x","description":"the x team"})"},
      // An explicitly empty required value is sent as it is.
      {{"org", "+create", "-n", ""}, "POST", "/organizations", "", R"({"name":""})"},
  });
}

// The keyword travels as "search", with a space written as "+". An empty state is left out of the
// query, while an empty keyword stays as "search=".
TEST(SearchGroup, SendsExactlyTheRequest) {
  expectRows({
      {{"search", "+repos", "--keyword", "cli"},
       "GET",
       "/projects",
       "limit=20&page=1&search=cli",
       ""},
      {{"search", "+users", "-k", "li", "--page", "2"},
       "GET",
       "/users/list",
       "limit=20&page=2&search=li",
       ""},
      {{"search", "+issues", "--keyword", "crash"},
       "GET",
       "/issues",
       "limit=20&page=1&search=crash",
       ""},
      {{"search", "+issues", "-k", "crash", "--state", "open", "--owner", "team"},
       "GET",
       "/issues",
       "limit=20&owner=team&page=1&search=crash&state=open",
       ""},
      // The command's own -o.
      {{"search", "+issues", "-k", "crash", "-s", "closed", "-o", "team"},
       "GET",
       "/issues",
       "limit=20&owner=team&page=1&search=crash&state=closed",
       ""},
      {{"search", "+issues", "-k", "crash", "-s", ""},
       "GET",
       "/issues",
       "limit=20&page=1&search=crash",
       ""},
      {{"search", "+repos", "-k", "login page"},
       "GET",
       "/projects",
       "limit=20&page=1&search=login+page",
       ""},
      {{"search", "+users", "-k", ""}, "GET", "/users/list", "limit=20&page=1&search=", ""},
  });
}

// Required means that the flag is present, not that it has a value: the rows above accept -k "".
// No forge is started, since the command should stop at the missing flag.
TEST(SearchGroup, KeywordIsRequired) {
  e2e::CliEnv env;
  auto res = env.Run({"search", "+issues", "--owner", "team"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "required flag(s) \"keyword\" not set\n");
  EXPECT_EQ(res.out, "");
}

}  // namespace
