/*
 * Checks how configuration is located, loaded, saved and changed by running the real functions on
 * a real config.yaml and comparing decoded values, exact bytes, permission bits and error texts.
 * Load, Save, Get and Set take no path, so the fixture steers them through QUORVIK_CONFIG_DIR and
 * HOME, which it points into a fresh temporary directory. Most tests put text in the file, call
 * one of these functions, then read the file back directly or load it again. The process
 * environment and umask are shared state, changed before each test and put back after it.
 */
#include "config/config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_helpers.h"
#include "util/file_io.h"

namespace qv::config {
namespace {

namespace fs = std::filesystem;
using testing_support::ModeOf;
using testing_support::ReadAll;
using testing_support::WriteAll;

// Each test gets its own HOME and configuration directory, and restores the environment after.
class ConfigTest : public ::testing::Test {
 protected:
  // The cfg directory is only named here, not created: some tests need it missing, and others
  // check the mode Save gives it. An empty root_ would turn the paths into /home and /cfg, so the
  // fatal assertion stops before anything uses them, and the test body is then skipped.
  void SetUp() override {
    root_ = testing_support::MakeTempDir("qv-config");
    ASSERT_NE(root_, "");
    setenv("HOME", (root_ + "/home").c_str(), 1);
    dir_ = root_ + "/cfg";
    setenv("QUORVIK_CONFIG_DIR", dir_.c_str(), 1);
    // With a fixed mask of 022 a plain create gives 0644 files and 0755 directories, so the 0600
    // and 0700 expected below can't come from a strict mask inherited from the shell.
    oldMask_ = umask(022);
  }
  // The error_code overloads keep a failed cleanup from throwing. A config.yaml left at mode 0 by
  // a test can still be removed, because deleting needs write permission on its directory, not on
  // the file.
  void TearDown() override {
    umask(oldMask_);
    savedEnv_.Restore();
    std::error_code ec;
    fs::permissions(root_, fs::perms::owner_all, ec);
    fs::remove_all(root_, ec);
  }
  // Can be called again and again within a test, since create_directories accepts a directory that
  // exists. The directory gets the mode the umask allows, 0755, not the owner-only mode that Save
  // uses.
  void writeConfig(const std::string& text) {
    fs::create_directories(dir_);
    WriteAll(dir_ + "/config.yaml", text);
  }
  // Built from dir_, not from the environment, so it doesn't follow a test that points
  // QUORVIK_CONFIG_DIR elsewhere.
  std::string path() const { return dir_ + "/config.yaml"; }

  std::string root_, dir_;
  // As a member it is constructed before SetUp runs, thus before either variable is overwritten.
  testing_support::SavedEnvironment savedEnv_{{"HOME", "QUORVIK_CONFIG_DIR"}};
  mode_t oldMask_ = 0;
};

// The variables change between calls within one test, so the location has to be worked out anew on
// each call; a cached directory would fail here.
TEST_F(ConfigTest, LocationFollowsEnvironment) {
  EXPECT_EQ(ConfigDir(), dir_);
  EXPECT_EQ(ConfigPath(), dir_ + "/config.yaml");

  setenv("QUORVIK_CONFIG_DIR", "", 1);  // empty counts as unset
  EXPECT_EQ(ConfigPath(), root_ + "/home/.config/quorvik-cli/config.yaml");
  unsetenv("QUORVIK_CONFIG_DIR");
  EXPECT_EQ(ConfigDir(), root_ + "/home/.config/quorvik-cli");

  setenv("QUORVIK_CONFIG_DIR", "rel/./dir/", 1);  // verbatim, path cleaned when joined
  EXPECT_EQ(ConfigDir(), "rel/./dir/");
  EXPECT_EQ(ConfigPath(), "rel/dir/config.yaml");
}

TEST_F(ConfigTest, MissingFileGivesDefaultsAndCreatesNothing) {
  auto c = Load();
  ASSERT_TRUE(c.ok()) << c.error().message;
  EXPECT_EQ(c->base_url, kDefaultBaseURL);
  EXPECT_EQ(c->format, "table");
  EXPECT_EQ(c->editor, "");
  EXPECT_EQ(c->pager, "");
  auto editor = Get("editor");
  ASSERT_TRUE(editor.ok());
  EXPECT_EQ(*editor, "");
  // Checked last so that it covers both Load and Get: neither may create the directory as a side
  // effect.
  EXPECT_FALSE(fs::exists(dir_));
}

TEST_F(ConfigTest, DecodesOntoDefaults) {
  struct Case {
    const char* name;
    const char* yaml;
    Config want;
  };
  // The wanted values stand in the order base_url, format, editor, pager. Scalars keep their
  // spelling: 0012 must not become 12, nor 1.50 become 1.5. A nested value is skipped under an
  // unknown key, while under a known key such as pager it is an error, as the next test shows.
  const Case cases[] = {
      {"empty document", "", DefaultConfig()},
      {"comment only", "# nothing here\n", DefaultConfig()},
      {"only pager", "pager: less\n", {kDefaultBaseURL, "table", "", "less"}},
      {"empty strings fall back", "base_url: \"\"\ndefault_format: ''\n", DefaultConfig()},
      {"null values keep defaults", "base_url:\ndefault_format: ~\neditor: null\n",
       DefaultConfig()},
      {"unknown keys skipped",
       "theme: dark\nnested: {a: [1, 2]}\neditor: vim\n",
       {kDefaultBaseURL, "table", "vim", ""}},
      {"all four",
       "pager: more\neditor: nano\ndefault_format: json\nbase_url: http://h/api\n",
       {"http://h/api", "json", "nano", "more"}},
      {"numbers stay text",
       "editor: 0012\npager: 1.50\n",
       {kDefaultBaseURL, "table", "0012", "1.50"}},
  };
  for (const auto& tc : cases) {
    writeConfig(tc.yaml);
    auto c = Load();
    ASSERT_TRUE(c.ok()) << tc.name << ": " << c.error().message;
    EXPECT_EQ(c->base_url, tc.want.base_url) << tc.name;
    EXPECT_EQ(c->format, tc.want.format) << tc.name;
    EXPECT_EQ(c->editor, tc.want.editor) << tc.name;
    EXPECT_EQ(c->pager, tc.want.pager) << tc.name;
  }
}

TEST_F(ConfigTest, UndecodableDocumentsFailWithOneLine) {
  struct Case {
    const char* yaml;
    const char* want;
  };
  const Case cases[] = {
      {"base_url: [unclosed\n", "yaml: line 2: end of sequence flow not found"},
      {"a: b: c\n", "yaml: line 1: illegal map value"},
      {"just a word\n", "yaml: line 1: expected a mapping of keys to values, found a scalar"},
      {"- a\n- b\n", "yaml: line 1: expected a mapping of keys to values, found a sequence"},
      {"editor: vim\npager: [less]\n",
       "yaml: line 2: pager: expected a text value, found a sequence"},
      {"editor: vim\neditor: nano\n",
       "yaml: line 2: mapping key \"editor\" already defined at line 1"},
  };
  for (const auto& tc : cases) {
    writeConfig(tc.yaml);
    auto c = Load();
    ASSERT_FALSE(c.ok()) << tc.yaml;
    EXPECT_EQ(c.error().message, tc.want);
    // Some of these documents hold a valid editor line, yet Get fails for it too: a document
    // decodes as a whole or not at all.
    EXPECT_FALSE(Get("editor").ok());
  }
}

// Set carries the other keys over from the existing file, so it has to give up when that file
// doesn't decode; writing anyway would replace the user's text with defaults. The key and value
// are acceptable here, so the refusal comes from the file alone.
TEST_F(ConfigTest, SetOnUndecodableFileLeavesItUntouched) {
  const std::string broken = "base_url: [unclosed\n";
  writeConfig(broken);
  EXPECT_FALSE(Set("editor", "vim").ok());
  EXPECT_EQ(ReadAll(path()), broken);
}

TEST_F(ConfigTest, ReadFailuresOtherThanMissingAreErrors) {
  fs::create_directories(path());  // the file's path is a directory
  auto c = Load();
  ASSERT_FALSE(c.ok());
  // A directory can be opened for reading on POSIX and fails only at the read, hence "read" here
  // and "open" for the file without permissions below.
  EXPECT_EQ(c.error().message, "read " + path() + ": is a directory");

  if (geteuid() != 0) {  // root reads anything
    // The empty directory has to go first, or writeConfig could not create a regular file under
    // the same name.
    fs::remove(path());
    writeConfig("editor: vim\n");
    chmod(path().c_str(), 0);
    c = Load();
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.error().message, "open " + path() + ": permission denied");
  }
}

// Save stores what it is given, without filling in defaults: an empty base_url or default_format
// is written as "", while an empty editor or pager gets no line.
TEST_F(ConfigTest, SaveWritesKeysInOrderAndLeavesOutEmptyOptionals) {
  ASSERT_TRUE(Save({"https://h/api", "json", "", ""}).ok());
  EXPECT_EQ(ReadAll(path()), "base_url: https://h/api\ndefault_format: json\n");
  ASSERT_TRUE(Save({"", "", "vim", "less -R"}).ok());
  EXPECT_EQ(ReadAll(path()),
            "base_url: \"\"\ndefault_format: \"\"\neditor: vim\npager: \"less -R\"\n");
}

// None of cfg, a and b exists yet. Checking the outermost and the innermost shows that the
// owner-only mode isn't limited to the last directory created.
TEST_F(ConfigTest, SaveCreatesOwnerOnlyDirectoryAndFile) {
  setenv("QUORVIK_CONFIG_DIR", (dir_ + "/a/b").c_str(), 1);
  ASSERT_TRUE(Save(DefaultConfig()).ok());
  EXPECT_EQ(ModeOf(dir_), 0700u);
  EXPECT_EQ(ModeOf(dir_ + "/a/b"), 0700u);
  EXPECT_EQ(ModeOf(dir_ + "/a/b/config.yaml"), 0600u);
}

TEST_F(ConfigTest, SaveReplacesWiderFileWithOwnerOnlyOneAndLeavesNoTemporaries) {
  writeConfig("editor: vim\n");
  chmod(path().c_str(), 0644);
  ASSERT_TRUE(Save(DefaultConfig()).ok());
  EXPECT_EQ(ModeOf(path()), 0600u);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ConfigTest, SaveFailuresNameThePathAndLeaveNoTemporaries) {
  // The configuration directory's parent is a regular file.
  WriteAll(root_ + "/plain", "x");
  setenv("QUORVIK_CONFIG_DIR", (root_ + "/plain/cfg").c_str(), 1);
  Status s = Save(DefaultConfig());
  ASSERT_FALSE(s.ok());
  // The error names the component that is in the way, the regular file, and not the cfg directory
  // below it.
  EXPECT_EQ(s.error().message, "mkdir " + root_ + "/plain: not a directory");

  // The target is a directory: the rename fails and nothing is left behind.
  setenv("QUORVIK_CONFIG_DIR", dir_.c_str(), 1);
  fs::create_directories(path());
  s = Save(DefaultConfig());
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message, "rename " + path() + ": is a directory");
  // The one entry left is the directory named config.yaml, so the temporary file was removed after
  // the failed rename.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(ConfigTest, ValuesRoundTripThroughTheFile) {
  // The explicit length 5 keeps the zero byte and the x after it; a plain literal would end at the
  // zero.
  const std::string values[] = {
      "",
      "plain",
      "https://h:8080/api?x=1&y=%20",
      "with space",
      " lead",
      "trail ",
      "a: b",
      "a #b",
      "#c",
      "- dash",
      "[x]",
      "{x}",
      "'single'",
      "\"double\"",
      "back\\slash",
      "line\nnext",
      "tab\tx",
      "\r",
      std::string("nul\0x", 5),
      "\x7f",
      "~",
      "null",
      "NULL",
      "true",
      "No",
      "off",
      "123",
      "-1",
      ".5",
      "0x1F",
      "1e3",
      "é ü 中文",
      "\xff\xfe",
      "*alias",
      "&anchor",
      "!tag",
      "%percent",
      "@at",
      "`tick`",
      "|",
      ">",
      "key:",
      "?",
      ":",
      "---",
      "...",
      "a,b",
      "x\xc2\x85y",
      "\xef\xbb\xbf",
  };
  for (const auto& v : values) {
    // base_url takes only addresses through Set; a file may hold any text there all the same.
    ASSERT_TRUE(Save({v, "table", "", ""}).ok()) << v;
    // Set loads the file and writes it again, so base_url passes through the writer and the reader
    // twice before the check.
    ASSERT_TRUE(Set("pager", v).ok()) << v;
    auto c = Load();
    ASSERT_TRUE(c.ok()) << v << ": " << c.error().message;
    EXPECT_EQ(c->pager, v);
    EXPECT_EQ(c->base_url, v.empty() ? kDefaultBaseURL : v);
    // One line per key, whatever the value holds.
    std::string text = ReadAll(path());
    // base_url, default_format and pager make three lines; an empty pager is left out, which makes
    // two. A line break inside a value must therefore be written as an escape.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), v.empty() ? 2 : 3) << text;
  }
}

// The bytes of each form: plain, or double quotes with only the escapes every reader knows and
// every byte from 0x80 up as it is (also when it is not UTF-8).
TEST_F(ConfigTest, ValuesAreWrittenInTheirExactForm) {
  struct Case {
    std::string value, line;
  };
  // A colon within a word stays plain, as in h:8080, but one at the end needs quotes because YAML
  // would read a key. A leading digit is enough for quotes, as in 1abc, and the reserved words
  // match in any mix of case, as in nULl and yES.
  const Case cases[] = {
      {"https://h:8080/api?x=1&y=%20", "pager: https://h:8080/api?x=1&y=%20"},
      {"_x", "pager: _x"},
      {".x", "pager: .x"},
      {"less -R", "pager: \"less -R\""},
      {"key:", "pager: \"key:\""},
      {"-x", "pager: \"-x\""},
      {"nULl", "pager: \"nULl\""},
      {"yES", "pager: \"yES\""},
      {"1abc", "pager: \"1abc\""},
      {"a\"b\\c", "pager: \"a\\\"b\\\\c\""},
      {"l\nt\tr\r", "pager: \"l\\nt\\tr\\r\""},
      {std::string("\0\x07\x08\x0c\x1b\x7f", 6), "pager: \"\\x00\\x07\\x08\\x0C\\x1B\\x7F\""},
      {"\xc3\xa9", "pager: \"\xc3\xa9\""},
      {"\xff\xfe", "pager: \"\xff\xfe\""},
      {"x\xc2\x85\xc2\xa0y", "pager: \"x\xc2\x85\xc2\xa0y\""},
      {"\xf0\x9f\x98\x80", "pager: \"\xf0\x9f\x98\x80\""},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(Save({"https://h/api", "json", "", c.value}).ok()) << c.value;
    EXPECT_EQ(ReadAll(path()), "base_url: https://h/api\ndefault_format: json\n" + c.line + "\n");
    EXPECT_EQ(*Get("pager"), c.value);
  }
}

// Values that a YAML reader could take for a number, a date, a boolean, null or something else
// are quoted in the file, so that any reader, also a YAML 1.1 one, reads the same text back.
TEST_F(ConfigTest, NumberLikeValuesAreWrittenAsText) {
  struct Case {
    std::string value, line;
  };
  // Some forms are numbers only to certain readers: YAML 1.1 takes 190:20:30 as base 60, which is
  // 190*3600 + 20*60 + 30 = 685230, and ignores underscores in digits, as in 1_000. The last four
  // show that a digit, dot, equals sign or slash elsewhere in a word needs no quotes.
  const Case cases[] = {
      {"123", "pager: \"123\""},
      {"0x1F", "pager: \"0x1F\""},
      {"1e3", "pager: \"1e3\""},
      {"-1", "pager: \"-1\""},
      {".5", "pager: \".5\""},
      {"._5", "pager: \"._5\""},
      {"1_000", "pager: \"1_000\""},
      {"0o17", "pager: \"0o17\""},
      {"190:20:30", "pager: \"190:20:30\""},
      {"2024-01-02", "pager: \"2024-01-02\""},
      {".inf", "pager: \".inf\""},
      {".NaN", "pager: \".NaN\""},
      {"Yes", "pager: \"Yes\""},
      {"off", "pager: \"off\""},
      {"~", "pager: \"~\""},
      {"Null", "pager: \"Null\""},
      {"<<", "pager: \"<<\""},
      {"=", "pager: \"=\""},
      {"less", "pager: less"},
      {"v1.2", "pager: v1.2"},
      {"a=b", "pager: a=b"},
      {"/usr/bin/less", "pager: /usr/bin/less"},
  };
  nlohmann::json reads = nlohmann::json::array();
  for (const Case& c : cases) {
    ASSERT_TRUE(Set("pager", c.value).ok()) << c.value;
    std::string text = ReadAll(path());
    // The leading newline ties the match to the start of a line; base_url is written first, so a
    // newline always comes before pager.
    EXPECT_NE(text.find("\n" + c.line + "\n"), std::string::npos) << text;
    EXPECT_EQ(*Get("pager"), c.value);
    reads.push_back({c.value, text, {{"pager"}}});
  }
  // The files are collected in the loop and handed to PyYAML together, as a second reader
  // independent of Load, which might share a mistake with the writer.
  EXPECT_EQ(testing_support::PyYAMLProblems(reads), "");
}

TEST_F(ConfigTest, SetAndGetSelectKeysExactly) {
  const std::string before = "theme: dark\neditor: vim\n";
  writeConfig(before);
  // Reading an unknown key succeeds with an empty text, even when the file holds other unknown
  // keys; only Set reports it as an error.
  auto color = Get("color");
  ASSERT_TRUE(color.ok());
  EXPECT_EQ(*color, "");
  ASSERT_TRUE(Set("pager", "less").ok());  // a known key: file rewritten without the extras
  EXPECT_EQ(ReadAll(path()), std::string("base_url: ") + kDefaultBaseURL +
                                 "\ndefault_format: table\neditor: vim\npager: less\n");

  ASSERT_TRUE(Set("base_url", "").ok());  // stored empty, loaded as the default
  EXPECT_NE(ReadAll(path()).find("base_url: \"\"\n"), std::string::npos);
  EXPECT_EQ(*Get("base_url"), kDefaultBaseURL);

  ASSERT_TRUE(Set("default_format", "yaml").ok());
  EXPECT_EQ(*Get("default_format"), "yaml");
}

// Set starts from the loaded defaults, so base_url and default_format are written out although
// only editor was given.
TEST_F(ConfigTest, SetWithoutFileCreatesItWithDefaults) {
  ASSERT_TRUE(Set("editor", "vim").ok());
  EXPECT_EQ(ReadAll(path()),
            std::string("base_url: ") + kDefaultBaseURL + "\ndefault_format: table\neditor: vim\n");
}

// What Set cannot store is refused before the file is read, so the file stays as it was, even
// when it does not decode; values that a file already holds still load.
TEST_F(ConfigTest, SetRefusesWhatItCannotStore) {
  const std::string before = "base_url: not an address\ndefault_format: xml\ntheme: dark\n";
  struct Case {
    std::string key, value, error;  // error: what Set reports
  };
  const Case cases[] = {
      {"color", "red", "unknown key \"color\": use base_url, default_format, editor or pager"},
      {"Editor", "nano", "unknown key \"Editor\": use base_url, default_format, editor or pager"},
      {"", "x", "unknown key \"\": use base_url, default_format, editor or pager"},
      {"default_format", "xml", "invalid default_format \"xml\": use json, table or yaml"},
      {"default_format", "YAML", "invalid default_format \"YAML\": use json, table or yaml"},
      {"base_url", "forge.example/api",
       "invalid base_url \"forge.example/api\": use an http or https address with a host"},
      {"base_url", "ftp://h/api",
       "invalid base_url \"ftp://h/api\": use an http or https address with a host"},
      {"base_url", "https:///api",
       "invalid base_url \"https:///api\": use an http or https address with a host"},
      {"base_url", "https://h:port/api",
       "invalid base_url \"https://h:port/api\": use an http or https address with a host"},
      {"base_url", "https://h\n/api",
       "invalid base_url \"https://h\\n/api\": use an http or https address with a host"},
  };
  // The second content doesn't decode, yet the message wanted is still the one about the key or
  // value, which proves that this check comes before the file is read.
  for (const std::string& file : {before, std::string("base_url: [unclosed\n")}) {
    for (const Case& c : cases) {
      writeConfig(file);
      Status s = Set(c.key, c.value);
      ASSERT_FALSE(s.ok()) << c.key << "=" << c.value;
      EXPECT_EQ(s.error().message, c.error);
      EXPECT_EQ(ReadAll(path()), file);
    }
  }
  // The loop ended with the undecodable content, on which the accepted calls below would fail.
  writeConfig(before);
  auto loaded = Load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->base_url, "not an address");
  EXPECT_EQ(loaded->format, "xml");

  // Accepted; the third member is what Get gives back (an empty value reads as the default).
  const Case accepted[] = {
      {"base_url", "http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api"},
      {"base_url", "HTTPS://[::1]/api?x=1", "HTTPS://[::1]/api?x=1"},
      {"base_url", "", kDefaultBaseURL},
      {"default_format", "yaml", "yaml"},
      {"default_format", "", "table"},
      {"editor", "anything at all", "anything at all"},
  };
  // The file isn't reset between these cases. The first one succeeds while default_format is still
  // xml, so Set judges only the value it is given and not those already stored.
  for (const Case& c : accepted) {
    EXPECT_TRUE(Set(c.key, c.value).ok()) << c.key << "=" << c.value;
    EXPECT_EQ(*Get(c.key), c.error);
  }
}

}  // namespace
}  // namespace qv::config
