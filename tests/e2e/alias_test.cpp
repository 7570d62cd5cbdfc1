// Aliases through the real program: aliases.yaml beside config.yaml, the expansion of a command
// line's first word with $1..., the help's heading, and a broken file that stops no command.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

// Each test gets a fresh forge and a fresh home for the program. The forge answers requests with
// the same small object, so a test tells what an alias expanded to from the recorded paths and not
// from the answer.
class Aliases : public ::testing::Test {
 protected:
  void SetUp() override {
    forge_.SetDefault(forge::Json(R"({"login":"me"})"));
    env_.SetBaseURL(forge_.BaseURL());
  }
  std::string file() const { return env_.config_dir() + "/aliases.yaml"; }
  // Goes through the real `alias set`, so the file under test is the one the program writes. The
  // ASSERT leaves only this helper; the test itself goes on.
  void set(const std::string& name, const std::string& expansion) {
    auto res = env_.Run({"alias", "set", name, expansion});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.out, "\u2713 Alias " + name + " = " + expansion + "\n");
  }
  // Paths in the order the forge received them, without their queries.
  std::vector<std::string> paths() const {
    std::vector<std::string> out;
    for (const forge::Request& r : forge_.Requests()) out.push_back(r.path);
    return out;
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

// The steps build on each other: the three aliases set first are run, listed, completed and
// deleted in turn, and paths() covers everything requested up to that point.
TEST_F(Aliases, SetExpandListAndDelete) {
  set("me", "api GET /users/me");
  set("issues", "api GET /v1/$1/$2/issues");
  set("pg", "config set pager \"less -R $1\"");
  // The aliases were set as me, issues, pg; the file holds them sorted by name, with the quotes
  // inside an expansion escaped.
  EXPECT_EQ(e2e::ReadFile(file()),
            "issues: \"api GET /v1/$1/$2/issues\"\nme: \"api GET /users/me\"\n"
            "pg: \"config set pager \\\"less -R $1\\\"\"\n");
  if (!e2e::TargetIsWindows()) {  // there, an owner-only access list instead of mode bits
    struct stat st {};
    ASSERT_EQ(stat(file().c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }

  // The arguments fill $1 and $2; those no $N takes follow the expansion.
  auto res = env_.Run({"issues", "team", "tool", "--format", "yaml"});
  EXPECT_EQ(res.exit_code, 0) << res.err;
  // The line became "api GET /v1/team/tool/issues --format yaml": YAML output shows that the two
  // extra words reached the command as a flag.
  EXPECT_EQ(res.out, "ok: true\ndata:\n    login: me\nerror: null\nmeta: null\n");
  ASSERT_EQ(env_.Run({"me"}).exit_code, 0);
  EXPECT_EQ(paths(),
            (std::vector<std::string>{"/api/v1/team/tool/issues.json", "/api/users/me.json"}));
  // A quoted part of the expansion stays one word, the argument inside it included.
  ASSERT_EQ(env_.Run({"pg", "-S"}).exit_code, 0);
  // "less -R $1" with "-S" has to reach `config set` as one value; split at its blanks it would be
  // too many arguments.
  EXPECT_EQ(env_.Run({"config", "get", "pager"}).out, "pager: less -R -S\n");

  // The highest placeholder sets how many arguments are needed, so one argument for $1 and $2 is
  // refused before anything is sent.
  res = env_.Run({"issues", "team"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "alias \"issues\" takes 2 arg(s), received 1\n");

  // Shared by `alias list` and the help, which must print the same lines.
  const std::string lines =
      "  issues      api GET /v1/$1/$2/issues\n"
      "  me          api GET /users/me\n"
      "  pg          config set pager \"less -R $1\"\n";
  EXPECT_EQ(env_.Run({"alias", "list"}).out, lines);
  for (const auto& args : std::vector<std::vector<std::string>>{{}, {"help"}, {"--help"}}) {
    std::string help = env_.Run(args).out;
    size_t heading = help.find("\n\nAliases:\n" + lines + "\nFlags:\n");
    EXPECT_NE(heading, std::string::npos) << help;
    // If the command list were missing, find would give npos and this comparison would fail too.
    EXPECT_GT(heading, help.find("Available Commands:"));
  }
  // Of issues, me and pg, only the first begins with "i".
  EXPECT_EQ(env_.Run({"__complete", "alias", "delete", "i"}).out, "issues\n");

  EXPECT_EQ(env_.Run({"alias", "delete", "me"}).out, "\u2713 Alias me deleted\n");
  // Deleting a name that is already gone is an error, not a silent success.
  res = env_.Run({"alias", "delete", "me"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "no alias \"me\"\n");
  res = env_.Run({"me"});
  EXPECT_EQ(res.exit_code, 1);
  // rfind with position 0 tests for a prefix, so text after the first words may vary.
  EXPECT_EQ(res.err.rfind("unknown command \"me\" for \"quorvik-cli\"", 0), 0u) << res.err;
}

// An alias never hides a command: refused when set, and ignored when a hand-written file has one.
TEST_F(Aliases, NeverHideACommandAndMustStartWithOne) {
  // The rows cover a name that is a command, a malformed name, an expansion whose first word is no
  // command, and an open quote. "$1 +list" is judged as written, so a placeholder cannot stand for
  // the command.
  const struct {
    std::string name, expansion, err;
  } refused[] = {
      {"issue", "version", "alias \"issue\" would hide the command quorvik-cli issue\n"},
      {"help", "version", "alias \"help\" would hide the command quorvik-cli help\n"},
      {"_x", "version",
       "invalid alias name \"_x\": use letters, digits, \"-\" and \"_\", starting with a letter or "
       "a digit\n"},
      {"a b", "version",
       "invalid alias name \"a b\": use letters, digits, \"-\" and \"_\", starting with a letter "
       "or a digit\n"},
      {"x", "nosuch +list",
       "invalid alias \"x\": the expansion \"nosuch +list\" does not start with a command of "
       "quorvik-cli (as in 'issue +list')\n"},
      {"x", "$1 +list",
       "invalid alias \"x\": the expansion \"$1 +list\" does not start with a command of "
       "quorvik-cli (as in 'issue +list')\n"},
      {"x", "",
       "invalid alias \"x\": the expansion \"\" does not start with a command of "
       "quorvik-cli (as in 'issue +list')\n"},
      {"x", "issue +list --label 'bug", "invalid alias \"x\": unterminated ' in the expansion\n"},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.name + " " + r.expansion);
    auto res = env_.Run({"alias", "set", r.name, r.expansion});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, r.err);
  }
  // A refused set must not even create the file.
  EXPECT_FALSE(e2e::FileExists(file()));

  // Writing the file directly gets past the checks of `alias set`. "version" must still run the
  // built-in command, and "v" must reach that command too instead of being expanded a second time
  // into the api call.
  e2e::WriteFile(file(), "version: api GET /users/me\nv: version\n");
  auto res = env_.Run({"version"});
  EXPECT_EQ(res.exit_code, 0);
  EXPECT_EQ(res.out.rfind("quorvik-cli ", 0), 0u) << res.out;
  EXPECT_EQ(env_.Run({"v"}).out, res.out);
  EXPECT_TRUE(forge_.Requests().empty());
}

// A name takes "-" and "_" after its first character; a hand-written file holds names by the
// same rule, and one that breaks it makes the file unreadable, named with its line.
TEST_F(Aliases, NamesTakeDashesAndUnderscoresAndTheFileKeepsToTheSameRule) {
  set("my-me_2", "api GET /users/me");
  ASSERT_EQ(env_.Run({"my-me_2"}).exit_code, 0);
  EXPECT_EQ(paths(), (std::vector<std::string>{"/api/users/me.json"}));

  for (const std::string name : {"a b", "_lead", "-lead"}) {
    SCOPED_TRACE(name);
    e2e::WriteFile(file(), "my-me_2: version\n'" + name + "': version\n");
    auto res = env_.Run({"alias", "list"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err,
              e2e::AsPrinted(file()) + ": yaml: line 2: invalid alias name \"" + name + "\"\n");
  }
}

// A broken aliases.yaml is named where aliases are needed, and every command runs as before.
TEST_F(Aliases, ABrokenFileIsNamedAndStopsNoCommand) {
  const std::string broken = "mine: [issue\n";
  e2e::WriteFile(file(), broken);
  const std::string cause =
      e2e::AsPrinted(file()) + ": yaml: line 2: end of sequence flow not found";
  auto res = env_.Run({"version"});
  EXPECT_EQ(res.exit_code, 0);
  // A command that needs no alias does not even warn.
  EXPECT_EQ(res.err, "");
  EXPECT_EQ(env_.Run({"config", "get", "base_url"}).out, "base_url: " + forge_.BaseURL() + "\n");
  // The help still succeeds and shows the cause where the aliases would be listed.
  EXPECT_NE(env_.Run({"help"}).out.find("\n\nAliases:\n  (not read: " + cause + ")\n\nFlags:"),
            std::string::npos);
  // `set` has to fail as well: writing a new file from an unreadable one would lose what the user
  // had in it.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"alias", "list"}, {"alias", "set", "x", "version"}, {"alias", "delete", "mine"}}) {
    SCOPED_TRACE(args[1]);
    res = env_.Run(args);
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, cause + "\n");
  }
  res = env_.Run({"mine"});
  EXPECT_EQ(res.exit_code, 1);
  // An unknown word might have been an alias, so the warning comes first and the usual error
  // follows.
  EXPECT_EQ(res.err.rfind("warning: aliases not read: " + cause +
                              "\nunknown command \"mine\" for \"quorvik-cli\"",
                          0),
            0u)
      << res.err;
  // Neither the failed set nor the failed delete touched the file.
  EXPECT_EQ(e2e::ReadFile(file()), broken);
}

// Each set reads the file, adds a name and writes it back. Two processes that read the same old
// content would drop one another's alias, so the sets have to take turns. Several rounds give such
// an overlap more chances to show.
TEST_F(Aliases, SetsStartedTogetherKeepEveryAlias) {
  for (int round = 0; round < 5; round++) {
    // A new home for each round, so that names left by an earlier one cannot hide a lost alias.
    e2e::CliEnv env;
    std::vector<std::unique_ptr<e2e::Child>> children;
    // All six are started before the first wait; waiting inside the loop would run them one after
    // another and test nothing.
    for (int i = 0; i < 6; i++) {
      children.push_back(std::make_unique<e2e::Child>(
          e2e::Launch(e2e::CliPath(), {"alias", "set", "a" + std::to_string(i), "version"}),
          env.env, env.home()));
    }
    for (auto& child : children) EXPECT_EQ(child->Wait(30), 0);
    EXPECT_EQ(e2e::ReadFile(env.config_dir() + "/aliases.yaml"),
              "a0: version\na1: version\na2: version\na3: version\na4: version\na5: version\n")
        << "round " << round;
  }
}

}  // namespace
