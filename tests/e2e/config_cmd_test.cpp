// The config commands run as the real program: exact output, error lines and exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"

namespace {

// Runs the config commands as separate processes and compares their output, errors and exit
// status, and the config.yaml they leave behind. A table covers single commands; the later tests
// cover sequences of commands, the choice of directory, permissions, unreadable files and sets
// running at the same time. Each test or table row makes its own CliEnv, so no stored value
// carries over between them. Expected text is put together from the default values here and the
// listing helper.
const std::string kDefaultURL = "https://quorvik.example/api";
// The whole file as init writes it, and the head of the file after a set that leaves these two
// keys at their defaults. An unset editor or pager gets no line at all.
const std::string kDefaults = "base_url: " + kDefaultURL + "\ndefault_format: table\n";

// Builds the exact output of "config list". The labels are padded so that values start in the same
// column, and an unset editor or pager is passed as "", which leaves its label with trailing
// spaces.
std::string listing(const std::string& url, const std::string& format, const std::string& editor,
                    const std::string& pager, const std::string& path) {
  return "base_url:       " + url + "\ndefault_format: " + format + "\neditor:         " + editor +
         "\npager:          " + pager + "\n\nConfig file: " + path + "\n";
}

// Rows fill the fields by position, so their order here matters. The optional strings tell a
// missing file from an empty one.
struct Case {
  const char* name;
  std::optional<std::string> file;  // config.yaml before the run; nullopt: no file
  std::vector<std::string> args;
  std::string out;  // "@" stands for the path of config.yaml
  std::string err;
  int exit_code;
  std::optional<std::string> after;  // config.yaml after the run; nullopt: no file
};

// The path must hold no "@" itself, because the search starts again from the front after each
// replacement.
std::string expand(std::string text, const std::string& path) {
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, path);
  return text;
}

TEST(ConfigCmdTest, Commands) {
  const std::string broken = "base_url: [unclosed\n";
  const std::string yamlErr = "yaml: line 2: end of sequence flow not found\n";
  // Together the rows fix a few rules. A set writes the file anew from the four known keys:
  // "theme: dark" and "editor: vim" plus pager "more" become the two defaults, editor and pager,
  // and theme is gone. Values are checked when set but not when loaded, so a stored format "xml"
  // is still listed. Reading commands and refused sets leave the file as it was, or absent. Unlike
  // set, init does not need the old file to be valid.
  const Case cases[] = {
      {"list without file shows defaults and creates nothing",
       std::nullopt,
       {"config", "list"},
       listing(kDefaultURL, "table", "", "", "@"),
       "",
       0,
       std::nullopt},
      {"list shows stored values",
       "editor: code --wait\npager: less\nbase_url: http://h/api\n",
       {"config", "list"},
       listing("http://h/api", "table", "code --wait", "less", "@"),
       "",
       0,
       "editor: code --wait\npager: less\nbase_url: http://h/api\n"},
      {"get unset pager",
       std::nullopt,
       {"config", "get", "pager"},
       "pager: (not set)\n",
       "",
       0,
       std::nullopt},
      {"get base_url default",
       std::nullopt,
       {"config", "get", "base_url"},
       "base_url: " + kDefaultURL + "\n",
       "",
       0,
       std::nullopt},
      {"set pager",
       std::nullopt,
       {"config", "set", "pager", "less"},
       "\u2713 pager = less\n",
       "",
       0,
       kDefaults + "pager: less\n"},
      {"set known key rewrites file without extras",
       "theme: dark\neditor: vim\n",
       {"config", "set", "pager", "more"},
       "\u2713 pager = more\n",
       "",
       0,
       kDefaults + "editor: vim\npager: more\n"},
      {"set unknown key fails and leaves the file",
       "theme: dark\neditor: vim\n",
       {"config", "set", "theme", "light"},
       "",
       "unknown key \"theme\": use base_url, default_format, editor or pager\n",
       1,
       "theme: dark\neditor: vim\n"},
      {"set unknown key creates no file",
       std::nullopt,
       {"config", "set", "color", "red"},
       "",
       "unknown key \"color\": use base_url, default_format, editor or pager\n",
       1,
       std::nullopt},
      {"set default_format outside the three forms",
       "default_format: json\n",
       {"config", "set", "default_format", "xml"},
       "",
       "invalid default_format \"xml\": use json, table or yaml\n",
       1,
       "default_format: json\n"},
      {"set base_url that is no web address",
       "editor: vim\n",
       {"config", "set", "base_url", "forge.example/api"},
       "",
       "invalid base_url \"forge.example/api\": use an http or https address with a host\n",
       1,
       "editor: vim\n"},
      {"stored values outside the checks still load",
       "base_url: forge.example\ndefault_format: xml\n",
       {"config", "list"},
       listing("forge.example", "xml", "", "", "@"),
       "",
       0,
       "base_url: forge.example\ndefault_format: xml\n"},
      {"get unknown key",
       "theme: dark\n",
       {"config", "get", "theme"},
       "theme: (not set)\n",
       "",
       0,
       "theme: dark\n"},
      {"set value with spaces and quotes",
       std::nullopt,
       {"config", "set", "editor", "say \"hi\" # now"},
       "\u2713 editor = say \"hi\" # now\n",
       "",
       0,
       kDefaults + "editor: \"say \\\"hi\\\" # now\"\n"},
      {"set empty base_url",
       std::nullopt,
       {"config", "set", "base_url", ""},
       "\u2713 base_url = \n",
       "",
       0,
       "base_url: \"\"\ndefault_format: table\n"},
      {"get empty base_url gives default",
       "base_url: \"\"\n",
       {"config", "get", "base_url"},
       "base_url: " + kDefaultURL + "\n",
       "",
       0,
       "base_url: \"\"\n"},
      {"set with one argument",
       std::nullopt,
       {"config", "set", "base_url"},
       "",
       "accepts 2 arg(s), received 1\n",
       1,
       std::nullopt},
      {"set with three arguments",
       std::nullopt,
       {"config", "set", "a", "b", "c"},
       "",
       "accepts 2 arg(s), received 3\n",
       1,
       std::nullopt},
      {"get without argument",
       std::nullopt,
       {"config", "get"},
       "",
       "accepts 1 arg(s), received 0\n",
       1,
       std::nullopt},
      {"init overwrites earlier values",
       "editor: vim\nbase_url: http://h/api\n",
       {"config", "init"},
       "\u2713 Config initialized at @\n",
       "",
       0,
       kDefaults},
      {"list of invalid yaml", broken, {"config", "list"}, "", yamlErr, 1, broken},
      {"get of invalid yaml", broken, {"config", "get", "pager"}, "", yamlErr, 1, broken},
      {"set of invalid yaml leaves the file",
       broken,
       {"config", "set", "pager", "less"},
       "",
       yamlErr,
       1,
       broken},
      {"init replaces invalid yaml",
       broken,
       {"config", "init"},
       "\u2713 Config initialized at @\n",
       "",
       0,
       kDefaults},
      {"document that is not a mapping",
       "just text\n",
       {"config", "list"},
       "",
       "yaml: line 1: expected a mapping of keys to values, found a scalar\n",
       1,
       "just text\n"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    e2e::CliEnv cli;
    const std::string path = cli.config_dir() + "/config.yaml";
    // Rows without a file skip this, so the command meets a missing config.yaml, not an empty one.
    if (tc.file) e2e::WriteFile(path, *tc.file);
    auto r = cli.Run(tc.args);
    // Only the expected output has its "@" replaced; an expected error is compared as written and
    // cannot use it.
    EXPECT_EQ(r.out, expand(tc.out, e2e::AsPrinted(path)));
    EXPECT_EQ(r.err, tc.err);
    EXPECT_EQ(r.exit_code, tc.exit_code);
    // Checked after failures too. A row without a final file demands that the command created
    // none.
    if (tc.after) {
      EXPECT_EQ(e2e::ReadFile(path), *tc.after);
    } else {
      EXPECT_FALSE(e2e::FileExists(path));
    }
  }
}

// The password of the base URL's userinfo used to be printed by `config set` and `config list`.
// It is shown as *** there, as in errors and --debug lines; `config get` prints the value as
// stored, for scripts, and the file keeps it.
TEST(ConfigCmdTest, BaseURLPasswordIsHiddenWhereAPersonReadsIt) {
  e2e::CliEnv cli;
  const std::string url = "http://u:pw-hidden-77@h/api";
  auto r = cli.Run({"config", "set", "base_url", url});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 base_url = http://u:***@h/api\n");
  // This run reads the address back from the file, which still holds the password, so the hiding
  // has to happen at printing.
  EXPECT_EQ(cli.Run({"config", "list"}).out,
            listing("http://u:***@h/api", "table", "", "",
                    e2e::AsPrinted(cli.config_dir() + "/config.yaml")));
  EXPECT_EQ(cli.Run({"config", "get", "base_url"}).out, "base_url: " + url + "\n");
  EXPECT_EQ(e2e::ReadFile(cli.config_dir() + "/config.yaml"),
            "base_url: " + url + "\ndefault_format: table\n");
}

// Each Run is a new process, so values can pass from one to the next only through the file. The
// final listing also shows that setting default_format kept the pager stored before it.
TEST(ConfigCmdTest, SetThenGetAndListSeeTheValue) {
  e2e::CliEnv cli;
  ASSERT_EQ(cli.Run({"config", "set", "pager", "less -R"}).exit_code, 0);
  EXPECT_EQ(cli.Run({"config", "get", "pager"}).out, "pager: less -R\n");
  ASSERT_EQ(cli.Run({"config", "set", "default_format", "yaml"}).exit_code, 0);
  EXPECT_EQ(cli.Run({"config", "list"}).out,
            listing(kDefaultURL, "yaml", "", "less -R",
                    e2e::AsPrinted(cli.config_dir() + "/config.yaml")));
}

// Text beyond ASCII in a value and in the directory's name: the file is found and written under
// that name and holds the value's UTF-8 bytes (on Windows through the wide file names).
TEST(ConfigCmdTest, ChineseValueInADirectoryWithAChineseName) {
  e2e::CliEnv cli;
  // Nothing here creates this directory, so the set has to do so, with a space in the name as
  // well.
  cli.env["QUORVIK_CONFIG_DIR"] = cli.home() + "/配置 目录";
  auto r = cli.Run({"config", "set", "pager", "分页器 -R"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "\u2713 pager = 分页器 -R\n");
  std::string file = e2e::ReadFile(cli.home() + "/配置 目录/config.yaml");
  // Looks for the plain bytes, so a value written with escapes would fail. The search leaves open
  // whether the value is quoted.
  EXPECT_NE(file.find("分页器 -R"), std::string::npos) << file;
  EXPECT_EQ(cli.Run({"config", "get", "pager"}).out, "pager: 分页器 -R\n");
  EXPECT_EQ(cli.Run({"config", "list"}).out,
            listing(kDefaultURL, "table", "", "分页器 -R",
                    e2e::AsPrinted(cli.home() + "/配置 目录/config.yaml")));
}

TEST(ConfigCmdTest, SaveCreatesOwnerOnlyDirectoryAndFile) {
  e2e::CliEnv cli;
  // Neither "new" nor "dir" exists yet, so init has to create both levels.
  cli.env["QUORVIK_CONFIG_DIR"] = cli.home() + "/new/dir";
  auto r = cli.Run({"config", "init"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct stat st;
  ASSERT_EQ(stat((cli.home() + "/new/dir").c_str(), &st), 0);
  // st_mode also carries the file type; the mask keeps the nine permission bits. 0700 gives the
  // owner full use of the directory and others nothing, and 0600 below lets the owner alone read
  // and write the file.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(stat((cli.home() + "/new/dir/config.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(ConfigCmdTest, WithoutConfigDirUsesHome) {
  e2e::CliEnv cli;
  // An empty variable counts as unset, so the file goes to .config/quorvik-cli below the home
  // directory instead of to a path built from "".
  cli.env["QUORVIK_CONFIG_DIR"] = "";
  auto r = cli.Run({"config", "set", "editor", "vim"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(e2e::ReadFile(cli.home() + "/.config/quorvik-cli/config.yaml"),
            kDefaults + "editor: vim\n");
}

TEST(ConfigCmdTest, FileSystemFailuresNameThePath) {
  e2e::CliEnv cli;
  // A regular file stands where a directory is needed, so nothing can be created or opened below
  // it.
  e2e::WriteFile(cli.home() + "/plain", "x");
  cli.env["QUORVIK_CONFIG_DIR"] = cli.home() + "/plain/cfg";
  auto r = cli.Run({"config", "init"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  // The error names the level at which creation stopped, "plain", not the full directory that was
  // asked for.
  EXPECT_EQ(r.err, "failed to save config: mkdir " + cli.home() + "/plain: not a directory\n");

  // A set loads the stored values before it saves, so it already fails at opening the file and
  // gives a different error from init.
  r = cli.Run({"config", "set", "editor", "vim"});
  EXPECT_EQ(r.err, "open " + cli.home() + "/plain/cfg/config.yaml: not a directory\n");

  cli.env["QUORVIK_CONFIG_DIR"] = cli.config_dir();
  // Makes config.yaml itself a directory: the path exists but cannot be read as a file.
  std::filesystem::create_directories(cli.config_dir() + "/config.yaml");
  r = cli.Run({"config", "list"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "read " + cli.config_dir() + "/config.yaml: is a directory\n");
}

// A config.yaml that is no plain file used to block every command for ever (a FIFO) or to grow
// memory until `config set` aborted (a link to /dev/zero), and one far larger than any
// configuration was read whole. Every command that reads the file refuses it, naming it, and
// leaves it as it is; a file of the limit's size is read.
TEST(ConfigCmdTest, FileThatIsNoPlainConfigurationIsRefused) {
  // Valid YAML apart from its size, so only the size can be the reason for refusal. With 11 bytes
  // for the editor line, the "#", 1048576 times "x" and a line break it has 1048589 bytes, 13 over
  // the limit.
  const std::string big = "editor: vi\n#" + std::string(1u << 20, 'x') + "\n";
  const struct {
    const char* name;
    bool posixOnly;  // Windows has no FIFOs or device links, and refuses to open a directory
    // Puts the object in place at the path. A failed ASSERT inside one of these functions leaves
    // that function, not the test.
    std::function<void(const std::string& path)> make;
    std::string why;
  } rows[] = {
      {"fifo", true, [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
      {"link to /dev/zero", true,
       [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "not a regular file"},
      {"directory", true, [](const std::string& p) { std::filesystem::create_directories(p); },
       "is a directory"},
      {"over the limit", false, [&](const std::string& p) { e2e::WriteFile(p, big); },
       "larger than 1048576 bytes"},
  };
  // The issue command is here because it too reads the configuration, and must stop there with the
  // same error. The set must refuse before it writes.
  const std::vector<std::vector<std::string>> commands = {
      {"config", "list"},
      {"config", "get", "editor"},
      {"config", "set", "editor", "vim"},
      {"issue", "+list", "--owner", "o", "--repo", "r"},
  };
  for (const auto& row : rows) {
    if (row.posixOnly && e2e::TargetIsWindows()) continue;
    SCOPED_TRACE(row.name);
    e2e::CliEnv cli;
    const std::string path = cli.config_dir() + "/config.yaml";
    // The parent must exist for the row's object to be made, but config.yaml must not: mkfifo and
    // create_symlink fail on a name already taken.
    std::filesystem::create_directories(cli.config_dir());
    row.make(path);
    // symlink_status looks at the link and not at its target, so a link replaced by an ordinary
    // file shows up as a changed type after the command.
    const auto kind = std::filesystem::symlink_status(path).type();
    for (const auto& args : commands) {
      SCOPED_TRACE(::testing::PrintToString(args));
      auto r = cli.Run(args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "read " + e2e::AsPrinted(path) + ": " + row.why + "\n");
      EXPECT_EQ(std::filesystem::symlink_status(path).type(), kind);
    }
    // Contents are compared for the oversized file alone. Reading the FIFO would wait for a
    // writer, and /dev/zero has no end.
    if (kind == std::filesystem::file_type::regular) {
      EXPECT_EQ(e2e::ReadFile(path), big);
    }
  }

  e2e::CliEnv cli;
  // Exactly the limit: the text so far has 12 bytes, 1048563 times "x" and a line break follow,
  // 1048576 in all. One byte more would be refused, so this pins down which side of the limit
  // still counts as allowed.
  std::string full = "editor: vi\n#";
  full += std::string((1u << 20) - full.size() - 1, 'x') + "\n";
  e2e::WriteFile(cli.config_dir() + "/config.yaml", full);
  auto r = cli.Run({"config", "get", "editor"});
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "editor: vi\n");
}

}  // namespace

namespace {

// Two sets started together used to lose one of the values nearly every time: each loaded the
// file, changed its key and saved, the last save winning. Load, change and save now happen
// under one lock.
TEST(ConfigCmdTest, SetsStartedTogetherKeepEveryValue) {
  // Four different keys, so whatever order the processes finish in, the file must end up with all
  // four values. The first two differ from the defaults; otherwise a lost value would look the
  // same as a kept one.
  const std::vector<std::pair<std::string, std::string>> sets = {
      {"base_url", "http://together.example/api"},
      {"default_format", "yaml"},
      {"editor", "vim"},
      {"pager", "less"},
  };
  int lost = 0;
  // Whether the processes overlap depends on timing, so one round proves little. Each round has
  // its own environment, as values left from the round before would hide a loss.
  for (int round = 0; round < 15; round++) {
    e2e::CliEnv env;
    std::vector<std::unique_ptr<e2e::Child>> children;
    for (const auto& [key, value] : sets) {
      // The children are all started before the first Wait; waiting inside this loop would run
      // them one after another and test nothing.
      children.push_back(std::make_unique<e2e::Child>(
          e2e::Launch(e2e::CliPath(), {"config", "set", key, value}), env.env, env.home()));
    }
    // The file is read only once each child has ended, so a save still under way is not taken for
    // a lost value.
    for (auto& child : children) EXPECT_EQ(child->Wait(30), 0);
    std::string file = e2e::ReadFile(env.config_dir() + "/config.yaml");
    for (const auto& [key, value] : sets) {
      // Matches the line as written without quotes, so the values in the table must be ones that
      // YAML leaves plain.
      if (file.find(key + ": " + value + "\n") == std::string::npos) {
        lost++;
        ADD_FAILURE() << "round " << round << " lost " << key << ":\n" << file;
      }
    }
  }
  EXPECT_EQ(lost, 0);
}

}  // namespace
