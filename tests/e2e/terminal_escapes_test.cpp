// Forge text holding terminal escape sequences (a window title, clearing the screen, an OSC 52
// clipboard write), a bare carriage return and a C1 control: the table form, every message on
// standard error and the auth lines show them visibly, so that the forge cannot act on the
// user's terminal; JSON and YAML escape them as before.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

// ESC ] 0 ; title BEL, clear screen, cursor home, OSC 52 clipboard write, CR, C1 CSI (U+009B).
const std::string kHostile =
    "\x1b]0;owned\x07\x1b[2J\x1b[H\x1b]52;c;aGk=\x07\rfake prompt $ \xc2\x9b" "31m";
const std::string kShown =
    "\\x1b]0;owned\\x07\\x1b[2J\\x1b[H\\x1b]52;c;aGk=\\x07\\x0dfake prompt $ \\u009b31m";

// No byte that a terminal would act on: C0 but line break and tab, DEL, C1 in UTF-8.
bool inert(const std::string& text) {
  for (size_t i = 0; i < text.size(); i++) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n' && c != '\t') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      return false;
    }
  }
  return true;
}

// No C0 control but line break, and no DEL.
bool noC0(const std::string& text) {
  for (unsigned char c : text) {
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
  }
  return true;
}

std::string jsonText(const std::string& s) { return json(s).dump(); }

class TerminalEscapes : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-terminal-escapes";
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(TerminalEscapes, TableFormShowsThemVisibly) {
  forge_.On("GET", "/api/v1/o/r/issues.json",
            forge::Json(R"({"total_count":1,"issues":[{"id":1,"title":)" + jsonText(kHostile) +
                        R"(,"k)" "\\u001b" R"([31m":"plain"}]})"));
  auto list = env_.Run({"issue", "+list", "--owner", "o", "--repo", "r", "--format", "table"});
  ASSERT_EQ(list.exit_code, 0) << list.err;
  EXPECT_TRUE(inert(list.out)) << list.out;
  // The rule under a column is as wide as the header shown.
  EXPECT_EQ(list.out, "id  title" + std::string(kShown.size() - 5 + 2, ' ') + "k\\x1b[31m\n" +
                          "--  -----" + std::string(kShown.size() - 5 + 2, ' ') + "---------\n" +
                          "1   " + kShown + "  plain\n");

  forge_.On("GET", "/api/users/me.json",
            forge::Json(R"({"login":)" + jsonText(kHostile) + R"(,"id":3})"));
  auto me = env_.Run({"user", "+me", "--format", "table"});
  ASSERT_EQ(me.exit_code, 0) << me.err;
  EXPECT_TRUE(inert(me.out)) << me.out;
  EXPECT_NE(me.out.find("login  " + kShown + "\n"), std::string::npos) << me.out;
}

TEST_F(TerminalEscapes, JSONAndYAMLEscapeThemAsBefore) {
  forge_.On("GET", "/api/users/me.json", forge::Json(R"({"login":)" + jsonText(kHostile) + "}"));
  auto asJSON = env_.Run({"user", "+me", "--format", "json"});
  ASSERT_EQ(asJSON.exit_code, 0) << asJSON.err;
  // JSON escapes C0 controls (it leaves U+0080 to U+009F as UTF-8, as JSON allows).
  EXPECT_TRUE(noC0(asJSON.out)) << asJSON.out;
  EXPECT_NE(asJSON.out.find(R"("login": "\u001b]0;owned\u0007\u001b[2J)"), std::string::npos)
      << asJSON.out;
  EXPECT_EQ(json::parse(asJSON.out)["data"]["login"], kHostile);
  auto asYAML = env_.Run({"user", "+me", "--format", "yaml"});
  ASSERT_EQ(asYAML.exit_code, 0) << asYAML.err;
  EXPECT_TRUE(inert(asYAML.out)) << asYAML.out;
}

TEST_F(TerminalEscapes, MessagesOnStandardErrorShowThemVisibly) {
  forge_.On("GET", "/api/users/a.json", forge::Json(kHostile + "\ttab\nsecond line", 404));
  forge_.On("GET", "/api/users/b.json",
            forge::Json(R"({"status":-1,"message":)" + jsonText(kHostile) + "}"));
  auto http = env_.Run({"user", "+info", "--login", "a"});
  EXPECT_EQ(http.exit_code, 1);
  // Line breaks and tabs stay as they are.
  EXPECT_EQ(http.err, "[404] HTTP 404: " + kShown + "\ttab\nsecond line\n");
  auto forgeStatus = env_.Run({"user", "+info", "--login", "b"});
  EXPECT_EQ(forgeStatus.exit_code, 1);
  EXPECT_EQ(forgeStatus.err, "[-1] " + kShown + "\n");
  // The api command's failure envelope in the table form.
  auto api = env_.Run({"api", "GET", "/users/a", "--format", "table"});
  EXPECT_EQ(api.exit_code, 0);
  EXPECT_EQ(api.out, "Error: HTTP 404: " + kShown + "\ttab\nsecond line\n");
}

TEST_F(TerminalEscapes, AuthStatusShowsThemVisibly) {
  env_.env.erase("QUORVIK_TOKEN");
  e2e::WriteFile(env_.credentials_path(), "tok-terminal-stored");
  forge_.On("GET", "/api/users/me.json",
            forge::Json(R"({"login":)" + jsonText(kHostile) + R"(,"name":)" +
                        jsonText("\r\x1b[2K" + kHostile) + "}"));
  auto status = env_.Run({"auth", "status"});
  EXPECT_EQ(status.exit_code, 0);
  EXPECT_EQ(status.out, "\u2713 Logged in as " + kShown + " (\\x0d\\x1b[2K" + kShown + ")\n");

  forge_.On("GET", "/api/users/me.json", forge::Json(kHostile, 401));
  status = env_.Run({"auth", "status"});
  EXPECT_EQ(status.out, "\u2713 Token stored (but cannot verify: HTTP 401: " + kShown + ")\n");
}

}  // namespace
