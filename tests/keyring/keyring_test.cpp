// The credential store against a real Secret Service (gnome-keyring on the private session bus
// that run_in_session.sh provides), and against buses where no usable service answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "e2e/spawn.h"
#include "forge/forge.h"

namespace {

const std::string kItemPrefix = "/org/freedesktop/secrets/collection/login/";
const std::string kLabelAndAttributes =
    "Password for 'default' on 'quorvik-cli'|service=quorvik-cli,username=default";

// A helper process that runs until the test ends; its first output line tells that it is ready.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = e2e::Spawn(
        argv, env,
        {e2e::Stream::Inherit(), e2e::Stream::Descriptor(out[1]), e2e::Stream::Discard(), ""});
    close(out[1]);
    out_ = out[0];
  }
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
  }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // The first line the process writes, without its line break; "" if it ends or stays silent
  // for half a minute.
  std::string FirstLine() {
    std::string line;
    char c;
    while (out_ >= 0) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 30000) <= 0 || read(out_, &c, 1) != 1 || c == '\n') break;
      line += c;
    }
    return line;
  }

  // Everything written from now until a line starts with `marker` (that line included), or
  // until the process ends or stays silent for half a minute.
  std::string ReadThroughLine(const std::string& marker) {
    std::string text;
    size_t lineStart = 0;
    char c;
    while (out_ >= 0) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 30000) <= 0 || read(out_, &c, 1) != 1) break;
      text += c;
      if (c != '\n') continue;
      size_t indent = text.find_first_not_of(' ', lineStart);
      if (text.compare(indent, marker.size(), marker) == 0) break;
      lineStart = text.size();
    }
    return text;
  }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
};

class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "needs the session bus of keyring/run_in_session.sh";
    const char* path = std::getenv("PATH");
    env_ = {{"PATH", path ? path : "/usr/bin:/bin"},
            {"HOME", home_.path()},
            {"LANG", "C.UTF-8"},
            {"DBUS_SESSION_BUS_ADDRESS", bus}};
    // The keyring is shared by every test of the session; start each one without the entries.
    for (const char* account : {"default", "b"}) {
      run({"secret-tool", "clear", "service", "quorvik-cli", "username", account});
    }
  }

  e2e::ProcResult run(const std::vector<std::string>& argv, const std::string& input = "") {
    e2e::ProcOptions opts;
    opts.env = env_;
    opts.input = input;
    opts.cwd = home_.path();
    return e2e::RunProcess(argv, opts);
  }
  // quorvik-cli itself, with this test's environment.
  e2e::ProcResult cli(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv{QUORVIK_CLI_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, input);
  }
  e2e::ProcResult tool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{TOKEN_TOOL_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv);
  }
  std::string load() {
    auto r = tool({"load"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return r.out;
  }
  // One line per keyring item under the two attributes: "label|attributes|secret" after
  // checking that the item lies in the login collection.
  std::vector<std::string> items(const std::string& account = "default") {
    auto r = run({SYSTEM_PYTHON3, INSPECT_ITEMS_PATH, account});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      EXPECT_EQ(line.rfind(kItemPrefix, 0), 0u) << line;
      // path|label|attributes|content type|secret: keep label, attributes and secret.
      std::vector<std::string> fields;
      std::istringstream parts(line);
      for (std::string f; std::getline(parts, f, '|');) fields.push_back(f);
      if (fields.size() < 5) {
        ADD_FAILURE() << line;
        continue;
      }
      // gnome-keyring adds the generic schema's name when it reads its file back from disk,
      // which it may do at any moment; what the store itself sends is checked on the bus.
      std::string attributes = fields[2];
      const std::string added = ",xdg:schema=org.freedesktop.Secret.Generic";
      if (attributes.ends_with(added)) attributes.resize(attributes.size() - added.size());
      lines.push_back(fields[1] + "|" + attributes + "|" + fields[4]);
    }
    return lines;
  }
  std::string credentials() const { return home_.Join(".config/quorvik-cli/credentials"); }

  // A bus of our own with no service that could be activated on it.
  std::unique_ptr<Background> startEmptyBus() {
    std::string config = home_.Join("bus.conf");
    e2e::WriteFile(config,
                   "<busconfig><type>session</type><listen>unix:path=" + home_.Join("bus") +
                       "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                       "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    auto bus = std::make_unique<Background>(
        std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address",
                                 "--config-file=" + config},
        env_);
    env_["DBUS_SESSION_BUS_ADDRESS"] = bus->FirstLine();
    EXPECT_NE(env_["DBUS_SESSION_BUS_ADDRESS"], "");
    return bus;
  }

  // Falls back to the file for storing, loading and deleting.
  void expectFileFallback() {
    auto stored = tool({"store", "via-file"});
    ASSERT_EQ(stored.exit_code, 0) << stored.err;
    EXPECT_EQ(e2e::ReadFile(credentials()), "via-file");
    EXPECT_EQ(load(), "via-file");
    auto deleted = tool({"delete"});
    EXPECT_EQ(deleted.exit_code, 0) << deleted.err;
    EXPECT_FALSE(e2e::FileExists(credentials()));
  }

  e2e::TempDir home_;
  std::map<std::string, std::string> env_;
};

TEST_F(KeyringTest, StoreWritesOneLoginItemAndNoFile) {
  // Watch the creation request: it carries the two attributes and nothing else.
  Background monitor({"dbus-monitor", "--session",
                      "type='method_call',interface='org.freedesktop.Secret.Collection',"
                      "member='CreateItem'"},
                     env_);
  // It is watching once the bus has taken its name away (NameAcquired, then NameLost).
  ASSERT_NE(monitor.FirstLine(), "") << "dbus-monitor did not start";
  ASSERT_NE(monitor.ReadThroughLine("signal").find("member=NameLost"), std::string::npos);
  auto r = tool({"store", "tok one"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // The request's last argument is the replace switch.
  std::string request = monitor.ReadThroughLine("boolean ");
  EXPECT_NE(request.find("member=CreateItem"), std::string::npos) << request;
  EXPECT_NE(request.find("string \"service\"\n"), std::string::npos) << request;
  EXPECT_NE(request.find("string \"username\"\n"), std::string::npos) << request;
  EXPECT_EQ(request.find("xdg:schema"), std::string::npos) << request;
  EXPECT_EQ(items(), std::vector<std::string>{kLabelAndAttributes + "|tok one"});
  auto lookup = run({"secret-tool", "lookup", "service", "quorvik-cli", "username", "default"});
  EXPECT_EQ(lookup.exit_code, 0);
  EXPECT_EQ(lookup.out, "tok one");
  EXPECT_FALSE(e2e::FileExists(credentials()));
  EXPECT_EQ(load(), "tok one");
}

TEST_F(KeyringTest, TokensRoundTripByteForByte) {
  for (const std::string token :
       {"cookie:a=1; b=2", "ends with newline\n", " spaced ", "中文", ""}) {
    auto r = tool({"store", token});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(load(), token);
  }
  EXPECT_FALSE(e2e::FileExists(credentials()));
}

TEST_F(KeyringTest, FindsAndReplacesAnEntryWrittenByAnotherTool) {
  auto other = run(
      {"secret-tool", "store", "--label=Other", "service", "quorvik-cli", "username", "default"},
      "from-other");
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(load(), "from-other");

  ASSERT_EQ(tool({"store", "mine"}).exit_code, 0);
  ASSERT_EQ(tool({"store", "mine again"}).exit_code, 0);
  // One entry is left, ours; gnome-keyring updates the other tool's item in place, so that item
  // may keep an attribute of its own beside the two.
  auto left = items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("Password for 'default' on 'quorvik-cli'|service=quorvik-cli,", 0), 0u);
  EXPECT_TRUE(left[0].ends_with("|mine again")) << left[0];
}

// Items of other tools with our two attributes and one of their own are found by the two. The
// replace switch of the creation takes the place of one item at most (and none in a store that
// matches attributes exactly); storing must remove the others, or reading back could find one
// of them in place of ours.
TEST_F(KeyringTest, StoringRemovesForeignItemsWithAnExtraAttribute) {
  for (const std::string origin : {"tool-a", "tool-b"}) {
    auto other = run({"secret-tool", "store", "--label=Foreign", "service", "quorvik-cli",
                      "username", "default", "origin", origin},
                     "from-" + origin);
    ASSERT_EQ(other.exit_code, 0) << other.err;
  }
  ASSERT_EQ(items().size(), 2u);

  ASSERT_EQ(tool({"store", "mine"}).exit_code, 0);
  auto left = items();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_TRUE(left[0].ends_with("|mine")) << left[0];
  EXPECT_EQ(load(), "mine");
}

// A copy left in the file by an earlier fallback would come back as the credential once the
// keyring entry is gone.
TEST_F(KeyringTest, StoreInTheKeyringRemovesACopyInTheFile) {
  e2e::WriteFile(credentials(), "file-token");
  ASSERT_EQ(tool({"store", "k"}).exit_code, 0);
  EXPECT_FALSE(e2e::FileExists(credentials()));
  EXPECT_EQ(load(), "k");
}

TEST_F(KeyringTest, DeleteRemovesTheCredentialFromBothStores) {
  // A token in the file and a newer one in the keyring (stored by another tool here).
  e2e::WriteFile(credentials(), "file-token");
  auto other = run(
      {"secret-tool", "store", "--label=Other", "service", "quorvik-cli", "username", "default"},
      "newer");
  ASSERT_EQ(other.exit_code, 0) << other.err;
  EXPECT_EQ(load(), "newer");

  ASSERT_EQ(tool({"delete"}).exit_code, 0);
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(e2e::FileExists(credentials()));  // the old token does not show through
  auto loaded = tool({"load"});
  EXPECT_EQ(loaded.exit_code, 1);
  EXPECT_EQ(loaded.err, "open " + credentials() + ": no such file or directory\n");
  // Nothing left: no failure either.
  auto again = tool({"delete"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
}

TEST_F(KeyringTest, BusWithoutSecretServiceFallsBackToFile) {
  auto bus = startEmptyBus();
  expectFileFallback();
  env_["DBUS_SESSION_BUS_ADDRESS"] = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_TRUE(items().empty());
}

TEST_F(KeyringTest, SecretServiceThatNeverAnswersFallsBackToFile) {
  auto bus = startEmptyBus();
  Background silent({SYSTEM_PYTHON3, "-c",
                     "import dbus, sys, time\n"
                     "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                     "bus.request_name('org.freedesktop.secrets')\n"
                     "print('ready', flush=True)\n"
                     "time.sleep(600)\n",
                     env_["DBUS_SESSION_BUS_ADDRESS"]},
                    env_);
  ASSERT_EQ(silent.FirstLine(), "ready");
  expectFileFallback();
}

TEST_F(KeyringTest, BusThatNeverSpeaksFallsBackToFile) {
  const std::string socket = home_.Join("silent.sock");
  Background silent({SYSTEM_PYTHON3, "-c",
                     "import socket, sys, time\n"
                     "s = socket.socket(socket.AF_UNIX)\n"
                     "s.bind(sys.argv[1])\n"
                     "s.listen(16)\n"
                     "print('ready', flush=True)\n"
                     "time.sleep(600)\n",
                     socket},
                    env_);
  ASSERT_EQ(silent.FirstLine(), "ready");
  env_["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket;
  expectFileFallback();
}

TEST_F(KeyringTest, AuthCommandsKeepTheTokenInTheKeyring) {
  forge::Forge forge;
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1","name":"User One"})"));
  env_["QUORVIK_CONFIG_DIR"] = home_.Join("cfg");
  e2e::WriteFile(home_.Join("cfg/config.yaml"), "base_url: " + forge.BaseURL() + "\n");

  auto login = cli({"auth", "login", "--token"}, "tok-cli\n");
  ASSERT_EQ(login.exit_code, 0) << login.err;
  EXPECT_NE(login.out.find("\u2713 Token saved\n"), std::string::npos) << login.out;
  auto lookup = run({"secret-tool", "lookup", "service", "quorvik-cli", "username", "default"});
  EXPECT_EQ(lookup.out, "tok-cli");
  EXPECT_FALSE(e2e::FileExists(credentials()));

  auto status = cli({"auth", "status"});
  EXPECT_EQ(status.out, "\u2713 Logged in as u1 (User One)\n");
  auto api = cli({"api", "GET", "/users/me"});
  EXPECT_EQ(api.exit_code, 0) << api.err;
  auto requests = forge.Requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_NE(request.query.find("access_token=tok-cli"), std::string::npos) << request.query;
  }

  auto logout = cli({"auth", "logout"});
  EXPECT_EQ(logout.out, "\u2713 Logged out\n");
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(cli({"auth", "status"}).out.rfind("\u2717 Not logged in\n", 0), 0u);
}

// The reviewer's case: a token in the credentials file and a newer one in the keyring. Logout
// used to remove the keyring item, say "Logged out", and leave the old file token in use.
TEST_F(KeyringTest, LogoutLeavesNoCredentialBehind) {
  forge::Forge forge;
  forge.On("GET", "/api/users/me.json", forge::Json(R"({"login":"u1"})"));
  env_["QUORVIK_CONFIG_DIR"] = home_.Join("cfg");
  e2e::WriteFile(home_.Join("cfg/config.yaml"), "base_url: " + forge.BaseURL() + "\n");
  e2e::WriteFile(credentials(), "tok-old-file");
  auto login = cli({"auth", "login", "--token"}, "tok-new-keyring\n");
  ASSERT_EQ(login.exit_code, 0) << login.err;
  EXPECT_FALSE(e2e::FileExists(credentials()));   // the keyring login removed the file copy
  e2e::WriteFile(credentials(), "tok-old-file");  // as a version that left it would have
  EXPECT_EQ(cli({"auth", "status"}).out, "\u2713 Logged in as u1\n");

  auto logout = cli({"auth", "logout"});
  EXPECT_EQ(logout.exit_code, 0) << logout.err;
  EXPECT_EQ(logout.out, "\u2713 Logged out\n");
  EXPECT_TRUE(items().empty());
  EXPECT_FALSE(e2e::FileExists(credentials()));
  EXPECT_EQ(cli({"auth", "status"}).out.rfind("\u2717 Not logged in\n", 0), 0u);
  forge.ClearRequests();
  cli({"api", "GET", "/users/me"});
  ASSERT_EQ(forge.Requests().size(), 1u);
  EXPECT_EQ(forge.Requests()[0].query.find("access_token"), std::string::npos);

  auto again = cli({"auth", "logout"});
  EXPECT_EQ(again.exit_code, 0) << again.err;
  EXPECT_EQ(again.out, "\u2717 Not logged in: no credential is stored\n");
}

// A session bus address that is set but empty counts as unset: the bus is the one at
// $XDG_RUNTIME_DIR/bus, and the credential goes to the Secret Service there.
TEST_F(KeyringTest, EmptyBusAddressMeansTheBusOfTheRuntimeDirectory) {
  auto bus = startEmptyBus();  // at HOME/bus, with a keyring of its own started on it
  auto keyring = run({"sh", "-c",
                      "printf '\\n' | gnome-keyring-daemon --unlock --components=secrets "
                      ">/dev/null"});
  ASSERT_EQ(keyring.exit_code, 0) << keyring.err;
  bool owned = false;
  for (int i = 0; i < 100 && !owned; i++) {
    owned = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                 "string:org.freedesktop.secrets"})
                .out.find("boolean true") != std::string::npos;
    if (!owned) usleep(100000);
  }
  ASSERT_TRUE(owned) << "gnome-keyring did not start on the test's bus";

  std::map<std::string, std::string> cliEnv = env_;
  cliEnv["DBUS_SESSION_BUS_ADDRESS"] = "";
  cliEnv["XDG_RUNTIME_DIR"] = home_.path();
  e2e::ProcOptions opts{.cwd = home_.path(), .env = cliEnv, .input = "tok-runtime-bus\n"};
  auto login = e2e::RunProcess({QUORVIK_CLI_PATH, "auth", "login", "--token"}, opts);
  ASSERT_EQ(login.exit_code, 0) << login.err;
  EXPECT_FALSE(e2e::FileExists(credentials()));
  auto lookup = run({"secret-tool", "lookup", "service", "quorvik-cli", "username", "default"});
  EXPECT_EQ(lookup.out, "tok-runtime-bus");
}

// Each profile has its own entry, under the account of its name; the default profile's entry is
// the one it always was. Beside each, the origin the credential was made for lies in a file
// without the secret, and no credentials file is written.
TEST_F(KeyringTest, ProfilesKeepTheirOwnEntries) {
  forge::Forge a, b;
  for (forge::Forge* forge : {&a, &b}) forge->SetDefault(forge::Json(R"({"login":"u1"})"));
  env_["QUORVIK_CONFIG_DIR"] = home_.Join("cfg");
  e2e::WriteFile(home_.Join("cfg/config.yaml"), "base_url: " + a.BaseURL() + "\n");
  ASSERT_EQ(cli({"profile", "create", "b", "--base-url", b.BaseURL()}).exit_code, 0);
  for (const auto& [args, token] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"auth", "login", "--token"}, "tok-keyring-a"},
           {{"--profile", "b", "auth", "login", "--token"}, "tok-keyring-b"}}) {
    auto login = cli(args, token + "\n");
    ASSERT_EQ(login.exit_code, 0) << login.err;
    EXPECT_EQ(login.err, "");  // no word of a plain-text file
  }
  EXPECT_EQ(items(), std::vector<std::string>{kLabelAndAttributes + "|tok-keyring-a"});
  EXPECT_EQ(items("b"), std::vector<std::string>{
                            "Password for 'b' on 'quorvik-cli'|service=quorvik-cli,username=b|"
                            "tok-keyring-b"});
  EXPECT_FALSE(e2e::FileExists(credentials()));
  EXPECT_FALSE(e2e::FileExists(home_.Join(".config/quorvik-cli/profiles/b/credentials")));
  EXPECT_EQ(e2e::ReadFile(home_.Join(".config/quorvik-cli/credentials.origin")), a.Origin() + "\n");
  EXPECT_EQ(e2e::ReadFile(home_.Join(".config/quorvik-cli/profiles/b/credentials.origin")),
            b.Origin() + "\n");

  EXPECT_EQ(cli({"--profile", "b", "auth", "status"}).out,
            "\u2713 Logged in as u1\n  Profile: b\n  Forge: " + b.BaseURL() +
                "\n  Credential: keyring\n");
  ASSERT_EQ(cli({"api", "GET", "/users/me"}).exit_code, 0);
  ASSERT_EQ(cli({"--profile", "b", "api", "GET", "/users/me"}).exit_code, 0);
  for (const auto& [forge, token] :
       {std::pair<forge::Forge*, std::string>{&a, "tok-keyring-a"}, {&b, "tok-keyring-b"}}) {
    auto requests = forge->Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& request : requests) EXPECT_EQ(request.query, "access_token=" + token);
  }
  auto list = cli({"profile", "list"});
  EXPECT_NE(list.out.find("* default  " + a.BaseURL() + "  keyring\n"), std::string::npos)
      << list.out;

  auto deleted = cli({"profile", "delete", "b"});
  EXPECT_EQ(deleted.out, "\u2713 Profile b deleted\n") << deleted.err;
  EXPECT_TRUE(items("b").empty());
  EXPECT_EQ(items().size(), 1u);
  EXPECT_FALSE(e2e::FileExists(home_.Join(".config/quorvik-cli/profiles/b")));
}

// Kept last: the login collection stays locked for the rest of the session, since no unlock
// prompt can be answered without a display.
TEST_F(KeyringTest, LockedKeyringWhosePromptFailsFallsBackToFile) {
  ASSERT_EQ(tool({"store", "in-keyring"}).exit_code, 0);
  auto lock = run({SYSTEM_PYTHON3, "-c",
                   "import dbus\n"
                   "bus = dbus.SessionBus()\n"
                   "service = dbus.Interface(bus.get_object('org.freedesktop.secrets',\n"
                   "    '/org/freedesktop/secrets'), 'org.freedesktop.Secret.Service')\n"
                   "service.Lock(['/org/freedesktop/secrets/collection/login'])\n"});
  ASSERT_EQ(lock.exit_code, 0) << lock.err;
  auto loaded = tool({"load"});
  EXPECT_EQ(loaded.exit_code, 1);
  EXPECT_EQ(loaded.err, "open " + credentials() + ": no such file or directory\n");
  expectFileFallback();
}

}  // namespace
