// Mounting shortcut records as commands: the flag map, the runtime context and the parser's rules.
#include "shortcuts/common/shortcut.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "commands/root.h"
#include "test_helpers.h"

namespace qv {
namespace {

// What one run of the probe shortcut saw.
struct Seen {
  // Stays false when the parser refuses the words, so a test can tell a refused command line from
  // an action that ran and failed.
  bool ran = false;
  std::map<std::string, std::string> args;
  // `repo_path` is taken before ResolveOwnerRepo and `resolved_repo_path` after it; the second
  // stays empty unless the run had both an owner and a repo.
  std::string owner, repo, format, repo_path, resolved_repo_path;
  bool debug = false;
  // Holds the message when RequireArg refused the name asked for; nullopt means that it was
  // accepted or that no name was asked for.
  std::optional<std::string> required_error;
};

// The real root (its global flags), with one group holding a probe shortcut whose action records
// its context. A fresh tree per run, since parsed flag values stay in the commands.
Status runProbe(const std::vector<shortcuts::Flag>& flags, std::vector<std::string> words,
                Seen& seen, const std::string& require = "") {
  auto root = commands::NewRootCmd();
  auto group = std::make_unique<cli::Command>("probe", "Probe operations");
  shortcuts::MountShortcut(*group,
                           {.name = "x",
                            .description = "Probe",
                            .flags = flags,
                            .run = [&seen, require](shortcuts::RuntimeContext& ctx) -> Status {
                              // Writes through a reference to the caller's Seen. The tree holding
                              // this action is destroyed when runProbe returns, so the reference
                              // does not outlive its target.
                              seen.ran = true;
                              seen.args = ctx.args;
                              seen.owner = ctx.owner;
                              seen.repo = ctx.repo;
                              seen.format = output::FormatName(ctx.settings.printer.format());
                              seen.debug = ctx.client.debug;
                              seen.repo_path = ctx.RepoPath();
                              if (!require.empty()) {
                                // The refusal is recorded and not returned, so the run can still
                                // end well and the test can look at both the status and the
                                // message.
                                auto v = ctx.RequireArg(require);
                                if (!v) seen.required_error = v.error().message;
                              }
                              // Resolving is tried only with both names given, so that probes
                              // without a repository do not depend on it; its error becomes the
                              // status of the run.
                              if (!ctx.owner.empty() && !ctx.repo.empty()) {
                                if (auto err = ctx.ResolveOwnerRepo(); !err.ok()) return err;
                                seen.resolved_repo_path = ctx.RepoPath();
                              }
                              return {};
                            }});
  // Hands the group over to the root and leaves `group` null, so the shortcut has to be mounted
  // before this line.
  root->AddCommand(std::move(group));
  // The path of the command goes in front: {"-l", "5"} is run as probe +x -l 5. The shortcut's
  // name is "x"; the plus sign belongs to the mounted command.
  words.insert(words.begin(), {"probe", "+x"});
  return cli::Execute(*root, words);
}

class ShortcutMount : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("qv-sc");
    ASSERT_NE(dir_, "");
    setenv("QUORVIK_CONFIG_DIR", dir_.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_;
};

// The Bool entries cover a default in two spellings of true, an unknown word and no default; the
// last two leave `kind` unset and take text.
const std::vector<shortcuts::Flag> kFlags = {
    {.name = "all",
     .usage = "switch on by default",
     .default_value = "true",
     .kind = shortcuts::Flag::Bool},
    {.name = "yes",
     .usage = "unknown word reads false",
     .default_value = "yes",
     .kind = shortcuts::Flag::Bool},
    {.name = "upper",
     .usage = "TRUE reads true",
     .default_value = "TRUE",
     .kind = shortcuts::Flag::Bool},
    {.name = "quiet", .shorthand = "q", .usage = "no default", .kind = shortcuts::Flag::Bool},
    {.name = "limit", .shorthand = "l", .usage = "with default", .default_value = "20"},
    {.name = "label", .usage = "without default"},
};

TEST_F(ShortcutMount, FlagMapFromDefaultsAndCommandLine) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> want;
  };
  // A Bool flag without a default still has an entry, "false", while the text flag `label` has
  // none until it gets a value.
  const std::map<std::string, std::string> defaults = {
      {"all", "true"}, {"yes", "false"}, {"upper", "true"}, {"quiet", "false"}, {"limit", "20"}};
  // Builds the wanted map from a copy of the defaults. Changes can overwrite or add an entry, as
  // "label" does, but not remove one, hence `drop_limit`.
  auto with = [&defaults](std::map<std::string, std::string> changes, bool drop_limit = false) {
    auto m = defaults;
    for (auto& [k, v] : changes) m[k] = v;
    if (drop_limit) m.erase("limit");
    return m;
  };
  // A Bool flag named without a value reads true, even `--yes`, whose default reads false. An
  // explicit empty text removes the entry: `--limit ""` gives no limit at all, not the default 20.
  const Case cases[] = {
      {{}, defaults},
      {{"--all=false", "-q", "--yes"},
       with({{"all", "false"}, {"quiet", "true"}, {"yes", "true"}})},
      {{"-l", "5", "--label", "bug"}, with({{"limit", "5"}, {"label", "bug"}})},
      {{"--limit", ""}, with({}, true)},
      {{"--label="}, defaults},
      // Words after the command are accepted and ignored.
      {{"extra", "words"}, defaults},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Seen seen;
    auto err = runProbe(kFlags, c.words, seen);
    ASSERT_TRUE(err.ok()) << err.error().message;
    ASSERT_TRUE(seen.ran);
    EXPECT_EQ(seen.args, c.want);
  }
}

// A tool call gives its flags as a map; the run must see what the same flags on a command line
// give (defaults, explicit empty values, boolean words).
TEST_F(ShortcutMount, CollectedFlagsOfAToolCallEqualThoseOfTheCommandLine) {
  struct Case {
    std::vector<std::string> words;
    std::map<std::string, std::string> given;
  };
  const Case cases[] = {
      {{}, {}},
      {{"--all=false", "--quiet=true", "--yes=true"},
       {{"all", "false"}, {"quiet", "true"}, {"yes", "true"}}},
      {{"--limit=5", "--label=bug"}, {{"limit", "5"}, {"label", "bug"}}},
      {{"--limit="}, {{"limit", ""}}},
      {{"--label="}, {{"label", ""}}},
      {{"--upper=false"}, {{"upper", "false"}}},
  };
  const shortcuts::Shortcut probe{.name = "x", .flags = kFlags};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    Seen seen;
    auto err = runProbe(kFlags, c.words, seen);
    ASSERT_TRUE(err.ok()) << err.error().message;
    // The command line's own result is the expected value, so no map is written out by hand and a
    // difference between the two ways of collecting flags shows up here.
    EXPECT_EQ(shortcuts::CollectFlagValues(probe, c.given), seen.args);
  }
}

// The check has two stages: the parser asks whether the flag was given, and RequireArg asks
// whether its value is non-empty.
TEST_F(ShortcutMount, RequiredFlags) {
  const std::vector<shortcuts::Flag> flags = {
      {.name = "login", .shorthand = "l", .usage = "User login name", .required = true}};
  Seen absent;
  auto err = runProbe(flags, {}, absent);
  ASSERT_FALSE(err.ok());
  EXPECT_EQ(err.error().message, "required flag(s) \"login\" not set");
  EXPECT_FALSE(absent.ran);

  // Given but empty passes the parser; the action's RequireArg refuses it.
  Seen empty;
  err = runProbe(flags, {"--login", ""}, empty, "login");
  ASSERT_TRUE(err.ok()) << err.error().message;
  ASSERT_TRUE(empty.ran);
  EXPECT_EQ(empty.required_error, "required flag --login is missing");

  Seen given;
  err = runProbe(flags, {"-l", "ann"}, given, "login");
  ASSERT_TRUE(err.ok());
  EXPECT_EQ(given.required_error, std::nullopt);
  EXPECT_EQ(given.args.at("login"), "ann");
}

TEST_F(ShortcutMount, ContextTakesTheGlobalFlags) {
  Seen plain;
  // An empty `--format` falls back to json. The global flags stand after +x here, so the mounted
  // command has to accept them too.
  ASSERT_TRUE(runProbe({}, {"--format", ""}, plain).ok());
  EXPECT_EQ(plain.format, "json");
  EXPECT_FALSE(plain.debug);

  Seen set;
  ASSERT_TRUE(
      runProbe({}, {"--format", "table", "--debug", "--owner", "a", "--repo", "b"}, set).ok());
  EXPECT_EQ(set.format, "table");
  EXPECT_TRUE(set.debug);
  EXPECT_EQ(set.owner, "a");
  EXPECT_EQ(set.repo, "b");
  EXPECT_EQ(set.repo_path, "/a/b");
  // With owner and repo both given on the command line, ResolveOwnerRepo leaves the path as it
  // was.
  EXPECT_EQ(set.resolved_repo_path, "/a/b");
}

TEST_F(ShortcutMount, OwnFlagShadowsTheGlobalOne) {
  const std::vector<shortcuts::Flag> flags = {
      {.name = "owner", .shorthand = "o", .usage = "Limit to owner's repositories"}};
  for (const auto& words :
       {std::vector<std::string>{"--owner", "team"}, std::vector<std::string>{"-o", "team"}}) {
    Seen seen;
    ASSERT_TRUE(runProbe(flags, words, seen).ok());
    EXPECT_EQ(seen.args.at("owner"), "team");
    // The value reaches the action's arguments alone. The context's owner stays empty, which also
    // makes the probe skip ResolveOwnerRepo.
    EXPECT_EQ(seen.owner, "");
  }
}

// One tree, run again and again as `mcp serve` runs its tools: each run prints into the stream
// its Execute names, in the form of its own --format, with nothing reset in between.
TEST_F(ShortcutMount, OneTreeRunsTwiceWithTheSameOutput) {
  auto root = commands::NewRootCmd();
  auto group = std::make_unique<cli::Command>("probe", "Probe operations");
  shortcuts::MountShortcut(*group, {.name = "x",
                                    .description = "Probe",
                                    .flags = {{.name = "label", .usage = "what to print"}},
                                    .run = [](shortcuts::RuntimeContext& ctx) -> Status {
                                      return ctx.OutputData(Value::String(ctx.Arg("label")));
                                    }});
  root->AddCommand(std::move(group));
  // EXPECT and not ASSERT is used inside, since a fatal assertion returns without a value and this
  // lambda returns a string.
  auto printed = [&root](std::vector<std::string> words) {
    words.insert(words.begin(), {"probe", "+x"});
    std::FILE* out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    EXPECT_TRUE(cli::Execute(*root, words, out, stderr).ok());
    // The stream stands at its end after the run, so its position is the number of bytes printed;
    // it must be read before the rewind.
    std::string text(static_cast<size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    return text;
  };
  // The wanted texts come from the formatters themselves, so the test compares which value and
  // form a run chose, not the layout of the output.
  const std::string json_a =
      output::FormatJSON(output::SuccessEnvelope(Value::String("a"), std::nullopt));
  const std::string yaml_b =
      output::FormatYAML(output::SuccessEnvelope(Value::String("b"), std::nullopt));
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"--label", "a"}, json_a},
      {{"--label", "a"}, json_a},
      {{"--label", "b", "--format", "yaml"}, yaml_b},
      {{"--label", "a"}, json_a},  // neither the form nor the flag of the run before stays
  };
  for (const auto& [words, want] : runs) {
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(printed(words), want);
  }
}

TEST(ShortcutQuote, EscapesLikeAQuotedMessageValue) {
  // The length 5 keeps the NUL inside its string, which a plain literal would end at. Bytes that
  // are not valid UTF-8 are shown as \x and two digits, while readable non-ASCII text passes
  // unchanged.
  const std::pair<std::string, std::string> cases[] = {
      {"tool", "\"tool\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {std::string("nul\0x", 5), "\"nul\\x00x\""},
      {"\x7f", "\"\\x7f\""},
      {"中文", "\"中文\""},
      {"bad\xff", "\"bad\\xff\""},
      // The invisible marks of writing direction and of zero width are shown, U+200B to U+200F;
      // the hyphen after them is a visible character.
      {"\u200Fx", "\"\\u200fx\""},
      {"\u200Ex", "\"\\u200ex\""},
      {"\u200Bx", "\"\\u200bx\""},
      {"\u2010x", "\"\u2010x\""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(text::Quote(in), want);
}

}  // namespace
}  // namespace qv
