// Requests and results of the release commands, and asset downloads to disk.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <set>

#include "e2e/group_table.h"

namespace {

using groupcase::Answer;
using groupcase::Case;
using groupcase::Sent;

// Stands for a release that is gone. The delete cases use it for the lookup that follows a failed
// deletion.
forge::Response notFound() { return forge::Json("Not Found", 404); }

// Three shapes of entry: one with a size and download_url, one with just url and no size, and one
// that is not an object. The listing keeps one line for each, with null for what is absent, so
// "stray" becomes a null name and a null size.
const char kAssets[] = R"({"id":5,"assets":[
    {"name":"app.zip","size":10,"download_url":"http://x/app.zip"},
    {"name":"notes.txt","url":"http://x/notes.txt"},
    "stray"]})";

// A member that a case does not name keeps its default. The empty values differ by flag: an empty
// page is sent as "page=", but an empty target is left out, where no target at all means "master".
// After a failed delete the command looks the release up: a 404 there counts as success, because
// the release is gone, and otherwise the error of the DELETE is reported, not that of the lookup.
// An asset without an address is treated as not found.
const Case kCases[] = {
    {.name = "ListDefaults",
     .args = {"release", "+list"},
     .sent = {{"GET", "/o/r/releases.json", "limit=20&page=1"}}},
    {.name = "ListEmptyPageStillSent",
     .args = {"release", "+list", "-p", "", "-l", "5"},
     .sent = {{"GET", "/o/r/releases.json", "limit=5&page="}}},
    {.name = "CreateMinimal",
     .args = {"release", "+create", "--tag", "2.0", "--name", "two"},
     .sent = {{"POST", "/o/r/releases.json", "",
               R"({"tag_name":"2.0","name":"two","target_commitish":"master"})"}}},
    {.name = "CreateFullPrerelease",
     .args = {"release", "+create", "-t", "2.0", "-n", "two", "-b", "notes", "--target", "dev",
              "--prerelease", "true"},
     .sent = {{"POST", "/o/r/releases.json", "",
               R"({"tag_name":"2.0","name":"two","body":"notes","target_commitish":"dev",
                   "prerelease":true})"}}},
    {.name = "CreateEmptyTargetLeftOutPrereleaseFalseNotSent",
     .args = {"release", "+create", "-t", "2.0", "-n", "", "--target", "", "--prerelease", "false"},
     .sent = {{"POST", "/o/r/releases.json", "", R"({"tag_name":"2.0","name":""})"}}},
    {.name = "ViewByTag",
     .args = {"release", "+view", "-i", "v2.0"},
     .sent = {{"GET", "/o/r/releases/v2.0.json"}}},
    {.name = "DeletePrintsMessage",
     .args = {"release", "+delete", "-i", "5"},
     .sent = {{"DELETE", "/o/r/releases/5.json"}},
     .printed = R"({"message":"删除成功"})"},
    {.name = "DeleteFailedButReleaseGoneIsSuccess",
     .args = {"release", "+delete", "-i", "5"},
     .sent = {{"DELETE", "/o/r/releases/5.json"}, {"GET", "/o/r/releases/5.json"}},
     .answers = {{"DELETE", "/o/r/releases/5.json", forge::Json("oops", 500)},
                 {"GET", "/o/r/releases/5.json", notFound()}},
     .printed = R"({"message":"删除成功"})"},
    {.name = "DeleteFailedAndReleaseStillThereReportsDeleteError",
     .args = {"release", "+delete", "-i", "5"},
     .sent = {{"DELETE", "/o/r/releases/5.json"}, {"GET", "/o/r/releases/5.json"}},
     .answers = {{"DELETE", "/o/r/releases/5.json", forge::Json("oops", 500)}},
     .err = "[500] HTTP 500: oops"},
    {.name = "DownloadListsAssets",
     .args = {"release", "+download", "-i", "2.0"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json", forge::Json(kAssets)}},
     .printed = R"({"assets":[{"name":"app.zip","size":10},{"name":"notes.txt","size":null},
                              {"name":null,"size":null}]})"},
    {.name = "DownloadEmptyAssetsEvenWithAsset",
     .args = {"release", "+download", "-i", "2.0", "-a", "app.zip"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json", forge::Json(R"({"assets":[]})")}},
     .printed = R"({"message":"该 Release 没有附件资源"})"},
    {.name = "DownloadNoAssetsMember",
     .args = {"release", "+download", "-i", "2.0"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json", forge::Json(R"({"assets":"none"})")}},
     .printed = R"({"message":"该 Release 没有附件资源"})"},
    {.name = "DownloadAssetNotFound",
     .args = {"release", "+download", "-i", "2.0", "-a", "missing.zip"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json", forge::Json(kAssets)}},
     .err = R"(asset "missing.zip" not found in release)"},
    {.name = "DownloadAssetWithoutAddressNotFound",
     .args = {"release", "+download", "-i", "2.0", "-a", "bare"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json",
                  forge::Json(R"({"assets":[{"name":"bare","download_url":""}]})")}},
     .err = R"(asset "bare" not found in release)"},
    {.name = "DownloadAnswerNotAnObject",
     .args = {"release", "+download", "-i", "2.0"},
     .sent = {{"GET", "/o/r/releases/2.0.json"}},
     .answers = {{"GET", "/o/r/releases/2.0.json", forge::Json(R"([1])")}},
     .err = "unexpected release response format"},
};

class ReleaseGroupRequests : public ::testing::TestWithParam<Case> {};

TEST_P(ReleaseGroupRequests, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// The last argument names each test after its case, so a failure shows up as, for example,
// "ViewByTag" and not as an index.
INSTANTIATE_TEST_SUITE_P(Release, ReleaseGroupRequests, ::testing::ValuesIn(kCases),
                         groupcase::CaseName);

// Downloads: the release detail names an asset whose file the stand-in forge serves.
class ReleaseGroupDownload : public ::testing::Test {
 protected:
  // The "cookie:" prefix makes the rest of the token travel in a Cookie header, as the first
  // download test checks.
  ReleaseGroupDownload() {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=zq-rel-5";
  }

  // The release lists app.zip at `address` (under `key`).
  void release(const std::string& address, const std::string& key = "download_url") {
    nlohmann::json detail = {{"id", 5}, {"assets", {{{"name", "app.zip"}, {"size", 3}}}}};
    // With the "url" key, download_url is present but empty, so the fallback has to treat an empty
    // address like an absent one.
    if (key == "url") detail["assets"][0]["download_url"] = "";
    detail["assets"][0][key] = address;
    forge_.On("GET", "/api/o/r/releases/2.0.json", forge::Json(detail.dump()));
  }

  // Runs the download of app.zip with `extra` appended, such as {"--dir", "out/x"}. Without a
  // directory, the file lands in the home directory of the environment, where the command runs.
  e2e::ProcResult download(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"release", "+download", "-i", "2.0",    "-a",
                                     "app.zip", "--owner",   "o",  "--repo", "r"};
    args.insert(args.end(), extra.begin(), extra.end());
    return env_.Run(args);
  }

  // Names in `dir`, without "." and "..".
  static std::set<std::string> entries(const std::string& dir) {
    std::set<std::string> names;
    // A directory that cannot be opened gives the empty set, so a missing directory and an empty
    // one look the same to the callers.
    if (DIR* d = opendir(dir.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name != "." && name != "..") names.insert(name);
      }
      closedir(d);
    }
    return names;
  }

  static void expectPrinted(const e2e::ProcResult& res, const std::string& path, size_t size) {
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, "");
    // With exceptions turned off, output that is not JSON gives a discarded value, which is no
    // object; the next line then fails and shows the raw output.
    auto out = nlohmann::json::parse(res.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << res.out;
    // The whole object is compared, so an additional member fails too. `size` is the number of
    // bytes written, and `path` is expected in the form the directory was given, relative or
    // absolute.
    EXPECT_EQ(
        out["data"],
        (nlohmann::json{{"message", "下载完成"}, {"path", e2e::AsPrinted(path)}, {"size", size}}));
  }

  forge::Forge forge_;
  e2e::CliEnv env_;
};

TEST_F(ReleaseGroupDownload, WritesFileInWorkingDirectory) {
  release(forge_.Origin() + "/files/app.zip");
  // The body is 8 bytes: "PK", two control bytes, a space and "zip". It is not JSON, so it has to
  // reach the disk as it came.
  forge_.On("GET", "/files/app.zip", {.body = "PK\x03\x04 zip", .content_type = "application/zip"});
  auto res = download();
  expectPrinted(res, "app.zip", 8);
  EXPECT_EQ(e2e::ReadFile((env_.home() + "/app.zip")), "PK\x03\x04 zip");
  auto reqs = forge_.Requests();
  // The first request fetches the release and the second the asset; the index below relies on that
  // order.
  ASSERT_EQ(reqs.size(), 2u);
  EXPECT_EQ(reqs[1].path, "/files/app.zip");  // the address as given: no ".json", no base URL
  // The asset is on the same origin as the base URL, so the credential goes along.
  // AssetOnAnotherOriginGetsNoCredential has the opposite case.
  EXPECT_EQ(reqs[1].Header("Cookie"), "sid=zq-rel-5");
  EXPECT_EQ(reqs[1].Header("Accept"), "application/json");
  // Besides the configuration in "cfg", just the asset is there, so no temporary file was left.
  EXPECT_EQ(entries(env_.home()), (std::set<std::string>{"app.zip", "cfg"}));
}

TEST_F(ReleaseGroupDownload, UrlFallbackAndNestedDirectory) {
  release(forge_.Origin() + "/files/app.zip?sig=1", "url");
  forge_.On("GET", "/files/app.zip", {.body = "abc"});
  // "out/x" does not exist yet, so both levels have to be created, and the printed path stays
  // relative as it was given.
  auto res = download({"--dir", "out/x"});
  expectPrinted(res, "out/x/app.zip", 3);
  EXPECT_EQ(e2e::ReadFile((env_.home() + "/out/x/app.zip")), "abc");
  // The query of the address arrives unchanged, with nothing added to it.
  EXPECT_EQ(forge_.Requests().back().query, "sig=1");
  EXPECT_EQ(entries((env_.home() + "/out/x")), std::set<std::string>{"app.zip"});
}

TEST_F(ReleaseGroupDownload, OverwritesExistingFileOnSuccess) {
  release(forge_.Origin() + "/files/app.zip");
  forge_.On("GET", "/files/app.zip", {.body = "new"});
  // The old content is longer on purpose: writing over it in place without cutting the file would
  // leave its tail behind "new".
  e2e::WriteFile((env_.home() + "/d/app.zip"), "old content, longer than the new one");
  // The replaced file keeps its permission bits, whatever the file-creation mask would give.
  // (Windows has none: a file there takes its access rules from its directory.)
  ASSERT_EQ(chmod((env_.home() + "/d/app.zip").c_str(), 0751), 0);
  expectPrinted(download({"-d", "d"}), "d/app.zip", 3);
  EXPECT_EQ(e2e::ReadFile((env_.home() + "/d/app.zip")), "new");
  EXPECT_EQ(entries((env_.home() + "/d")), std::set<std::string>{"app.zip"});
  struct stat st {};
  ASSERT_EQ(stat((env_.home() + "/d/app.zip").c_str(), &st), 0);
  if (!e2e::TargetIsWindows()) {
    // The mask 07777 takes in the set-user-ID, set-group-ID and sticky bits as well, so those must
    // be clear too.
    EXPECT_EQ(st.st_mode & 07777, 0751u);
  }
}

// On a terminal the download shows how far it got: the line moves on as the body arrives (here
// after a pause in the middle of it), and is erased once the file is written.
TEST_F(ReleaseGroupDownload, ProgressOnATerminalMovesOnAndIsErased) {
  release(forge_.Origin() + "/files/app.zip");
  // The body is 2048 bytes and stops halfway for 300 ms. That holds the transfer at 1024 bytes
  // long enough for the line "1.0 KiB / 2.0 KiB (50%)" to be drawn.
  forge_.On(
      "GET", "/files/app.zip",
      {.body = std::string(2048, 'p'), .content_type = "application/zip", .pause_midway_ms = 300});
  // The arguments are spelled out because download() runs the command through env_.Run, without a
  // terminal.
  e2e::ProcResult res = e2e::ShowOnTerminal(
      env_, {"release", "+download", "-i", "2.0", "-a", "app.zip", "--owner", "o", "--repo", "r"},
      80);
  ASSERT_EQ(res.exit_code, 0) << res.out;
  EXPECT_EQ(e2e::ReadFile(env_.home() + "/app.zip"), std::string(2048, 'p'));
  EXPECT_NE(res.out.find("1.0 KiB / 2.0 KiB (50%)"), std::string::npos) << res.out;
  // The captured output keeps what was drawn and later erased, so both stages can be found in it
  // after the run.
  EXPECT_NE(res.out.find("2.0 KiB / 2.0 KiB (100%)"), std::string::npos) << res.out;
  // The answer starts on a clean line.
  EXPECT_NE(res.out.find(e2e::TargetIsWindows() ? "\r{" : "\r\x1b[K{"), std::string::npos)
      << res.out;
}

// A failed transfer never touches a file of the same name and leaves no partial file behind.
TEST_F(ReleaseGroupDownload, FailureKeepsExistingFileAndLeavesNoPartialFile) {
  // The first two answers fail by their status before there is a file to write; the third starts
  // as a good download and breaks off inside the body.
  const struct {
    const char* name;
    forge::Response answer;
    // Just the start is fixed; the rest of the message is not compared.
    std::string errPrefix;
  } cases[] = {
      {"not found", forge::Json("Not Found", 404), "download failed: HTTP 404"},
      {"server error", forge::Json("boom", 500), "download failed: HTTP 500"},
      {"body cut short",
       {.body = std::string(200000, 'z'), .content_type = "application/zip", .cut_short = true},
       "failed to write file: "},
  };
  release(forge_.Origin() + "/files/app.zip");
  for (bool existing : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (existing ? ", existing file" : ", no file"));
      // A new directory for each round, so that a leftover of one case cannot be counted in the
      // next.
      e2e::TempDir scratch;
      std::string dir = scratch.path() + "/d";
      if (existing) e2e::WriteFile(dir + "/app.zip", "keep me");
      forge_.On("GET", "/files/app.zip", c.answer);
      auto res = download({"--dir", dir});
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.out, "");
      // rfind with position 0 looks at the start alone, so this is a test for the prefix.
      EXPECT_EQ(res.err.rfind(c.errPrefix, 0), 0u) << res.err;
      // One newline means that the failure is reported as a single line.
      EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
      if (existing) {
        EXPECT_EQ(e2e::ReadFile(dir + "/app.zip"), "keep me");
        EXPECT_EQ(entries(dir), std::set<std::string>{"app.zip"});
      } else {
        // This holds whether the directory was never made or was made and left empty.
        EXPECT_EQ(entries(dir), std::set<std::string>{});
      }
    }
  }
}

TEST_F(ReleaseGroupDownload, AssetOnAnotherOriginGetsNoCredential) {
  // The two kinds of credential travel differently, the cookie in a header and the plain token in
  // the query, so both ways have to be looked at.
  const struct {
    const char* name;
    const char* token;
  } credentials[] = {{"cookie", "cookie:sid=zq-rel-5"}, {"api token", "zqtok123"}};
  for (const auto& cred : credentials) {
    SCOPED_TRACE(cred.name);
    // A second forge has an address of its own, so its origin differs from that of the base URL
    // even though both run on the same machine.
    forge::Forge storage;
    storage.On("GET", "/blob/app.zip", {.body = "abc"});
    release(storage.Origin() + "/blob/app.zip");
    env_.env["QUORVIK_TOKEN"] = cred.token;
    e2e::TempDir scratch;
    // The download has to succeed without the credential, not merely avoid sending it.
    expectPrinted(download({"-d", scratch.path()}), scratch.path() + "/app.zip", 3);
    auto reqs = storage.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
    EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
    EXPECT_EQ(reqs[0].query.find("access_token"), std::string::npos) << reqs[0].query;
    // Looks for the value itself, so the token is found under whatever parameter name it was sent.
    EXPECT_EQ(reqs[0].query.find("zqtok123"), std::string::npos) << reqs[0].query;
  }
}

// An asset name is a file name in the target directory; one that names the directory itself,
// its parent or a path (with either separator) is refused before anything is fetched or made.
TEST_F(ReleaseGroupDownload, AssetNameThatLeavesTheDirectoryIsRefused) {
  const struct {
    std::string name;
    // The name as the error message shows it, in quotes and with each backslash doubled: a\b
    // appears as "a\\b".
    std::string quoted;
  } cases[] = {
      {"../evil.sh", "\"../evil.sh\""},
      {".", "\".\""},
      {"..", "\"..\""},
      {"a\\b", "\"a\\\\b\""},
      {"..\\evil", "\"..\\\\evil\""},
      {"sub/x", "\"sub/x\""},
  };
  // The asset would be served if it were asked for, so a failure cannot come from a missing file.
  forge_.On("GET", "/files/x", {.body = "payload"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nlohmann::json detail = {
        {"assets", {{{"name", c.name}, {"download_url", forge_.Origin() + "/files/x"}}}}};
    forge_.On("GET", "/api/o/r/releases/2.0.json", forge::Json(detail.dump()));
    // Drops the requests of the round before, so the count of one below stands for the release
    // lookup of this name.
    forge_.ClearRequests();
    e2e::TempDir scratch;
    // Neither level exists beforehand. An empty `scratch` at the end therefore shows that not even
    // "one" was created.
    std::string dir = scratch.path() + "/one/two";
    auto res = env_.Run({"release", "+download", "-i", "2.0", "-a", c.name, "-d", dir, "--owner",
                         "o", "--repo", "r"});
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, "invalid asset name " + c.quoted + ": not a plain file name\n");
    EXPECT_EQ(forge_.Requests().size(), 1u);
    EXPECT_EQ(entries(scratch.path()), std::set<std::string>{});
  }
}

// The temporary name beside the file used to be built from the asset's name, and passed the
// system's limit of 255 bytes for a name that the asset's own name kept.
TEST_F(ReleaseGroupDownload, AssetWithA250CharacterNameIsDownloaded) {
  // 246 letters and ".bin" make 250 bytes, which fits the limit with 5 to spare; adding six or
  // more characters to the name would pass it.
  const std::string name = std::string(246, 'n') + ".bin";
  nlohmann::json detail = {
      {"assets", {{{"name", name}, {"download_url", forge_.Origin() + "/files/long"}}}}};
  forge_.On("GET", "/api/o/r/releases/2.0.json", forge::Json(detail.dump()));
  forge_.On("GET", "/files/long", {.body = "long-named", .content_type = "application/zip"});
  e2e::TempDir dir;
  auto res = env_.Run({"release", "+download", "-i", "2.0", "-a", name, "-d", dir.path(), "--owner",
                       "o", "--repo", "r"});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(e2e::ReadFile(dir.Join(name)), "long-named");
  // The asset is there under its full name and nothing else is, so the temporary file is gone.
  EXPECT_EQ(entries(dir.path()), std::set<std::string>{name});
}

// Control characters in a name are refused like a separator: such a file name would act on the
// terminal that lists it, or be misread by a script.
TEST_F(ReleaseGroupDownload, AssetNameWithControlCharactersIsRefused) {
  // The names cover an escape sequence, a newline, a carriage return, a tab, DEL, and the control
  // character U+009B, which UTF-8 writes as the two bytes C2 9B. That last literal is split
  // because a hex escape takes in all the hex digits that follow: in one piece, "\x9b31m" would
  // read "31" as part of the escape.
  for (const std::string& name : std::vector<std::string>{"a\x1b]0;x\x07.sh", "two\nlines",
                                                          "cr\rname", "tab\tname", "del\x7f",
                                                          "c1\xc2\x9b"
                                                          "31m"}) {
    SCOPED_TRACE(name);
    nlohmann::json detail = {
        {"assets", {{{"name", name}, {"download_url", forge_.Origin() + "/files/x"}}}}};
    forge_.On("GET", "/api/o/r/releases/2.0.json", forge::Json(detail.dump()));
    forge_.ClearRequests();
    e2e::TempDir dir;
    auto res = env_.Run({"release", "+download", "-i", "2.0", "-a", name, "-d", dir.Join("sub"),
                         "--owner", "o", "--repo", "r"});
    EXPECT_EQ(res.exit_code, 1);
    // The start and the end of the message are checked, and the spelling of the control characters
    // between them is left open.
    EXPECT_EQ(res.err.rfind("invalid asset name \"", 0), 0u) << res.err;
    EXPECT_TRUE(res.err.ends_with("\": not a plain file name\n")) << res.err;
    EXPECT_EQ(forge_.Requests().size(), 1u);  // the release only, not the asset
    // The target directory was not made either, so the name is refused before the disk is touched.
    EXPECT_FALSE(e2e::FileExists(dir.Join("sub")));
  }
}

}  // namespace
