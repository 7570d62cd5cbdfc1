// Owner and repository from flags or from the git remote "origin".
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "context/git.h"
#include "context/repo.h"
#include "context/url.h"
#include "test_helpers.h"

namespace qv::context {
namespace {

struct RemoteCase {
  std::string remote;
  std::string owner;
  std::string repo;
  std::string error;  // empty: success expected
};

TEST(ContextParseRemote, TableOfRemotes) {
  const RemoteCase cases[] = {
      {"git@host:team/tool.git", "team", "tool", ""},
      {"git@host:team/tool", "team", "tool", ""},
      {"https://host/team/tool.git", "team", "tool", ""},
      {"https://host/team/tool/", "team", "tool", ""},
      {"http://host/team/tool", "team", "tool", ""},
      {"ssh://git@host:2222/team/tool.git", "team", "tool", ""},
      {"git://host/team/tool.git", "team", "tool", ""},
      {"https://host/team/tool/extra.git", "team", "tool", ""},
      {"https://host/team/tool.git/", "team", "tool.git", ""},
      {"https://host/team/", "team", "", ""},
      {"/srv/git/tool.git", "srv", "git", ""},
      {"file:///srv/git/tool.git", "srv", "git", ""},
      {"team/tool", "team", "tool", ""},
      // The path is percent-decoded; query and fragment are not part of it.
      {"https://host/my%20team/t%2Bol.git", "my team", "t+ol", ""},
      {"https://user:pa%24s@host/team/tool.git?x=1#frag", "team", "tool", ""},
      {"https://[::1]:8080/team/tool", "team", "tool", ""},
      // A host may escape bytes outside ASCII (the lowest, %80, too) and "%25", no other ASCII.
      {"https://b%C3%BCro%E2%80%99s/team/tool", "team", "tool", ""},
      {"https://h%80/team/tool", "team", "tool", ""},
      {"https://h%25/team/tool", "team", "tool", ""},
      {"https://h%7E/team/tool", "", "", "cannot parse remote URL: https://h%7E/team/tool"},
      {"https://h%41/team/tool", "", "", "cannot parse remote URL: https://h%41/team/tool"},
      {"https://h%2/team/tool", "", "", "cannot parse remote URL: https://h%2/team/tool"},
      {"git@host", "", "", "cannot parse SSH remote: git@host"},
      {"https://host/team", "", "", "cannot extract owner/repo from path: team"},
      // Only "git@" marks the scp-like form; another user makes an invalid URL.
      {"user@host:team/tool.git", "", "", "cannot parse remote URL: user@host:team/tool.git"},
      // A word before ":" is a scheme; what follows without "/" is opaque, the path empty.
      {"host:team/tool", "", "", "cannot extract owner/repo from path: "},
      {"https://host:port/team/tool", "", "",
       "cannot parse remote URL: https://host:port/team/tool"},
      {"https://host/team/%zz", "", "", "cannot parse remote URL: https://host/team/%zz"},
      {"https://ho st/team/tool", "", "", "cannot parse remote URL: https://ho st/team/tool"},
      {"https://host/te\x01m/tool", "", "", "cannot parse remote URL: https://host/te\x01m/tool"},
      {"https://host/o\x7f/r", "", "", "cannot parse remote URL: https://host/o\x7f/r"},
      // The last "@" ends the userinfo, which may hold one of its own.
      {"https://user@corp@host/team/tool", "team", "tool", ""},
      {":team/tool", "", "", "cannot parse remote URL: :team/tool"},
      {"", "", "", "cannot extract owner/repo from path: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    auto r = ParseRemoteURL(c.remote);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->owner, c.owner);
      EXPECT_EQ(r->repo, c.repo);
    } else {
      ASSERT_FALSE(r.ok()) << r->owner << "/" << r->repo;
      EXPECT_EQ(r.error().message, c.error);
    }
  }
}

TEST(ContextParseRemote, PathSegmentsStripOnlyOneSlashAndOneSuffix) {
  auto r = ParsePathSegments("//a/b.git.git");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->owner, "");
  EXPECT_EQ(r->repo, "a");
  auto single = ParsePathSegments("/tool.git");
  ASSERT_FALSE(single.ok());
  EXPECT_EQ(single.error().message, "cannot extract owner/repo from path: tool");
}

TEST(ContextURL, KeepsTheGenericParts) {
  auto u = ParseURL("SSH://me@Host:22/a/b?q=1#f%21");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->scheme, "ssh");
  EXPECT_EQ(u->userinfo, "me");
  EXPECT_EQ(u->host, "Host:22");
  EXPECT_EQ(u->path, "/a/b");
  EXPECT_EQ(u->raw_query, "q=1");
  EXPECT_EQ(u->fragment, "f!");
}

TEST(ContextURL, TheLastAtSignEndsTheUserinfo) {
  auto u = ParseURL("https://user@corp@host/o/r");
  ASSERT_TRUE(u.ok());
  EXPECT_EQ(u->userinfo, "user@corp");
  EXPECT_EQ(u->host, "host");
  EXPECT_EQ(u->path, "/o/r");
}

// Runs each test in a fresh temporary directory and returns to the old one afterwards.
class ContextGitRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = std::filesystem::current_path();
    dir_ = testing_support::MakeTempDir("qv-ctx");
    ASSERT_NE(dir_, "");
    std::filesystem::current_path(dir_);
    // Keep git from finding a repository above the temporary directory.
    setenv("GIT_CEILING_DIRECTORIES", std::filesystem::temp_directory_path().c_str(), 1);
  }
  void TearDown() override {
    if (!old_path_.empty()) setenv("PATH", old_path_.c_str(), 1);
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void git(const std::string& args) {
    std::string cmd = "git " + args + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // Puts a shell script named git first on the search path until the test ends.
  void useFakeGit(const std::string& body) {
    std::filesystem::create_directories(dir_ / "bin");
    std::string script = (dir_ / "bin" / "git").string();
    FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("#!/bin/sh\n" + body).c_str(), f);
    std::fclose(f);
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    old_path_ = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    setenv("PATH", ((dir_ / "bin").string() + ":" + old_path_).c_str(), 1);
  }
  std::filesystem::path old_, dir_;
  std::string old_path_;
};

TEST_F(ContextGitRemote, BothFlagsStartNoProcess) {
  useFakeGit("touch started\necho https://host/x/y.git\n");
  auto r = ResolveOwnerRepo("a", "b");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->owner, "a");
  EXPECT_EQ(r->repo, "b");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "started"));
  // The stand-in does run when a flag is missing.
  r = ResolveOwnerRepo("a", "");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->repo, "y");
  EXPECT_TRUE(std::filesystem::exists(dir_ / "started"));
}

// --repo OWNER/REPO without --owner names both; git is not asked then.
TEST_F(ContextGitRemote, RepoFlagWithOwnerPart) {
  useFakeGit("touch started\necho https://host/x/y.git\n");
  struct Case {
    std::string owner_flag, repo_flag;
    std::string owner, repo;
    std::string error;
  };
  const Case cases[] = {
      {"", "team/tool", "team", "tool", ""},
      {"", "team/group/tool", "team", "group/tool", ""},
      // With --owner the repository is taken as written.
      {"other", "team/tool", "other", "team/tool", ""},
      {"", "/tool", "", "", "invalid --repo \"/tool\": use OWNER/REPO"},
      {"", "team/", "", "", "invalid --repo \"team/\": use OWNER/REPO"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.owner_flag + " " + c.repo_flag);
    auto r = ResolveOwnerRepo(c.owner_flag, c.repo_flag);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << r.error().message;
      EXPECT_EQ(r->owner, c.owner);
      EXPECT_EQ(r->repo, c.repo);
    } else {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error().message, c.error);
    }
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "started"));
  // A plain --repo is still completed from the remote.
  auto plain = ResolveOwnerRepo("", "other");
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->owner, "x");
  EXPECT_EQ(plain->repo, "other");
}

TEST_F(ContextGitRemote, OutsideARepositoryOneFlagIsNotEnough) {
  auto r = ResolveOwnerRepo("a", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "cannot detect owner/repo from git remote: not a git repository or no remote "
            "'origin'\nUse --owner and --repo flags to specify explicitly");
}

TEST_F(ContextGitRemote, RepositoryWithoutOrigin) {
  git("init -q");
  git("remote add upstream https://host/other/thing.git");
  auto r = FromGitRemote();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "not a git repository or no remote 'origin'");
}

TEST_F(ContextGitRemote, RemotesOfRealRepositories) {
  struct Case {
    std::string remote, flag_owner, flag_repo, owner, repo;
  };
  const Case cases[] = {
      {"git@host:team/tool.git", "", "", "team", "tool"},
      {"git@host:team/tool.git", "other", "", "other", "tool"},
      {"https://host/owner/project.git", "", "other", "owner", "other"},
      {"ssh://git@host:2222/team/tool.git", "", "", "team", "tool"},
      // git prints what was stored; blanks around it are trimmed before parsing.
      {"  https://host/spaced/tool.git  ", "", "", "spaced", "tool"},
  };
  git("init -q");
  git("remote add origin placeholder");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.remote);
    git("remote set-url origin '" + c.remote + "'");
    auto r = ResolveOwnerRepo(c.flag_owner, c.flag_repo);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->owner, c.owner);
    EXPECT_EQ(r->repo, c.repo);
  }
}

TEST_F(ContextGitRemote, UnparsableRemoteIsWrappedInTheHint) {
  git("init -q");
  git("remote add origin user@host:team/tool.git");
  auto r = ResolveOwnerRepo("", "");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message,
            "cannot detect owner/repo from git remote: cannot parse remote URL: "
            "user@host:team/tool.git\nUse --owner and --repo flags to specify explicitly");
}

// "." and ".." would be removed as dot segments, "?" and "#" would end the request's path, "/"
// and "\" would add parts, and a server that decodes the path first reads %2E, %2F and %5C as
// the same: the request, and the credential on it, would go to another API path.
TEST_F(ContextGitRemote, OwnerAndRepositoryThatWouldLeaveTheirPathAreRefused) {
  const std::string rule =
      ": an owner or a part of a repository cannot be \".\" or \"..\" or hold \"/\", \"\\\", "
      "\"?\", \"#\", \"%2f\", \"%5c\" or control characters";
  const struct {
    std::string owner, repo, error;
  } flags[] = {
      {".", "r", "invalid owner \".\"" + rule},
      {"..", "r", "invalid owner \"..\"" + rule},
      {"o", "..", "invalid repository \"..\"" + rule},
      {"o", "r?x=1", "invalid repository \"r?x=1\"" + rule},
      {"o#f", "r", "invalid owner \"o#f\"" + rule},
      {"o", "r\x1b[2J", "invalid repository \"r\\x1b[2J\"" + rule},
      {"o\n", "r", "invalid owner \"o\\n\"" + rule},
      // A "/" in a name brings its own dot segments.
      {"o", "a/../../x", "invalid repository \"a/../../x\"" + rule},
      {"o", "g/.", "invalid repository \"g/.\"" + rule},
      // An owner is one part; a repository is one or more, each judged alike.
      {"o/..", "r", "invalid owner \"o/..\"" + rule},
      {"a/b", "r", "invalid owner \"a/b\"" + rule},
      {"a\\b", "r", "invalid owner \"a\\\\b\"" + rule},
      {"o", "g\\..", "invalid repository \"g\\\\..\"" + rule},
      // Escaped dots and separators, in either case.
      {"%2e%2e", "r", "invalid owner \"%2e%2e\"" + rule},
      {"o", ".%2E", "invalid repository \".%2E\"" + rule},
      {"..%2f..", "r", "invalid owner \"..%2f..\"" + rule},
      {"a%2Fb", "r", "invalid owner \"a%2Fb\"" + rule},
      {"o", "g/a%5cb", "invalid repository \"g/a%5cb\"" + rule},
      {"o", "team/%2e%2e/x", "invalid repository \"team/%2e%2e/x\"" + rule},
  };
  for (const auto& c : flags) {
    auto r = ResolveOwnerRepo(c.owner, c.repo);
    ASSERT_FALSE(r.ok()) << c.owner << "/" << c.repo;
    EXPECT_EQ(r.error().message, c.error);
  }
  // Dots inside a name, names that only start or end with dots, other escapes and nested
  // repositories are names.
  for (const std::string name : {"...", ".x", "x.", "a..b", "v1.0", "%2e%2e%2e", "a%2eb", "%41"}) {
    auto r = ResolveOwnerRepo(name, name);
    EXPECT_TRUE(r.ok()) << name;
  }
  for (const std::string repo : {"group/tool", "g/.x/..y", "team/group/tool"}) {
    auto r = ResolveOwnerRepo("o", repo);
    ASSERT_TRUE(r.ok()) << repo;
    EXPECT_EQ(r->repo, repo);
  }

  const struct {
    std::string remote, error;
  } remotes[] = {
      {"https://host/../../admin.git", "invalid owner \"..\" (from git remote 'origin')" + rule},
      {"https://host/team/..", "invalid repository \"..\" (from git remote 'origin')" + rule},
      {"https://host/team/%2e%2e/x", "invalid repository \"..\" (from git remote 'origin')" + rule},
      {"git@host:team/./x.git", "invalid repository \".\" (from git remote 'origin')" + rule},
      {"https://host/te%3Fam/tool.git",
       "invalid owner \"te?am\" (from git remote 'origin')" + rule},
  };
  git("init -q");
  git("remote add origin placeholder");
  for (const auto& c : remotes) {
    SCOPED_TRACE(c.remote);
    git("remote set-url origin '" + c.remote + "'");
    auto r = ResolveOwnerRepo("", "");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, c.error);
  }
  // A flag given for the part the remote got wrong is fine.
  git("remote set-url origin 'https://host/team/..'");
  auto r = ResolveOwnerRepo("", "tool");
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->owner, "team");
  // The part taken from the remote is the one named as coming from it.
  git("remote set-url origin 'https://host/../tool.git'");
  auto other = ResolveOwnerRepo("", "other");
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().message, "invalid owner \"..\" (from git remote 'origin')" + rule);
}

// A stand-in `git` first on the search path shows what the child gets.
TEST_F(ContextGitRemote, ChildGetsNoInputNoCredentialAndSeparateStreams) {
  useFakeGit(
      "echo \"args:$*\"\necho \"token:${QUORVIK_TOKEN-unset}\"\n"
      "echo \"input:$(cat)\"\necho oops >&2\nexit 3\n");
  setenv("QUORVIK_TOKEN", "secret-token", 1);
  auto run = RunGitCaptured({"remote", "get-url", "origin; true"});
  unsetenv("QUORVIK_TOKEN");
  ASSERT_TRUE(run.ok()) << run.error().message;
  EXPECT_EQ(run->exit_status, 3);
  EXPECT_EQ(run->out, "args:remote get-url origin; true\ntoken:unset\ninput:\n");
  EXPECT_EQ(run->err, "oops\n");
}

}  // namespace
}  // namespace qv::context
