/*
 * Runs StoreToken, LoadCredential and DeleteToken against a real credential file below a temporary
 * home directory. The fixture points HOME there and unsets the session bus variables before each
 * test, then puts the environment and the umask back. The tests read the file's bytes and modes
 * directly as well as through LoadCredential, so that a mistake shared by storing and loading
 * would still show.
 */
#include "auth/token_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "test_helpers.h"

namespace qv::auth {
namespace {

namespace fs = std::filesystem;
using testing_support::ModeOf;
using testing_support::ReadAll;

// No keyring is reachable: no session bus address at all, so every operation uses the file.
class TokenStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = testing_support::MakeTempDir("qv-token");
    ASSERT_NE(home_, "");
    for (const char* name : kVars) unsetenv(name);
    setenv("HOME", home_.c_str(), 1);
    // The configuration may live elsewhere; the credential stays under the home directory.
    setenv("QUORVIK_CONFIG_DIR", (home_ + "/elsewhere").c_str(), 1);
    // A fixed umask makes the modes independent of the caller's. Under 022 a plainly created file
    // is 0644 and a directory 0755, so the 0600 and 0700 expected below must come from the store
    // itself.
    oldMask_ = umask(022);
  }
  void TearDown() override {
    umask(oldMask_);
    savedEnv_.Restore();
    std::error_code ec;
    fs::remove_all(home_, ec);
  }
  std::string dir() const { return home_ + "/.config/quorvik-cli"; }
  std::string file() const { return dir() + "/credentials"; }

  static constexpr const char* kVars[] = {"HOME", "QUORVIK_CONFIG_DIR", "DBUS_SESSION_BUS_ADDRESS",
                                          "XDG_RUNTIME_DIR"};
  std::string home_;
  // Filled while the fixture is constructed, which is before SetUp changes these variables;
  // Restore in TearDown therefore brings back the outer values.
  testing_support::SavedEnvironment savedEnv_{{std::begin(kVars), std::end(kVars)}};
  mode_t oldMask_ = 0;
};

TEST_F(TokenStoreTest, StoresExactBytesInOwnerOnlyFile) {
  // Each token replaces the one before, some of them shorter, so a leftover tail would show. The
  // empty token counts as stored, and the last one is not valid UTF-8.
  const std::string tokens[] = {"abc123", "cookie:a=1; b=2", " spaced \t", "", "é\xff"};
  for (const auto& token : tokens) {
    ASSERT_TRUE(StoreToken(token, "").ok()) << token;
    EXPECT_EQ(ReadAll(file()), token);
    EXPECT_EQ(ModeOf(file()), 0600u);
    EXPECT_EQ(ModeOf(dir()), 0700u);
    auto loaded = LoadCredential();
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    EXPECT_EQ(loaded->secret, token);
  }
  EXPECT_FALSE(fs::exists(home_ + "/elsewhere"));
}

TEST_F(TokenStoreTest, ReplacesWiderFileWithOwnerOnlyOne) {
  fs::create_directories(dir());
  std::ofstream(file()) << "old-token-that-is-longer";
  chmod(file().c_str(), 0644);
  ASSERT_TRUE(StoreToken("new", "").ok());
  EXPECT_EQ(ReadAll(file()), "new");
  EXPECT_EQ(ModeOf(file()), 0600u);
  // One entry means that replacing the file left no temporary file beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir()), fs::directory_iterator()), 1);
}

TEST_F(TokenStoreTest, LoadsEditedFileUnchanged) {
  fs::create_directories(dir());
  std::ofstream(file()) << "tok\n";
  auto loaded = LoadCredential();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->secret, "tok\n");
}

TEST_F(TokenStoreTest, MissingFileErrorsNameThePath) {
  auto loaded = LoadCredential();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().message, "open " + file() + ": no such file or directory");
  // Nothing stored is no failure of the delete; it says so.
  bool removed = true;
  // `removed` starts as true so that the call has to write false; the next test starts from the
  // opposite value.
  EXPECT_TRUE(DeleteToken(&removed).ok());
  EXPECT_FALSE(removed);
}

TEST_F(TokenStoreTest, DeleteRemovesTheFile) {
  ASSERT_TRUE(StoreToken("t", "").ok());
  bool removed = false;
  ASSERT_TRUE(DeleteToken(&removed).ok());
  EXPECT_TRUE(removed);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_FALSE(LoadCredential().ok());
}

TEST_F(TokenStoreTest, UnwritableHomeFailsWithoutMentioningTheToken) {
  std::ofstream(home_ + "/.config") << "not a directory";
  Status s = StoreToken("secret-value", "").status();
  ASSERT_FALSE(s.ok());
  // Comparing the whole message also proves that the token is not in it.
  EXPECT_EQ(s.error().message, "mkdir " + home_ + "/.config: not a directory");
}

TEST_F(TokenStoreTest, BusAddressPointingNowhereFallsBackToFile) {
  setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home_ + "/no-such-bus").c_str(), 1);
  ASSERT_TRUE(StoreToken("via-file", "").ok());
  EXPECT_EQ(ReadAll(file()), "via-file");
  auto loaded = LoadCredential();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->secret, "via-file");
  ASSERT_TRUE(DeleteToken().ok());
  EXPECT_FALSE(fs::exists(file()));
}

}  // namespace
}  // namespace qv::auth
