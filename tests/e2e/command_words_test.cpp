// The words people type: a shortcut under its bare name, its one item as a positional word,
// -R for --repo, and QUORVIK_REPO between the flags and the git remote.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// Runs the command-line program against a forge that records requests, and checks which request a
// command line becomes. SetUp joins the two halves by giving env_ the address of forge_, a token
// and a limit on git's search. sent() runs one command line and boils its single request down to a
// short string the tests compare. Refused command lines bypass sent(): those tests clear the
// request log, run the rows, and then expect the log to be still empty. GoogleTest builds a new
// fixture for each test, so settings in env_ last from one run to the next inside a test but not
// beyond it.
class CommandWords : public ::testing::Test {
 protected:
  void SetUp() override {
    // One body answers whatever is asked, so sent() judges the request and the exit status, not
    // the printed result.
    forge_.SetDefault(forge::Json(R"({"status":0,"id":1})"));
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=command-words";
    // Git does not climb into this directory when it looks for a repository, so a checkout above
    // the temporary directory cannot supply an owner and repository unnoticed.
    env_.env["GIT_CEILING_DIRECTORIES"] = std::filesystem::temp_directory_path().string();
  }
  // The one request a command line sent: "METHOD /path?query" below /api, without ".json".
  std::string sent(const std::vector<std::string>& args) {
    // Requests of earlier runs in the same test would otherwise be counted below.
    forge_.ClearRequests();
    e2e::ProcResult res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 0) << res.err;
    std::vector<forge::Request> requests = forge_.Requests();
    EXPECT_EQ(requests.size(), 1u) << res.err;
    // EXPECT_EQ does not end the function, so this keeps requests[0] from being read when nothing
    // was sent. The test has already failed by then, even if a caller compares two empty strings.
    if (requests.size() != 1) return "";
    const forge::Request& r = requests[0];
    // Drops four characters in front ("/api") and five behind (".json"): "/api/v1/o/r/issues.json"
    // has 23, so 14 are kept from offset 4, "/v1/o/r/issues". Neither end is checked, so a path
    // must have both.
    std::string path = r.path.substr(4, r.path.size() - 4 - 5);
    return r.method + " " + path + (r.query.empty() ? "" : "?" + r.query);
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(CommandWords, BareNameRunsTheShortcutWithTheSameFlagsHelpAndCompletion) {
  const std::vector<std::string> repo = {"--owner", "o", "--repo", "r"};
  // Takes the words by value and appends the repository flags to that copy, after any positional
  // word.
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), repo.begin(), repo.end());
    return args;
  };
  // Comparing two runs shows that the names agree, not that the request is right; the exact
  // strings that follow settle that.
  EXPECT_EQ(sent(with({"issue", "list", "-s", "all", "-l", "5"})),
            sent(with({"issue", "+list", "-s", "all", "-l", "5"})));
  EXPECT_EQ(sent(with({"issue", "list"})), "GET /v1/o/r/issues?limit=20&page=1&state=open");
  EXPECT_EQ(sent(with({"repo", "view"})), "GET /o/r");
  EXPECT_EQ(sent(with({"repo", "+view"})), "GET /o/r");
  EXPECT_EQ(sent({"user", "me"}), "GET /users/me");

  e2e::ProcResult bare = env_.Run({"issue", "list", "--help"});
  e2e::ProcResult plus = env_.Run({"issue", "+list", "--help"});
  EXPECT_EQ(bare.exit_code, 0);
  EXPECT_EQ(bare.out, plus.out);
  EXPECT_NE(bare.out.find("\nAliases:\n  +list, list\n"), std::string::npos) << bare.out;
  EXPECT_EQ(env_.Run({"help", "issue", "list"}).out, plus.out);

  // Listings name each command once; a typed start that fits only the bare name offers it.
  e2e::ProcResult group = env_.Run({"__complete", "issue", ""});
  EXPECT_NE(group.out.find("+list\tList issues\n"), std::string::npos);
  // The leading line break matters: "+list\t" itself contains "list\t", so a search without it
  // would match the entry that belongs there.
  EXPECT_EQ(group.out.find("\nlist\t"), std::string::npos) << group.out;
  EXPECT_EQ(env_.Run({"__complete", "issue", "li"}).out, "list\tList issues\n");
  EXPECT_EQ(env_.Run({"__complete", "issue", "list", "--st"}).out,
            "--state\tFilter by state: open, closed, all\n");
  // In the group's help a "+list" row has the plus sign right after the indent, so this text would
  // match a separate row for the bare name and nothing else.
  EXPECT_EQ(env_.Run({"issue", "--help"}).out.find("\n  list "), std::string::npos);
}

TEST_F(CommandWords, ThePrimaryItemAsAPositionalWord) {
  const std::vector<std::string> repo = {"-R", "o/r"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.end(), repo.begin(), repo.end());
    return args;
  };
  EXPECT_EQ(sent(with({"issue", "view", "12"})), "GET /v1/o/r/issues/12");
  // The comment text does not show here, because sent() reports the method, path and query but no
  // body.
  EXPECT_EQ(sent(with({"issue", "+comment", "12", "-b", "hi"})), "POST /v1/o/r/issues/12/journals");
  EXPECT_EQ(sent(with({"pr", "merge", "7"})), "POST /o/r/pulls/7/pr_merge");
  EXPECT_EQ(sent(with({"release", "download", "v1.0"})), "GET /o/r/releases/v1.0");
  EXPECT_EQ(sent(with({"branch", "unprotect", "feature"})),
            "DELETE /o/r/protected_branches/feature");
  EXPECT_EQ(sent({"user", "info", "ann"}), "GET /users/ann");
  // Without a primary item, words after a shortcut are accepted and ignored, as before.
  EXPECT_EQ(sent({"user", "+me", "extra", "words"}), "GET /users/me");

  // The last sent() call left its request in the log, which would spoil the check for an empty log
  // after the loop.
  forge_.ClearRequests();
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"issue", "view", "12", "--number", "13"},
       "the argument \"12\" and --number cannot be used together"},
      {{"issue", "view", "12", "13"}, "accepts at most 1 arg(s), received 2"},
      {{"issue", "view"}, "required flag(s) \"number\" not set"},
      // The word is the flag's value and is judged as the flag is.
      {{"issue", "view", "twelve"},
       R"(invalid --number "twelve": use a whole number of at least 1)"},
  };
  // with() gives each row a repository, so a missing one cannot be the cause of the refusal. The
  // error must match as a whole line, with nothing on standard output.
  for (const auto& c : refused) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    e2e::ProcResult res = env_.Run(with(c.args));
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err + "\n");
  }
  EXPECT_TRUE(forge_.Requests().empty());
  e2e::ProcResult help = env_.Run({"issue", "view", "--help"});
  EXPECT_NE(help.out.find("quorvik-cli issue +view [<NUMBER>] [flags]"), std::string::npos)
      << help.out;
}

// Flags first (-R as --repo), then QUORVIK_REPO, then the git remote; each field of the pair
// is taken from the first that gives it.
TEST_F(CommandWords, RepositoryFromFlagsThenVariableThenRemote) {
  std::string clone = env_.home() + "/clone";
  std::filesystem::create_directories(clone);
  e2e::ProcOptions git;
  git.cwd = clone;
  // HOME inside the test's directory keeps a personal git configuration out, and
  // GIT_CONFIG_NOSYSTEM the machine's. PATH is passed on so that git can be found, with a fallback
  // if it is unset.
  git.env = {{"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"},
             {"HOME", clone},
             {"GIT_CONFIG_NOSYSTEM", "1"}};
  ASSERT_EQ(e2e::RunProcess({"git", "init", "-q"}, git).exit_code, 0);
  // Adding a remote contacts no host. From this address the program should read owner "team" and
  // repository "tool".
  ASSERT_EQ(
      e2e::RunProcess({"git", "remote", "add", "origin", "git@host:team/tool.git"}, git).exit_code,
      0);
  std::string plain = env_.home() + "/plain";
  std::filesystem::create_directories(plain);

  // The mixed rows show the fields being filled separately: with var/box, --owner a replaces the
  // owner and gives /a/box, while -R b replaces the repository and gives /var/b. In the clone
  // without the variable, -R b takes its owner from the remote, /team/b.
  const struct {
    std::string where;     // "clone" or "plain"
    std::string variable;  // QUORVIK_REPO; empty: unset
    std::vector<std::string> flags;
    std::string path;
  } cases[] = {
      {"clone", "", {}, "GET /team/tool"},
      {"clone", "var/box", {}, "GET /var/box"},
      {"plain", "var/box", {}, "GET /var/box"},
      {"plain", "var/group/box", {}, "GET /var/group/box"},
      {"clone", "var/box", {"-R", "a/b"}, "GET /a/b"},
      {"clone", "var/box", {"--repo=a/b"}, "GET /a/b"},
      {"plain", "var/box", {"--owner", "a"}, "GET /a/box"},
      {"plain", "var/box", {"-R", "b"}, "GET /var/b"},
      {"clone", "var/box", {"--owner", "a", "-R", "b"}, "GET /a/b"},
      {"clone", "", {"-R", "b"}, "GET /team/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + " QUORVIK_REPO=" + c.variable + " " + ::testing::PrintToString(c.flags));
    env_.cwd = c.where == "clone" ? clone : plain;
    // env_ is kept between rows, so an earlier value would linger. The last row would then give
    // /var/b instead of /team/b.
    env_.env.erase("QUORVIK_REPO");
    if (!c.variable.empty()) env_.env["QUORVIK_REPO"] = c.variable;
    std::vector<std::string> args = {"repo", "+info"};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    EXPECT_EQ(sent(args), c.path);
  }

  // There is no git remote here, so the variable is the one source of a repository.
  env_.cwd = plain;
  // The first three values lack an owner or a repository around the slash. The fourth has both,
  // but its owner part "..%2f" holds an encoded slash and is refused by the check on names.
  const struct {
    std::string variable;
    std::string err;
  } refused[] = {
      {"tool", R"(invalid QUORVIK_REPO "tool": use OWNER/REPO)"},
      {"/tool", R"(invalid QUORVIK_REPO "/tool": use OWNER/REPO)"},
      {"team/", R"(invalid QUORVIK_REPO "team/": use OWNER/REPO)"},
      {"..%2f/tool",
       R"(invalid owner "..%2f" (from QUORVIK_REPO): an owner or a part of a repository cannot )"
       R"(be "." or ".." or hold "/", "\", "?", "#", "%2f", "%5c" or control characters)"},
  };
  forge_.ClearRequests();
  for (const auto& c : refused) {
    SCOPED_TRACE(c.variable);
    env_.env["QUORVIK_REPO"] = c.variable;
    e2e::ProcResult res = env_.Run({"repo", "+info"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, c.err + "\n");
  }
  EXPECT_TRUE(forge_.Requests().empty());

  e2e::ProcResult help = env_.Run({"help", "environment"});
  EXPECT_NE(help.out.find("\n  QUORVIK_REPO "), std::string::npos) << help.out;
}

}  // namespace
