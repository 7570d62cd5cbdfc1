// One scripted session of every command against the demonstration forge: creations, updates and
// deletions must change its state the way a later read shows.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "e2e/harness.h"
#include "forge/demo.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// Each TEST_F gets its own forge, demo data and command environment, because googletest builds a
// new fixture object per test. A command runs through env_, its request reaches forge_, and the
// handler passes it to demo_, whose changed state the next command reads back. Several tests can
// therefore close issues 2 and 3 without disturbing each other, while the steps inside one test
// depend on their order.
class DemoSession : public ::testing::Test {
 protected:
  DemoSession() {
    forge::DemoOptions opt;
    // The server's origin can be read here because members are constructed before the constructor
    // body runs.
    opt.origin = forge_.Origin();
    opt.token = "demo-session-token-1";
    opt.password = "demo-session-pw";
    demo_ = std::make_unique<forge::Demo>(opt);
    // Installed only after demo_ is filled, since the handler dereferences it on each request.
    // Capturing this is valid because a googletest fixture cannot be copied.
    forge_.SetHandler([this](const forge::Request& r) { return demo_->Handle(r); });
    env_.SetBaseURL(forge_.BaseURL());
    // The command line sends the same token the demo was given; AccountsAndSearch erases this
    // entry to provoke a refusal.
    env_.env["QUORVIK_TOKEN"] = opt.token;
  }

  // Runs a command on mirvo/quorvik-cli and returns the envelope's data; fails the test unless
  // it succeeds.
  json ok(std::vector<std::string> args) {
    // The vector is taken by value, so the caller's words stay as they were. After this insertion
    // it has at least four elements, which keeps args[1] in the message below within range.
    args.insert(args.end(), {"--owner", "mirvo", "--repo", "quorvik-cli"});
    auto res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 0) << args[0] << " " << args[1] << ": " << res.err;
    // With exceptions turned off, unparsable output gives a discarded value. That has to be tested
    // before value(), which throws on anything but an object.
    json env = json::parse(res.out, nullptr, false);
    if (env.is_discarded() || !env.value("ok", false)) {
      ADD_FAILURE() << "not a success envelope: " << res.out;
      // ADD_FAILURE does not stop the test, so the caller gets null. Indexing null by key gives
      // null again, which fails the caller's comparison, and get<long>() on it throws, which
      // googletest reports as a failure too.
      return json();
    }
    return env.contains("data") ? env["data"] : json();
  }

  // The counterpart of ok() for refusals: the exit status must be exactly 1, and the returned
  // standard error lets the caller check the reason.
  std::string fails(std::vector<std::string> args) {
    args.insert(args.end(), {"--owner", "mirvo", "--repo", "quorvik-cli"});
    auto res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 1) << res.out;
    return res.err;
  }

  // The key is looked up with contains() first because operator[] on a const object must not be
  // given a missing key. A null or empty list has no items and gives false.
  static bool anyWith(const json& list, const char* key, const json& value) {
    for (const auto& item : list)
      if (item.contains(key) && item[key] == value) return true;
    return false;
  }

  forge::Forge forge_;
  std::unique_ptr<forge::Demo> demo_;
  e2e::CliEnv env_;
};

TEST_F(DemoSession, IssuesRoundTrip) {
  json created = ok(
      {"issue", "+create", "-t", "Demo session issue", "-b", "from the test", "--label", "3001"});
  // Fatal, because the next line would throw on a missing number.
  ASSERT_TRUE(created.contains("project_issues_index")) << created;
  // Issue commands take this index as -n. It differs from the id field: ScriptingFlagsWork reads
  // ids from 1001 up, while the batches there and here use numbers such as 2.
  std::string n = std::to_string(created["project_issues_index"].get<long>());
  EXPECT_EQ(ok({"issue", "+view", "-n", n})["issue_tags"][0]["id"], 3001);

  ok({"issue", "+update", "-n", n, "-t", "Renamed", "-s", "closed"});
  json viewed = ok({"issue", "+view", "-n", n});
  EXPECT_EQ(viewed["subject"], "Renamed");
  // The update named only a subject and a state, so the description from the creation has to
  // survive it.
  EXPECT_EQ(viewed["description"], "from the test");
  EXPECT_EQ(viewed["status_id"], 5);

  ok({"issue", "+assign", "-n", n, "-u", "lina"});
  // One call both adds 3002 and removes 3001, so the later view must show exactly one tag, 3002.
  ok({"issue", "+label", "-n", n, "-a", "3002", "-r", "3001"});
  ok({"issue", "+comment", "-n", n, "-b", "looks good"});
  viewed = ok({"issue", "+view", "-n", n});
  EXPECT_EQ(viewed["assigned_to"]["login"], "lina");
  EXPECT_EQ(viewed["issue_tags"].size(), 1u);
  EXPECT_EQ(viewed["issue_tags"][0]["id"], 3002);
  // The comment is the first journal entry even though an update, an assignment and a label change
  // ran before it.
  EXPECT_EQ(viewed["journals"][0]["notes"], "looks good");

  // The limit of 100 exceeds the 12 seeded issues plus the new one, so a missing "Renamed" means
  // the state filter dropped it and not that it fell on a later page.
  json open = ok({"issue", "+list", "-s", "open", "-l", "100"});
  EXPECT_FALSE(anyWith(open["issues"], "subject", "Renamed"));
  ok({"issue", "+batch-close", "-n", "2,3"});
  ok({"issue", "+batch-milestone", "-n", "2", "-m", "103"});
  ok({"issue", "+batch-assign", "-n", "2,3", "-u", "yun"});
  ok({"issue", "+batch-label", "-n", "3", "-a", "3004"});
  // Issue 2 has also had its milestone and assignee changed since it was closed; neither may
  // reopen it.
  EXPECT_EQ(ok({"issue", "+view", "-n", "2"})["status_id"], 5);
  EXPECT_EQ(ok({"issue", "+view", "-n", "2"})["fixed_version"]["id"], 103);
  EXPECT_EQ(ok({"issue", "+view", "-n", "3"})["assigned_to"]["login"], "yun");
  ok({"issue", "+close", "-n", "4"});
  EXPECT_EQ(ok({"issue", "+view", "-n", "4"})["status_name"], "closed");
  // A failing issue in a batch is reported after the summary.
  EXPECT_NE(fails({"issue", "+batch-close", "-n", "5,999"}).find("1 of 2"), std::string::npos);
}

TEST_F(DemoSession, ProjectObjectsRoundTrip) {
  json ms = ok({"milestone", "+create", "-n", "v9", "-d", "later", "--due", "2027-01-01"});
  std::string msId = std::to_string(ms["id"].get<long>());
  ok({"milestone", "+update", "-i", msId, "-d", "sooner"});
  EXPECT_EQ(ok({"milestone", "+view", "-i", msId})["description"], "sooner");
  ok({"milestone", "+close", "-i", msId});
  // Finding "v9" here proves two things: the close took effect, and the description update before
  // it left the name alone.
  EXPECT_TRUE(anyWith(ok({"milestone", "+list", "-s", "closed"})["milestones"], "name", "v9"));
  ok({"milestone", "+delete", "-i", msId});
  // Listing every state matters: with a narrower filter the milestone could be absent without
  // having been deleted.
  EXPECT_FALSE(anyWith(ok({"milestone", "+list", "-s", "all"})["milestones"], "name", "v9"));

  json label = ok({"label", "+create", "-n", "test-label", "-c", "#ff6600"});
  std::string labelId = std::to_string(label["id"].get<long>());
  ok({"label", "+update", "-i", labelId, "-d", "updated"});
  EXPECT_TRUE(anyWith(ok({"label", "+list"})["issue_tags"], "description", "updated"));
  ok({"label", "+delete", "-i", labelId});
  EXPECT_FALSE(anyWith(ok({"label", "+list"})["issue_tags"], "name", "test-label"));

  json hook = ok({"webhook", "+create", "-u", "http://127.0.0.1:9/h", "-s", "hook-secret-xyz"});
  std::string hookId = std::to_string(hook["id"].get<long>());
  // The hook was created with a secret, and the reply must not echo it.
  EXPECT_FALSE(hook.contains("secret"));
  ok({"webhook", "+update", "-i", hookId, "--active", "false"});
  // The flag was given as the text "false", but the value read back must be a JSON boolean; a JSON
  // string would not compare equal.
  EXPECT_EQ(ok({"webhook", "+view", "-i", hookId})["active"], false);
  // The hook is inactive by now, and a test delivery is still expected to succeed.
  ok({"webhook", "+test", "-i", hookId});
  ok({"webhook", "+delete", "-i", hookId});
  EXPECT_FALSE(anyWith(ok({"webhook", "+list"})["webhooks"], "url", "http://127.0.0.1:9/h"));
}

TEST_F(DemoSession, CodeObjectsRoundTrip) {
  ok({"branch", "+create", "-n", "topic", "-f", "develop"});
  EXPECT_TRUE(anyWith(ok({"branch", "+list"})["branches"], "name", "topic"));
  ok({"branch", "+protect", "-n", "topic"});
  // The refusal has to come from the protection, so the message is checked too. The branch stays
  // protected until the next command, without which the deletion after it would fail as well.
  EXPECT_NE(fails({"branch", "+delete", "-n", "topic"}).find("protected"), std::string::npos);
  ok({"branch", "+unprotect", "-n", "topic"});
  ok({"branch", "+delete", "-n", "topic"});
  EXPECT_FALSE(anyWith(ok({"branch", "+list"})["branches"], "name", "topic"));

  json commits = ok({"commit", "+list", "-l", "5"})["commits"];
  // Fatal, because commits[0] supplies the hash for the view and diff below.
  ASSERT_EQ(commits.size(), 5u);
  std::string sha = commits[0]["sha"];
  EXPECT_EQ(ok({"commit", "+view", "-s", sha})["sha"], sha);
  EXPECT_NE(ok({"commit", "+diff", "-s", sha})["diff"].get<std::string>().find("diff --git"),
            std::string::npos);
  ok({"commit", "+blame", "-p", "README.md"});

  json builds = ok({"ci", "+builds"})["builds"];
  ASSERT_FALSE(builds.empty());
  std::string build = std::to_string(builds[0]["number"].get<long>());
  EXPECT_NE(ok({"ci", "+logs", "-b", build})["output"].get<std::string>().find("make"),
            std::string::npos);
  // Stop and restart act on the same build number, so the status goes from "killed" to "pending"
  // and the order of these two lines matters.
  EXPECT_EQ(ok({"ci", "+stop", "-b", build})["status"], "killed");
  EXPECT_EQ(ok({"ci", "+restart", "-b", build})["status"], "pending");

  json pr = ok({"pr", "+create", "-t", "Demo PR", "--head", "develop", "--base", "master"});
  std::string prId = std::to_string(pr["id"].get<long>());
  ok({"pr", "+comment", "-i", prId, "-b", "first!"});
  ok({"pr", "+review", "-i", prId, "-b", "fine", "-a", "approve"});
  ok({"pr", "+files", "-i", prId});
  ok({"pr", "+merge", "-i", prId});
  // A merged pull request has its own state, distinct from "closed".
  EXPECT_EQ(ok({"pr", "+view", "-i", prId})["state"], "merged");
  ok({"pr", "+close", "-i", "1"});
  // Number 1 heads the closed list, so the request merged just above does not come before it.
  EXPECT_EQ(ok({"pr", "+list", "-s", "closed"})["pull_requests"][0]["id"], 1);

  json rel = ok({"release", "+create", "-t", "v9.9.9", "-n", "Nine"});
  std::string relId = std::to_string(rel["id"].get<long>());
  EXPECT_EQ(ok({"release", "+view", "-i", relId})["tag_name"], "v9.9.9");
  ok({"release", "+delete", "-i", relId});
  EXPECT_FALSE(anyWith(ok({"release", "+list"})["releases"], "tag_name", "v9.9.9"));
  e2e::TempDir out;
  // Nothing in the test creates nested/dir, so the command has to make both levels itself. The
  // size it reports is then compared with the bytes found on disk.
  json got = ok(
      {"release", "+download", "-i", "401", "-a", "checksums.txt", "-d", out.Join("nested/dir")});
  EXPECT_EQ(got["size"].get<long>(),
            static_cast<long>(e2e::ReadFile(out.Join("nested/dir/checksums.txt")).size()));
}

TEST_F(DemoSession, AccountsAndSearch) {
  EXPECT_EQ(ok({"user", "+me"})["login"], "mirvo");
  EXPECT_EQ(ok({"user", "+info", "-l", "lina"})["name"], "Lina Park");
  ok({"repo", "+create", "-n", "scratch", "-d", "tmp", "--private", "true"});
  // Run directly and not through ok(), which would append --repo quorvik-cli and so address
  // another repository.
  auto info = env_.Run({"repo", "+info", "--owner", "mirvo", "--repo", "scratch"});
  EXPECT_EQ(json::parse(info.out)["data"]["private"], true) << info.err;
  EXPECT_TRUE(
      anyWith(ok({"repo", "+list", "-c", "all", "-l", "50"})["projects"], "name", "scratch"));
  auto settings = env_.Run({"repo", "+settings", "--owner", "mirvo", "--repo", "scratch",
                            "--visibility", "public", "-d", "changed"});
  EXPECT_EQ(settings.exit_code, 0) << settings.err;
  EXPECT_EQ(json::parse(settings.out)["data"]["description"], "changed");
  auto fork = env_.Run({"repo", "+fork", "--owner", "mirvo-lab", "--repo", "forge-ui"});
  EXPECT_EQ(fork.exit_code, 0) << fork.err;
  auto del = env_.Run({"repo", "+delete", "--owner", "mirvo", "--repo", "scratch"});
  EXPECT_EQ(del.exit_code, 0) << del.err;
  EXPECT_FALSE(
      anyWith(ok({"repo", "+list", "-c", "all", "-l", "50"})["projects"], "name", "scratch"));

  EXPECT_FALSE(ok({"org", "+list"})["organizations"].empty());
  ok({"org", "+create", "-n", "demo-org", "-d", "made by the test"});
  EXPECT_EQ(ok({"org", "+info", "-i", "demo-org"})["description"], "made by the test");
  // The same -i flag takes an organization's name, as in the line above, or its numeric id, as
  // here.
  EXPECT_EQ(ok({"org", "+members", "-i", "5001"})["members"].size(), 4u);
  EXPECT_TRUE(anyWith(ok({"search", "+users", "-k", "li"})["users"], "login", "lina"));
  EXPECT_TRUE(anyWith(ok({"search", "+repos", "-k", "cli"})["projects"], "name", "quorvik-cli"));
  EXPECT_FALSE(ok({"search", "+issues", "-k", "Login", "-s", "all"})["issues"].empty());

  // Without a credential the forge refuses.
  env_.env.erase("QUORVIK_TOKEN");
  // This comes last because the credential stays erased for the rest of the test, and later
  // commands would run without it.
  EXPECT_NE(fails({"user", "+me"}).find("[401]"), std::string::npos);
}

// The batches of the issue and repository cards without their dry run change what a later read
// shows.
TEST_F(DemoSession, BatchesChangeTheForge) {
  ok({"issue", "+batch-close", "-n", "2,3"});
  // Only 3 is reopened, so the two views below must differ: 2 stays closed until the single reopen
  // further down.
  ok({"issue", "+batch-reopen", "-n", "3"});
  EXPECT_EQ(ok({"issue", "+view", "-n", "2"})["status_name"], "closed");
  EXPECT_EQ(ok({"issue", "+view", "-n", "3"})["status_name"], "open");
  ok({"issue", "+reopen", "-n", "2"});
  EXPECT_EQ(ok({"issue", "+view", "-n", "2"})["status_id"], 1);
  ok({"issue", "+batch-comment", "-n", "2,3", "-b", "thanks"});
  EXPECT_EQ(ok({"issue", "+view", "-n", "3"})["journals"][0]["notes"], "thanks");

  // Reads a fresh list on each call, so `after` is a snapshot that has to be taken again after a
  // change. Full names are collected because a fork shares its bare name with its source:
  // octo-team/alpha becomes mirvo/alpha.
  auto names = [&]() {
    std::set<std::string> all;
    json listed = ok({"repo", "+list", "-c", "all", "-l", "100"});
    for (const auto& r : listed["projects"]) {
      all.insert(r["full_name"].get<std::string>());
    }
    return all;
  };
  ok({"repo", "+batch-create", "--repos", "repo1,repo2", "--private", "true"});
  ok({"repo", "+batch-fork", "--repos", "octo-team/alpha,octo-team/beta"});
  std::set<std::string> after = names();
  for (const char* made : {"mirvo/repo1", "mirvo/repo2", "mirvo/alpha", "mirvo/beta"}) {
    EXPECT_TRUE(after.count(made)) << made;
  }
  // Bare names belong to --owner.
  ok({"repo", "+batch-delete", "--repos", "repo1,mirvo/repo2,alpha"});
  after = names();
  for (const char* gone : {"mirvo/repo1", "mirvo/repo2", "mirvo/alpha"}) {
    EXPECT_FALSE(after.count(gone)) << gone;
  }
  EXPECT_TRUE(after.count("mirvo/beta"));
  // Deleting again fails for each and says so after the summary.
  EXPECT_EQ(fails({"repo", "+batch-delete", "--repos", "repo1,repo2"}),
            "2 of 2 repositories failed to delete\n");
}

// The scripting flags on the demonstration forge's own data: --repo OWNER/REPO, --jq on a list
// and on a batch summary, api --paginate with and without --jobs, and --input - from a pipe.
TEST_F(DemoSession, ScriptingFlagsWork) {
  // Returns standard output as it is, since text filtered by --jq is not an envelope ok() could
  // parse. It also adds no repository flags, leaving each call to name the repository in its own
  // way.
  auto run = [&](const std::vector<std::string>& args, const std::string& input = "") {
    auto res = env_.Run(args, input);
    EXPECT_EQ(res.exit_code, 0) << args[0] << " " << args[1] << ": " << res.err;
    return res.out;
  };
  const std::string all = "[1001,1002,1003,1004,1005,1006,1007,1008,1009,1010,1011,1012]\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    // With limit=3 the 12 issues take four pages, 1001-1003 up to 1010-1012. The filter must see
    // them merged: one array in page order and one total, whether one job or four fetch them.
    // Filtering page by page would print four arrays.
    EXPECT_EQ(run({"api", "GET", "/v1/mirvo/quorvik-cli/issues", "--query", "limit=3", "--paginate",
                   "--jobs", jobs, "--jq", "[.data.issues[].id], .meta.total_count"}),
              all + "12\n");
  }
  // The raw strings need the jq delimiter because the filter contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(run({"issue", "+list", "--repo", "mirvo/quorvik-cli", "-l", "2", "--jq",
                 R"jq(.data.issues[] | "\(.id) \(.subject)")jq"}),
            "1002 Add --dry-run to batch commands\n1003 Document the CSV input format\n");

  auto batch =
      env_.Run({"issue", "+batch-close", "-n", "2,999", "--repo", "mirvo/quorvik-cli", "--jq",
                R"jq(.data.failed, (.data.results[] | "\(.number) \(.status)"))jq"});
  // The filter still runs when part of the batch fails: standard output has the failure count and
  // one line per number, while the failure notice goes to standard error unfiltered.
  EXPECT_EQ(batch.out, "1\n2 closed\n999 failed\n");
  EXPECT_EQ(batch.err, "1 of 2 issue(s) failed to close\n");
  EXPECT_EQ(batch.exit_code, 1);

  EXPECT_EQ(
      run({"api", "POST", "/v1/mirvo/quorvik-cli/issues", "--input", "-", "--jq", ".data.subject"},
          "{\"subject\":\"From a pipe\"}\n"),
      "From a pipe\n");
  EXPECT_EQ(run({"issue", "+list", "--repo", "mirvo/quorvik-cli", "-l", "100", "--jq",
                 R"jq(any(.data.issues[]; .subject == "From a pipe"))jq"}),
            "true\n");
}

// Every dashboard card whose command the program provides, run with the card's prefilled values
// in page order, succeeds against the demonstration forge.
TEST_F(DemoSession, DashboardExamplesWork) {
  const std::string sha = "4b2e9f7a1c3d5e8f0a6b9c2d4e7f1a3b5c8d0e2f";
  // All rows run against one forge, so order counts: milestone 101, webhook 2001 and label 3001
  // are each deleted only after the last row that uses them. The repository batches at the end are
  // dry runs.
  const std::vector<std::vector<std::string>> runs = {
      {"milestone", "+list"},
      {"milestone", "+view", "--id", "101"},
      {"milestone", "+create", "--name", "v1.2.0", "--description", "next", "--due", "2026-07-01"},
      {"milestone", "+update", "--id", "101", "--description", "moved"},
      {"milestone", "+close", "--id", "101"},
      {"milestone", "+delete", "--id", "101"},
      {"webhook", "+list"},
      {"webhook", "+view", "--id", "2001"},
      {"webhook", "+create", "--url", "https://echo.example.com/post"},
      {"webhook", "+update", "--id", "2001", "--url", "https://echo.example.com/post"},
      {"webhook", "+test", "--id", "2001"},
      {"webhook", "+delete", "--id", "2001"},
      {"label", "+list"},
      {"label", "+create", "--name", "test-label", "--color", "#ff6600", "--description", "test"},
      {"label", "+update", "--id", "3001", "--description", "updated"},
      {"label", "+delete", "--id", "3001"},
      {"commit", "+list", "--limit", "5"},
      {"commit", "+view", "--sha", sha},
      {"commit", "+diff", "--sha", sha},
      {"commit", "+blame", "--path", "README.md"},
      {"org", "+info", "--id", "mirvo-lab"},
      {"org", "+members", "--id", "5001"},
      {"issue", "+list", "--state", "open", "--limit", "10"},
      {"issue", "+close", "--number", "1"},
      {"issue", "+reopen", "--number", "1"},
      {"issue", "+batch-close", "--numbers", "1,2,3"},
      {"issue", "+batch-reopen", "--numbers", "1,2,3"},
      {"issue", "+batch-comment", "--numbers", "1,2,3", "--body", "感谢反馈，我们已经处理"},
      {"repo", "+batch-create", "--repos", "repo1,repo2", "--description", "批量创建的演示仓库",
       "--private=false", "--dry-run"},
      {"repo", "+batch-fork", "--repos", "octo-team/alpha,octo-team/beta", "--dry-run"},
      {"repo", "+batch-delete", "--repos", "mirvo/repo1,mirvo/repo2", "--dry-run"},
  };
  for (const auto& args : runs) {
    // Names the failing row, since the envelope message in ok() shows only the output and not the
    // command.
    SCOPED_TRACE(args[0] + " " + args[1]);
    ok(args);
  }
}

}  // namespace
