// No data loss: a process killed with SIGKILL at any moment of `config set` or
// `auth login --token` leaves the configuration file and the credentials file with either the
// old or the new content, never truncated or empty; a download that fails or is killed never
// replaces an existing file, and one that fails leaves no temporary file behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "forge/forge.h"

namespace {

using Clock = std::chrono::steady_clock;

// Lists a directory including names that start with a dot, which the temporary files have. A
// directory that cannot be opened gives an empty set, the same as an empty one.
std::set<std::string> entries(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.insert(name);
    }
    closedir(d);
  }
  return names;
}

// One run of the program: the arguments after its name, and the text fed to it as input. The token
// login needs the input; `config set` leaves it empty.
struct Step {
  std::vector<std::string> args;
  std::string input;
};

// Each round adds one to exactly one of the first three counters, so together they equal the
// number of rounds.
struct Tally {
  int killed_old = 0;  // killed, file still old
  int killed_new = 0;  // killed after the new content was in place
  int finished = 0;    // ended by itself before the kill
  size_t leftovers = 0;
};

// Kills `rounds` runs, each with SIGKILL after a random delay of up to twice the time of an
// uninterrupted run. steps(k) writes `contents[k]` to `path`; each round writes the content that
// is not there yet, and afterwards the file must hold the old or the new one.
Tally killRepeatedly(e2e::CliEnv& env, const std::string& path, int rounds,
                     const std::function<Step(int)>& steps, const std::string (&contents)[2]) {
  Tally tally;
  // Two uninterrupted runs set the stage (contents[1] in place) and time a run.
  auto start = Clock::now();
  for (int k = 0; k < 2; k++) {
    Step s = steps(k);
    e2e::ProcResult r = env.Run(s.args, s.input);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_TRUE(e2e::ReadFile(path) == contents[k]) << "uninterrupted run " << k;
  }
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start) / 2;
  std::mt19937 rng(12345);
  std::uniform_int_distribution<long> delay(0, span.count() * 2);
  for (int i = 0; i < rounds; i++) {
    int target = e2e::ReadFile(path) == contents[0] ? 1 : 0;
    Step s = steps(target);
    e2e::Child child(e2e::Launch(e2e::CliPath(), s.args), env.env, env.cwd, s.input);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    child.Signal(SIGKILL);
    std::optional<int> status = child.Wait(30);
    EXPECT_TRUE(status == 0 || status == 128 + SIGKILL) << "round " << i;
    std::string now = e2e::ReadFile(path);
    bool isNew = now == contents[target];
    bool isOld = now == contents[1 - target];
    EXPECT_TRUE(isNew || isOld) << "round " << i << ": " << now.size() << " bytes";
    if (status == 0) {
      EXPECT_TRUE(isNew) << "round " << i;
      tally.finished++;
    } else {
      (isNew ? tally.killed_new : tally.killed_old)++;
    }
  }
  return tally;
}

// Leftovers are printed, not limited: a process hit by SIGKILL gets no chance to clean up.
void report(const char* what, const Tally& t, size_t leftovers) {
  std::printf(
      "[ measured ] %s: %d killed before the change, %d killed after it, %d finished; "
      "%zu temporary files left by the kills\n",
      what, t.killed_old, t.killed_new, t.finished, leftovers);
}

TEST(NoDataLoss, ConfigSetKilledAtRandomPointsLeavesOldOrNewFile) {
  e2e::CliEnv env;
  // Values long enough that writing them takes more than one system call.
  // Large, so that kills land while it is being written; a Windows command line holds at most
  // 32767 characters.
  const size_t size = e2e::TargetIsWindows() ? 30000 : 100000;
  const std::string values[2] = {"http://a.example/api?" + std::string(size, 'a'),
                                 "http://b.example/api?" + std::string(size, 'b')};
  std::string path = env.config_dir() + "/config.yaml";
  std::string contents[2];
  for (int i = 0; i < 2; i++) {
    e2e::CliEnv scratch;
    ASSERT_EQ(scratch.Run({"config", "set", "base_url", values[i]}).exit_code, 0);
    contents[i] = e2e::ReadFile(scratch.config_dir() + "/config.yaml");
    ASSERT_NE(contents[i].find(values[i]), std::string::npos);
  }
  Tally t = killRepeatedly(
      env, path, 40,
      [&](int k) {
        return Step{{"config", "set", "base_url", values[k]}, ""};
      },
      contents);
  std::set<std::string> names = entries(env.config_dir());
  names.erase("config.yaml");
  for (const auto& n : names) EXPECT_EQ(n.rfind(".config.yaml.tmp-", 0), 0u) << n;
  report("config set", t, names.size());
  // The file still reads as a configuration.
  e2e::ProcResult get = env.Run({"config", "get", "base_url"});
  EXPECT_EQ(get.exit_code, 0) << get.err;
}

TEST(NoDataLoss, TokenLoginKilledAtRandomPointsLeavesOldOrNewCredentials) {
  e2e::CliEnv env;
  const std::string tokens[2] = {"tok-nodataloss-first-" + std::string(5000, '1'),
                                 "tok-nodataloss-second-" + std::string(5000, '2')};
  Tally t = killRepeatedly(
      env, env.credentials_path(), 40,
      [&](int k) {
        return Step{{"auth", "login", "--token"}, tokens[k] + "\n"};
      },
      tokens);
  std::set<std::string> names = entries(env.home() + "/.config/quorvik-cli");
  names.erase("credentials");
  // The origin the credential was made for (the default base URL's), beside it.
  if (names.erase("credentials.origin") > 0) {
    EXPECT_EQ(e2e::ReadFile(env.home() + "/.config/quorvik-cli/credentials.origin"),
              "https://quorvik.example\n");
  }
  // Temporaries of either file, which a kill may leave.
  for (const auto& n : names) EXPECT_EQ(n.rfind(".credentials.", 0), 0u) << n;
  report("auth login --token", t, names.size());
}

// ---- downloads ----

class NoDataLossDownload : public ::testing::Test {
 protected:
  NoDataLossDownload() {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "tok-nodataloss-download";
  }
  // The innermost braces make an object and the pair around them an array, so assets is a list
  // with one entry. With one pair fewer it would become a plain object.
  void release(const std::string& address) {
    nlohmann::json detail = {{"assets", {{{"name", "app.zip"}, {"download_url", address}}}}};
    forge_.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
  }
  std::vector<std::string> downloadArgs(const std::string& dir) {
    return {"release", "+download", "--id",    "1", "--asset", "app.zip",
            "--dir",   dir,         "--owner", "o", "--repo",  "r"};
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(NoDataLossDownload, FailedDownloadKeepsTheExistingFileAndLeavesNoTemporaryFile) {
  const size_t kBig = 6u << 20;  // cut after 3 MB: many pieces are on disk by then
  const struct {
    const char* name;
    // A list, since the redirect case needs an answer at both the first and the second address.
    std::vector<std::pair<std::string, forge::Response>> routes;
    // Only the start is fixed; what follows can vary, such as the URL after `Get "`.
    std::string err_prefix;
  } cases[] = {
      {"body cut short after megabytes",
       {{"/files/app.zip", {.body = std::string(kBig, 'n'), .cut_short = true}}},
       "failed to write file: "},
      {"HTTP 404",
       {{"/files/app.zip", forge::Json("Not Found", 404)}},
       "download failed: HTTP 404"},
      {"HTTP 500 after a redirect",
       {{"/files/app.zip", {.status = 302, .headers = {{"Location", "/files/moved.zip"}}}},
        {"/files/moved.zip", forge::Json("boom", 500)}},
       "download failed: HTTP 500"},
      {"redirect loop",
       {{"/files/app.zip", {.status = 302, .headers = {{"Location", "/files/app.zip"}}}}},
       "download failed: Get \""},
  };
  // The address stays the same for all rows; they change only what is served there.
  release(forge_.Origin() + "/files/app.zip");
  for (bool existing : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing file" : ", no file"));
      // The server is shared, so each row sets /files/app.zip again and depends on the newest
      // answer replacing the earlier one.
      for (const auto& [path, answer] : c.routes) forge_.On("GET", path, answer);
      e2e::TempDir dir;
      if (existing) e2e::WriteFile(dir.Join("app.zip"), "precious old content");
      e2e::ProcResult res = env_.Run(downloadArgs(dir.path()));
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.out, "");
      EXPECT_EQ(res.err.rfind(c.err_prefix, 0), 0u) << res.err;
      if (existing) {
        EXPECT_EQ(e2e::ReadFile(dir.Join("app.zip")), "precious old content");
        // Comparing the full listing catches a leftover under whatever name, hidden ones included.
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{"app.zip"});
      } else {
        EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
      }
    }
  }
}

TEST_F(NoDataLossDownload, KilledDownloadNeverLeavesAPartialFileUnderItsName) {
  const std::string body(8u << 20, 'w');
  release(forge_.Origin() + "/files/app.zip");
  forge_.On("GET", "/files/app.zip", {.body = body, .content_type = "application/zip"});
  e2e::TempDir dir;
  auto start = Clock::now();
  ASSERT_EQ(env_.Run(downloadArgs(dir.path())).exit_code, 0);
  auto span = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start);
  std::mt19937 rng(777);
  std::uniform_int_distribution<long> delay(0, span.count() * 2);
  Tally t;
  for (int i = 0; i < 12; i++) {
    e2e::WriteFile(dir.Join("app.zip"), "precious old content");
    e2e::Child child(e2e::Launch(e2e::CliPath(), downloadArgs(dir.path())), env_.env, env_.home());
    std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
    child.Signal(SIGKILL);
    std::optional<int> status = child.Wait(30);
    std::string now = e2e::ReadFile(dir.Join("app.zip"));
    bool isNew = now == body;
    EXPECT_TRUE(isNew || now == "precious old content") << "round " << i << ": " << now.size();
    if (status == 0) {
      EXPECT_TRUE(isNew);
      t.finished++;
    } else {
      (isNew ? t.killed_new : t.killed_old)++;
    }
  }
  std::set<std::string> names = entries(dir.path());
  names.erase("app.zip");
  for (const auto& n : names) {
    EXPECT_TRUE(n.rfind(".quorvik-", 0) == 0 && n.ends_with(".part")) << n;
  }
  report("release +download", t, names.size());
}

}  // namespace
