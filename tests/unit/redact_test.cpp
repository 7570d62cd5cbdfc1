// The one redaction of printed URLs and forge texts: remembered credentials and userinfo
// passwords become "***", and the search ends for every credential.
#include "util/redact.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::util::redact {
namespace {

class Redaction : public ::testing::Test {
 protected:
  void SetUp() override { ForgetSecrets(); }
  void TearDown() override { ForgetSecrets(); }
};

TEST_F(Redaction, HidesEveryFormOfARememberedToken) {
  RememberSecret("tok en/1+");
  EXPECT_EQ(Redact("a tok en/1+ b"), "a *** b");
  EXPECT_EQ(Redact("?access_token=tok+en%2F1%2B&x=1"), "?access_token=***&x=1");
  EXPECT_EQ(Redact("?access_token=tok%20en%2F1%2B"), "?access_token=***");
  EXPECT_EQ(Redact("nothing here"), "nothing here");
}

TEST_F(Redaction, HidesACookieCredentialItsPairsAndValues) {
  RememberSecret("cookie:sid=abcd1234; auto=wxyz9876");
  EXPECT_EQ(Redact("cookie:sid=abcd1234; auto=wxyz9876"), "***");
  EXPECT_EQ(Redact("Cookie: sid=abcd1234; auto=wxyz9876"), "Cookie: ***");
  EXPECT_EQ(Redact("sid=abcd1234"), "sid=***");
  EXPECT_EQ(Redact("auto=wxyz9876;"), "auto=***;");
  // A short value would blank out ordinary text: only whole credentials of any length count.
  ForgetSecrets();
  RememberSecret("cookie:a=1");
  EXPECT_EQ(Redact("page 1 of cookie:a=1"), "page 1 of ***");
}

// The old loop searched again where it had just written "***", so a credential made of
// asterisks (or one that "***" contains) never ended.
TEST_F(Redaction, EndsForEveryCredentialEvenOneMadeOfAsterisks) {
  struct Case {
    std::string secret;
    std::string text;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"*", "a*b**", "a***b******"},
      {"**", "x***y", "x****y"},
      {"***", "x***y******", "x***y******"},
      {"****", "********", "******"},
      {"*a", "*a*a*", "*******"},
      {"a", "aaa", "*********"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RedactWith(c.text, {c.secret}), c.shown) << c.secret;
  }
  RememberSecret("***");
  EXPECT_EQ(Redact(R"(Get "http://h/api/***.json?access_token=***": refused)"),
            R"(Get "http://h/api/***.json?access_token=***": refused)");
}

TEST_F(Redaction, LongerSecretWinsWhereTwoStartTogether) {
  EXPECT_EQ(RedactWith("abcdef", {"abc", "abcdef"}), "***");
  EXPECT_EQ(RedactWith("abcdeg", {"abc", "abcdef"}), "***deg");
}

TEST_F(Redaction, HidesThePasswordOfEveryURLsUserinfo) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"https://user:hunter2@forge.example/api", "https://user:***@forge.example/api"},
      {"Get \"http://u:p%40ss@127.0.0.1:9/x\": refused",
       "Get \"http://u:***@127.0.0.1:9/x\": refused"},
      {"http://u:a@b@host?x", "http://u:***@host?x"},
      {"http://:secret@host", "http://:***@host"},
      {"two: http://a:1@h1/ and https://b:2@h2#f", "two: http://a:***@h1/ and https://b:***@h2#f"},
      // No password, or no userinfo: nothing to hide.
      {"https://user@host/a:b@c", "https://user@host/a:b@c"},
      {"https://host:8080/x?y=a:b@c", "https://host:8080/x?y=a:b@c"},
      // The authority ends where the query, the fragment or the quoted text around it does.
      {"https://host?q=a:b@c", "https://host?q=a:b@c"},
      {"https://host#a:b@c", "https://host#a:b@c"},
      {"\"https://host\"a:b@c", "\"https://host\"a:b@c"},
      {"'https://host'a:b@c", "'https://host'a:b@c"},
      {"<https://host>a:b@c", "<https://host>a:b@c"},
      {"https://host\\a:b@c", "https://host\\a:b@c"},
      {"mailto:a:b@c", "mailto:a:b@c"},
      {"://", "://"},
      {"x://@", "x://@"},
  };
  for (const auto& c : cases) EXPECT_EQ(Redact(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace qv::util::redact
