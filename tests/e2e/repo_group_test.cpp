// The repository group against the stand-in forge: requests, refusals, and a real clone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

// Runs git for test setup with a minimal environment; the result must be success.
void git(const std::string& cwd, std::vector<std::string> args) {
  args.insert(args.begin(), "git");
  e2e::ProcOptions opts;
  opts.cwd = cwd;
  opts.env = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
              {"HOME", cwd},
              {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto res = e2e::RunProcess(args, opts);
  ASSERT_EQ(res.exit_code, 0) << res.err;
}

// A user whose working directory is a clone of team/tool (origin git@host:team/tool.git) and
// whose base URL points at the stand-in forge.
class RepoGroup : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-repo-group";
    // No repository above the test directories may be found.
    env_.env["GIT_CEILING_DIRECTORIES"] = std::filesystem::temp_directory_path().string();
    clone_ = env_.home() + "/clone";
    std::filesystem::create_directories(clone_);
    git(clone_, {"init", "-q"});
    git(clone_, {"remote", "add", "origin", "git@host:team/tool.git"});
    outside_ = env_.home() + "/plain";
    std::filesystem::create_directories(outside_);
  }
  e2e::ProcResult runIn(const std::string& cwd, const std::vector<std::string>& args) {
    env_.cwd = cwd;
    return env_.Run(args);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
  std::string clone_, outside_;
};

TEST_F(RepoGroup, SendsExactlyTheRequest) {
  const groupcase::OneRequest rows[] = {
      {{"repo", "+list"}, "GET", "/projects", "category=manage&limit=20&page=1", ""},
      {{"repo", "+list", "-c", "all", "-u", "u1"},
       "GET",
       "/users/u1/projects",
       "limit=20&page=1",
       ""},
      // --owner and --repo do not matter to +list; an empty category sends none.
      {{"repo", "+list", "--category", "", "-p", "3", "-l", "5", "--owner", "x", "--repo", "y"},
       "GET",
       "/projects",
       "limit=5&page=3",
       ""},
      {{"repo", "+list", "--category", "fork", "--user", "me"},
       "GET",
       "/users/me/projects",
       "category=fork&limit=20&page=1",
       ""},
      {{"repo", "+info"}, "GET", "/team/tool", "", ""},
      {{"repo", "+info", "--owner", "other"}, "GET", "/other/tool", "", ""},
      {{"repo", "+info", "--repo", "x", "--owner", "a"}, "GET", "/a/x", "", ""},
      {{"repo", "+fork"}, "POST", "/team/tool/forks", "", ""},
      {{"repo", "+settings"}, "GET", "/team/tool", "", ""},
      {{"repo", "+settings", "--default-branch", "dev"},
       "PATCH",
       "/team/tool",
       "",
       R"({"default_branch":"dev"})"},
      {{"repo", "+settings", "--visibility", "private", "-d", "new words"},
       "PATCH",
       "/team/tool",
       "",
       R"({"visibility":"private","description":"new words"})"},
      {{"repo", "+delete"}, "DELETE", "/team/tool", "", ""},
  };
  for (const groupcase::OneRequest& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    forge_.ClearRequests();
    auto res = runIn(clone_, row.args);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, "");
    groupcase::ExpectOnlyRequest(forge_, row);
    if (HasFatalFailure()) return;
    EXPECT_EQ(nlohmann::json::parse(res.out).value("ok", false), true) << res.out;
  }
}

TEST_F(RepoGroup, RefusesBeforeAnyRequest) {
  const std::string hint =
      "cannot detect owner/repo from git remote: not a git repository or no remote 'origin'\n"
      "Use --owner and --repo flags to specify explicitly\n";
  struct Row {
    bool in_clone;
    std::vector<std::string> args;
    std::string err;
  };
  const Row rows[] = {
      {true,
       {"repo", "+clone", "--url", "tool"},
       "invalid repository format \"tool\": use owner/repo\n"},
      {true,
       {"repo", "+clone", "-u", "", "-d", "x"},
       "invalid repository format \"\": use owner/repo\n"},
      {true, {"repo", "+clone"}, "required flag(s) \"url\" not set\n"},
      {true,
       {"repo", "+settings", "--visibility", "internal"},
       "invalid --visibility \"internal\": use public or private\n"},
      {true, {"repo", "+create", "--name", ""}, "required flag --name is missing\n"},
      {true, {"repo", "+create"}, "required flag(s) \"name\" not set\n"},
      {false, {"repo", "+info"}, hint},
      {false, {"repo", "+delete", "--owner", "a"}, hint},
      {false, {"repo", "+settings", "--visibility", "internal"}, hint},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(::testing::PrintToString(row.args));
    forge_.ClearRequests();
    auto res = runIn(row.in_clone ? clone_ : outside_, row.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, row.err);
    EXPECT_EQ(res.out, "");
    EXPECT_TRUE(forge_.Requests().empty());
  }
}

// With no git on the search path, even in a clone, the error says so (it used to say "not a git
// repository"), and so does a clone.
TEST_F(RepoGroup, MissingGitIsNamed) {
  e2e::TempDir emptyBin;
  env_.env["PATH"] = emptyBin.path();
  auto res = runIn(clone_, {"repo", "+info", "--owner", "team"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err,
            "cannot detect owner/repo from git remote: git was not found on PATH\n"
            "Use --owner and --repo flags to specify explicitly\n");
  res = runIn(outside_, {"repo", "+clone", "--url", "team/tool"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "clone failed: git was not found on PATH\n");
  EXPECT_TRUE(forge_.Requests().empty());
}

// An owner or repository of "." or "..", from a flag or from the clone's origin, used to send
// the request, and the token on it, to another API path once the dot segments were removed
// (/v1/team/../issues became /v1/issues); "?" and "#" would end the path early, and a "/" in a
// name brings dot segments of its own (--repo o/../../x). An owner used to be sent with its "/"
// (--owner a/b) and with escaped dots and separators, which a server that decodes the path
// before it resolves it reads as the same. A repository keeps its nested form.
TEST_F(RepoGroup, OwnerOrRepositoryThatLeavesItsPathSendsNothing) {
  git(clone_, {"remote", "set-url", "origin", "https://host/team/.."});
  const struct {
    std::string cwd;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {clone_, {"issue", "+list"}, "invalid repository \"..\" (from git remote 'origin')"},
      {clone_, {"milestone", "+list"}, "invalid repository \"..\" (from git remote 'origin')"},
      {outside_, {"issue", "+list", "--owner", "..", "--repo", ".."}, "invalid owner \"..\""},
      {outside_,
       {"release", "+view", "--id", "1", "--owner", "o", "--repo", "r?id=2"},
       "invalid repository \"r?id=2\""},
      {outside_, {"pr", "+list", "--owner", "o#", "--repo", "r"}, "invalid owner \"o#\""},
      {outside_, {"issue", "+list", "--repo", "o/../../x"}, "invalid repository \"../../x\""},
      {outside_, {"repo", "+info", "--owner", "a/b", "--repo", "r"}, "invalid owner \"a/b\""},
      {outside_, {"repo", "+info", "--owner", "%2e%2e", "--repo", "r"}, "invalid owner \"%2e%2e\""},
      {outside_,
       {"repo", "+info", "--owner", "..%2f..", "--repo", "r"},
       "invalid owner \"..%2f..\""},
      {outside_, {"issue", "+list", "--owner", "a%5Cb", "--repo", "r"}, "invalid owner \"a%5Cb\""},
      {outside_,
       {"repo", "+info", "--repo", "team/group/%2E%2e"},
       "invalid repository \"group/%2E%2e\""},
      {outside_,
       {"repo", "+info", "--owner", "o", "--repo", "g/x%2F..%2F..%2Fy"},
       "invalid repository \"g/x%2F..%2F..%2Fy\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    forge_.ClearRequests();
    auto res = runIn(c.cwd, c.args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, c.error +
                           ": an owner or a part of a repository cannot be \".\" or \"..\" or "
                           "hold \"/\", \"\\\", \"?\", \"#\", \"%2f\", \"%5c\" or control "
                           "characters\n");
    EXPECT_TRUE(forge_.Requests().empty());
  }
  // The new repository's name is the last part of its path, as in the batch form.
  forge_.ClearRequests();
  auto res = runIn(outside_, {"repo", "+create", "--name", "../../other/x"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err,
            "invalid --name \"../../other/x\": a value that fills one part of a request path "
            "cannot be \".\" or \"..\" or hold \"/\", \"\\\", \"?\", \"#\", \"%2f\", \"%5c\" or "
            "control characters\n");
  EXPECT_TRUE(forge_.Requests().empty());

  // Nested repositories, and escapes that are neither dots nor separators, are names.
  const struct {
    std::vector<std::string> args;
    std::string path;
  } names[] = {
      {{"repo", "+info", "--repo", "team/group/tool"}, "/api/team/group/tool.json"},
      {{"repo", "+info", "--owner", "team", "--repo", "group/tool"}, "/api/team/group/tool.json"},
      {{"repo", "+info", "--owner", "team%2e", "--repo", "g/%2e%2e%2e"},
       "/api/team%2e/g/%2e%2e%2e.json"},
  };
  for (const auto& n : names) {
    SCOPED_TRACE(::testing::PrintToString(n.args));
    forge_.ClearRequests();
    res = runIn(outside_, n.args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    ASSERT_EQ(forge_.Requests().size(), 1u);
    EXPECT_EQ(forge_.Requests()[0].path, n.path);
  }
}

TEST_F(RepoGroup, CreateAsksWhoTheUserIsThenPosts) {
  struct Row {
    std::vector<std::string> flags;
    std::string me;  // answer to GET /users/me
    std::string body;
  };
  const Row rows[] = {
      {{"--name", "demo", "--private", "false"},
       R"({"login":"ann","user_id":42})",
       R"({"name":"demo","repository_name":"demo","user_id":42})"},
      {{"-n", "demo", "--private", "true", "-d", "my words"},
       R"({"login":"ann","user_id":42.9})",
       R"({"name":"demo","repository_name":"demo","user_id":42,"description":"my words",
           "private":true})"},
      {{"-n", "demo"},
       R"({"login":"ann","user_id":"42"})",
       R"({"name":"demo","repository_name":"demo","user_id":0})"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.me);
    forge_.ClearRequests();
    forge_.On("GET", "/api/users/me.json", forge::Json(row.me));
    std::vector<std::string> args{"repo", "+create", "--owner", "x", "--repo", "y"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    auto res = runIn(outside_, args);
    ASSERT_EQ(res.exit_code, 0) << res.err;
    auto reqs = forge_.Requests();
    ASSERT_EQ(reqs.size(), 2u);
    groupcase::ExpectRequest(reqs[0], "GET", "/users/me", "", "");
    groupcase::ExpectRequest(reqs[1], "POST", "/ann/demo", "", row.body);
  }
}

TEST_F(RepoGroup, CreateFailsWithoutTheCurrentUser) {
  struct Row {
    forge::Response me;
    std::string err;
  };
  const Row rows[] = {
      {forge::Json(R"({"user_id":42})"), "cannot determine current user login\n"},
      {forge::Json(R"({"login":7})"), "cannot determine current user login\n"},
      {forge::Json("denied", 401), "failed to get current user: [401] HTTP 401: denied\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.err);
    forge_.ClearRequests();
    forge_.On("GET", "/api/users/me.json", row.me);
    auto res = runIn(outside_, {"repo", "+create", "-n", "demo"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, row.err);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(forge_.Requests().size(), 1u);
  }
}

// A bare repository team/tool served over git's dumb HTTP protocol by the stand-in forge.
class RepoGroupClone : public RepoGroup {
 protected:
  void SetUp() override {
    RepoGroup::SetUp();
    std::string work = src_.Join("work");
    std::filesystem::create_directories(work);
    git(work, {"init", "-q"});
    e2e::WriteFile(work + "/README", "hello from team/tool\n");
    git(work, {"add", "README"});
    git(work,
        {"-c", "user.name=t", "-c", "user.email=t@example.invalid", "commit", "-q", "-m", "first"});
    git(src_.path(), {"clone", "-q", "--bare", "work", "tool.git"});
    git(src_.Join("tool.git"), {"update-server-info"});
    forge_.ServeDirectory("/team/tool.git", src_.Join("tool.git"));
    forge_.SetDefault(forge::Response{.status = 404, .body = "Not Found"});
  }
  e2e::TempDir src_;
};

TEST_F(RepoGroupClone, ClonesOwnerRepoFromTheWebRoot) {
  auto res = runIn(outside_, {"repo", "+clone", "--url", "team/tool"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "Cloning " + forge_.Origin() + "/team/tool.git into tool...\n");
  EXPECT_EQ(e2e::ReadFile(outside_ + "/tool/README"), "hello from team/tool\n");
}

TEST_F(RepoGroupClone, ClonesAWebURLIntoTheGivenDirectory) {
  // A base URL ending in "/api/" still gives the bare origin as web root.
  env_.SetBaseURL(forge_.Origin() + "/api/");
  auto res = runIn(outside_, {"repo", "+clone", "-u", forge_.Origin() + "/team/tool", "-d", "w"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "Cloning " + forge_.Origin() + "/team/tool.git into w...\n");
  EXPECT_EQ(e2e::ReadFile(outside_ + "/w/README"), "hello from team/tool\n");

  // A directory name that looks like an option stays a directory name.
  res = runIn(outside_, {"repo", "+clone", "-u", "team/tool", "--dir=--bare"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_TRUE(e2e::FileExists(outside_ + "/--bare/README"));
}

// A web URL that names the repository with ".git" is cloned as given, into the bare name.
TEST_F(RepoGroupClone, ClonesAWebURLEndingInDotGitAsGiven) {
  auto res = runIn(outside_, {"repo", "+clone", "-u", forge_.Origin() + "/team/tool.git"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.out, "Cloning " + forge_.Origin() + "/team/tool.git into tool...\n");
  EXPECT_EQ(e2e::ReadFile(outside_ + "/tool/README"), "hello from team/tool\n");
}

TEST_F(RepoGroupClone, FailedCloneIsReported) {
  env_.env["GIT_TERMINAL_PROMPT"] = "0";
  auto res = runIn(outside_, {"repo", "+clone", "--url", "team/missing"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.out, "Cloning " + forge_.Origin() + "/team/missing.git into missing...\n");
  EXPECT_TRUE(res.err.ends_with("clone failed: exit status 128\n")) << res.err;
}

// The repository batches, one row per run: the list read whole before any request, the exact
// requests, the printed summary and the final error.
using groupcase::Answer;
using groupcase::Case;
using groupcase::Item;
using groupcase::Sent;

std::string repoSummary(const char* action, bool dryRun, const std::vector<Item>& items) {
  return groupcase::BatchSummary("repository", action, dryRun, items);
}
const Sent kWhoAmI{"GET", "/users/me.json"};
const Answer kAnn{"GET", "/users/me.json", forge::Json(R"({"login":"ann","user_id":42})")};
Sent created(const std::string& name, const std::string& extra = "") {
  return {"POST", "/ann/" + name + ".json", "",
          R"({"name":")" + name + R"(","repository_name":")" + name + R"(","user_id":42)" + extra +
              "}"};
}
Sent forked(const std::string& pair) { return {"POST", "/" + pair + "/forks.json"}; }
Sent deleted(const std::string& pair) { return {"DELETE", "/" + pair + ".json"}; }
forge::Response refused(const std::string& message) {
  return forge::Json(R"({"status":-1,"message":")" + message + R"("})");
}
const std::string kUnsafe =
    R"(: a name may not be "." or ".." or contain white space or any of ?#%\)";

const Case kBatchCases[] = {
    {.name = "CreateAsksOnceThenPostsEachName",
     .args = {"repo", "+batch-create", "--repos", " one, ,two,one ", "-d", "my words", "--private",
              "true"},
     .sent = {kWhoAmI, created("one", R"(,"description":"my words","private":true)"),
              created("two", R"(,"description":"my words","private":true)")},
     .answers = {kAnn},
     .printed = repoSummary("create", false, {{"one", "created"}, {"two", "created"}}),
     .batch = true},
    {.name = "CreateFailingMiddleName",
     .args = {"repo", "+batch-create", "--repos", "a,b,c", "--private", "false"},
     .sent = {kWhoAmI, created("a"), created("b"), created("c")},
     .answers = {kAnn, {"POST", "/ann/b.json", refused("repository already exists")}},
     .err = "1 of 3 repositories failed to create",
     .printed = repoSummary(
         "create", false,
         {{"a", "created"}, {"b", "failed", "[-1] repository already exists"}, {"c", "created"}}),
     .batch = true},
    {.name = "CreateDryRunAsksNothing",
     .args = {"repo", "+batch-create", "--repos", "a,b", "--dry-run"},
     .sent = {},
     .printed = repoSummary("create", true, {{"a", "planned"}, {"b", "planned"}}),
     .batch = true},
    {.name = "CreateWithoutCurrentUserStopsBeforeAnyPost",
     .args = {"repo", "+batch-create", "--repos", "a,b"},
     .sent = {kWhoAmI},
     .answers = {{"GET", "/users/me.json", forge::Json("denied", 401)}},
     .err = "failed to get current user: [401] HTTP 401: denied"},
    {.name = "CreateWithoutLoginStopsBeforeAnyPost",
     .args = {"repo", "+batch-create", "--repos", "a"},
     .sent = {kWhoAmI},
     .answers = {{"GET", "/users/me.json", forge::Json(R"({"user_id":42})")}},
     .err = "cannot determine current user login"},
    {.name = "CreateNameWithSlashRefused",
     .args = {"repo", "+batch-create", "--repos", "a,team/b"},
     .sent = {},
     .err = R"(invalid repository "team/b": use a name without "/")"},
    {.name = "CreateEmptyListRefused",
     .args = {"repo", "+batch-create", "--repos", " , ,"},
     .sent = {},
     .err = "no repositories provided; use --repos repo1,repo2"},
    {.name = "CreateEmptyReposRefused",
     .args = {"repo", "+batch-create", "--repos", ""},
     .sent = {},
     .err = "required flag --repos is missing"},
    {.name = "CreateWithoutReposRefused",
     .args = {"repo", "+batch-create"},
     .sent = {},
     .err = R"(required flag(s) "repos" not set)"},
    {.name = "ForkFailingMiddlePair",
     .args = {"repo", "+batch-fork", "--repos", "t/alpha, t / beta ,t/gamma,t/alpha"},
     .sent = {forked("t/alpha"), forked("t/beta"), forked("t/gamma")},
     .answers = {{"POST", "/t/beta/forks.json", forge::Json("Not Found", 404)}},
     .err = "1 of 3 repositories failed to fork",
     .printed = repoSummary("fork", false,
                            {{"t/alpha", "forked"},
                             {"t/beta", "failed", "[404] HTTP 404: Not Found"},
                             {"t/gamma", "forked"}}),
     .batch = true},
    {.name = "ForkDryRunSendsNothing",
     .args = {"repo", "+batch-fork", "--repos", "t/alpha,u/beta", "--dry-run"},
     .sent = {},
     .printed = repoSummary("fork", true, {{"t/alpha", "planned"}, {"u/beta", "planned"}}),
     .batch = true},
    // --owner o is given, but a fork names its source in full.
    {.name = "ForkBareNameRefused",
     .args = {"repo", "+batch-fork", "--repos", "t/alpha,beta"},
     .sent = {},
     .err = R"(invalid repository "beta": use owner/repo)"},
    {.name = "ForkExtraSlashRefused",
     .args = {"repo", "+batch-fork", "--repos", "t/alpha,t/beta/x"},
     .sent = {},
     .err = R"(invalid repository "t/beta/x": use owner/repo)"},
    {.name = "ForkEmptyOwnerRefused",
     .args = {"repo", "+batch-fork", "--repos", "/beta"},
     .sent = {},
     .err = R"(invalid repository "/beta": use owner/repo)"},
    {.name = "ForkEmptyNameRefused",
     .args = {"repo", "+batch-fork", "--repos", "t/"},
     .sent = {},
     .err = R"(invalid repository "t/": use owner/repo)"},
    {.name = "DeleteBareNamesTakeOwner",
     .args = {"repo", "+batch-delete", "--repos", "x,o/y,o/x"},
     .sent = {deleted("o/x"), deleted("o/y")},
     .printed = repoSummary("delete", false, {{"o/x", "deleted"}, {"o/y", "deleted"}}),
     .batch = true},
    {.name = "DeleteFailingMiddlePair",
     .args = {"repo", "+batch-delete", "--repos", "a/x,b/y,c/z"},
     .sent = {deleted("a/x"), deleted("b/y"), deleted("c/z")},
     .answers = {{"DELETE", "/b/y.json", refused("permission denied")}},
     .err = "1 of 3 repositories failed to delete",
     .printed = repoSummary(
         "delete", false,
         {{"a/x", "deleted"}, {"b/y", "failed", "[-1] permission denied"}, {"c/z", "deleted"}}),
     .batch = true},
    {.name = "DeleteDryRunSendsNothing",
     .args = {"repo", "+batch-delete", "--repos", "x,a/y", "--dry-run"},
     .sent = {},
     .printed = repoSummary("delete", true, {{"o/x", "planned"}, {"a/y", "planned"}}),
     .batch = true},
    {.name = "DeleteBareNameWithoutOwnerRefused",
     .args = {"repo", "+batch-delete", "--repos", "a/x,y", "--repo", "r"},
     .sent = {},
     .err = R"(invalid repository "y": use owner/repo, or --owner for bare names)",
     .repo_flags = false},
    {.name = "DeleteExtraSlashRefused",
     .args = {"repo", "+batch-delete", "--repos", "a/x,a/../y"},
     .sent = {},
     .err = R"(invalid repository "a/../y": use owner/repo)"},
    {.name = "DeleteQueryInNameRefused",
     .args = {"repo", "+batch-delete", "--repos", "a/x?y"},
     .sent = {},
     .err = R"(invalid repository "a/x?y")" + kUnsafe},
    {.name = "DeleteDotDotRefused",
     .args = {"repo", "+batch-delete", "--repos", "../x"},
     .sent = {},
     .err = R"(invalid repository "../x")" + kUnsafe},
    {.name = "DeleteEncodedSlashRefused",
     .args = {"repo", "+batch-delete", "--repos", "a/x%2Fy"},
     .sent = {},
     .err = R"(invalid repository "a/x%2Fy")" + kUnsafe},
    {.name = "DeleteEmptyListRefused",
     .args = {"repo", "+batch-delete", "--repos", ","},
     .sent = {},
     .err = "no repositories provided; use --repos owner/repo1,owner/repo2"},
};

// The name rule of every repository batch, for each command: a name that would make a request
// address another resource than the one named is refused before any request, also after a good
// one (the list trims the ends of its pieces only).
std::vector<Case> nameRuleCases() {
  const struct {
    const char* label;
    std::string name, shown;  // the name, and as the error quotes it
  } names[] = {
      {"Dot", ".", "."},
      {"DotDot", "..", ".."},
      {"InnerBlank", "a b", "a b"},
      {"Tab", "a\tb", "a\\tb"},
      {"NoBreakSpace", "a\u00a0b", "a\\u00a0b"},
      {"Del", "a\177b", "a\\x7fb"},
      {"Backslash", "a\\b", "a\\\\b"},
      {"Question", "a?b", "a?b"},
      {"Hash", "a#b", "a#b"},
      {"Percent", "a%b", "a%b"},
  };
  const struct {
    const char* name;
    const char* command;
    std::string good, prefix;  // a good item first; the bad name follows the prefix
  } commands[] = {{"Create", "+batch-create", "fine", ""},
                  {"Fork", "+batch-fork", "team/fine", "team/"},
                  {"Delete", "+batch-delete", "team/fine", "team/"}};
  std::vector<Case> cases;
  for (const auto& command : commands) {
    for (const auto& n : names) {
      cases.push_back({.name = std::string(command.name) + "Refuses" + n.label,
                       .args = {"repo", command.command, "--repos",
                                command.good + "," + command.prefix + n.name},
                       .sent = {},
                       .err = "invalid repository \"" + command.prefix + n.shown + "\"" + kUnsafe});
    }
  }
  // The owner's part is held to the same rule.
  cases.push_back({.name = "ForkRefusesAnOwnerWithABlank",
                   .args = {"repo", "+batch-fork", "--repos", "te am/x"},
                   .sent = {},
                   .err = R"(invalid repository "te am/x")" + kUnsafe});
  cases.push_back({.name = "DeleteRefusesAnOwnerWithABackslash",
                   .args = {"repo", "+batch-delete", "--repos", "te\\am/x"},
                   .sent = {},
                   .err = R"(invalid repository "te\\am/x")" + kUnsafe});
  return cases;
}

class RepoBatchRequests : public ::testing::TestWithParam<Case> {};

TEST_P(RepoBatchRequests, SendsAndSummarises) { groupcase::RunCase(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Repo, RepoBatchRequests, ::testing::ValuesIn(kBatchCases),
                         groupcase::CaseName);
INSTANTIATE_TEST_SUITE_P(RepoNames, RepoBatchRequests, ::testing::ValuesIn(nameRuleCases()),
                         groupcase::CaseName);

}  // namespace
