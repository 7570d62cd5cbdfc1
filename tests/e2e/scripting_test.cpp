// Scripting and everyday use against the stand-in forge: --jq, api --paginate and --input,
// --repo OWNER/REPO, and list tables on a terminal.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/issue_pages.h"
#include "e2e/spawn.h"
#include "forge/forge.h"

namespace {

using e2e::CliEnv;
using e2e::ProcResult;

class Scripting : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "scripting-token-123";
  }
  ProcResult run(std::vector<std::string> args, const std::string& input = "") {
    return env_.Run(args, input);
  }
  std::vector<forge::Request> requests() const { return forge_.Requests(); }

  forge::Forge forge_;
  CliEnv env_;
};

const char kIssues[] =
    R"({"status":0,"total_count":2,"page":1,"limit":20,"issues":[)"
    R"({"id":9007199254740993,"subject":"First <one>","author":{"login":"ana"}},)"
    R"({"id":9007199254740994,"subject":"Second","author":{"login":"bo"}}]})";

TEST_F(Scripting, JqPrintsOneLinePerResult) {
  forge_.On("GET", "/api/v1/team/tool/issues.json", forge::Json(kIssues));
  ProcResult r = run({"issue", "+list", "--repo", "team/tool", "--jq",
                      ".data.issues[] | .subject, .id, {author, id}"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(
      r.out,
      "First <one>\n9007199254740993\n{\"author\":{\"login\":\"ana\"},\"id\":9007199254740993}\n"
      "Second\n9007199254740994\n{\"author\":{\"login\":\"bo\"},\"id\":9007199254740994}\n");
  // --repo OWNER/REPO named both outside any git working copy.
  ASSERT_EQ(requests().size(), 1u);
  EXPECT_EQ(requests()[0].path, "/api/v1/team/tool/issues.json");

  ProcResult meta = run({"issue", "+list", "--owner", "team", "--repo", "tool", "--jq", ".meta"});
  EXPECT_EQ(meta.out, "{\"page\":1,\"limit\":20,\"total_count\":2}\n");
}

TEST_F(Scripting, JqRefusalsComeBeforeAnyRequest) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"issue", "+list", "--jq", ".data |"},
       // libjq's own hint names the shell of its system.
       std::string("invalid --jq expression: syntax error, unexpected $end (") +
           (e2e::TargetIsWindows() ? "Windows cmd shell" : "Unix shell") +
           " quoting issues?) at <top-level>, line 1\n"},
      {{"api", "GET", "/users/me", "--jq", "nosuch"},
       "invalid --jq expression: nosuch/0 is not defined at <top-level>, line 1\n"},
      {{"issue", "+list", "--format", "table", "--jq", "."},
       "--jq cannot be combined with --format table: it filters the JSON form\n"},
      {{"api", "GET", "/users/me", "--format", "yaml", "--jq", "."},
       "--jq cannot be combined with --format yaml: it filters the JSON form\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--owner", "o", "--repo", "r"});
    ProcResult r = run(args);
    SCOPED_TRACE(args.back());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
  EXPECT_TRUE(requests().empty());
}

TEST_F(Scripting, JqRuntimeErrorFailsTheCommand) {
  forge_.On("GET", "/api/v1/o/r/issues.json", forge::Json(kIssues));
  ProcResult r = run({"issue", "+list", "--owner", "o", "--repo", "r", "--jq", ".data.status.x"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "--jq failed: Cannot index number with string \"x\"\n");
}

// The results before a failure of the program are printed, then its message.
TEST_F(Scripting, JqPrintsTheResultsBeforeItsError) {
  forge_.On("GET", "/api/v1/o/r/issues.json", forge::Json(kIssues));
  for (const std::string program :
       {R"(range(3), error("stop"))", R"(range(3), ("stop\n" | halt_error))"}) {
    SCOPED_TRACE(program);
    ProcResult r = run({"issue", "+list", "--owner", "o", "--repo", "r", "--jq", program});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "0\n1\n2\n");
    EXPECT_EQ(r.err, "--jq failed: stop\n");
  }
}

// A program without end: its results reach the reader while it runs, and it ends when the
// reader goes away (by SIGPIPE on Linux, by the failed write on Windows). Kept in memory until
// the end instead, they would never arrive at all.
TEST_F(Scripting, JqResultsArriveWhileTheProgramRuns) {
  forge_.On("GET", "/api/v1/o/r/issues.json", forge::Json(kIssues));
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  e2e::TempDir logs;
  pid_t pid = e2e::Spawn(e2e::Launch(e2e::CliPath(), {"issue", "+list", "--owner", "o", "--repo",
                                                      "r", "--jq", R"("y" | repeat(.))"}),
                         env_.env,
                         {e2e::Stream::Discard(), e2e::Stream::Descriptor(fds[1]),
                          e2e::Stream::WriteTo(logs.Join("stderr.log")), env_.home()});
  close(fds[1]);
  ASSERT_GT(pid, 0);
#if !defined(__SANITIZE_ADDRESS__)
  // Should it collect the results after all, it fails at 1 GiB instead of taking the machine's
  // memory (wine and AddressSanitizer reserve more address space than that).
  if (!e2e::TargetIsWindows()) {
    rlimit limit{1UL << 30, 1UL << 30};
    prlimit(pid, RLIMIT_AS, &limit, nullptr);
  }
#endif
  // Far more than every buffer between the program and this end of the pipe.
  std::string got;
  char buffer[65536];
  while (got.size() < 4 * 1024 * 1024) {
    pollfd ready{fds[0], POLLIN, 0};
    if (poll(&ready, 1, 60000) <= 0) break;  // a bound on a broken build, not a timing check
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 6000 && ended == 0; i++) {
    ended = waitpid(pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  ASSERT_GE(got.size(), 4u * 1024 * 1024) << e2e::ReadFile(logs.Join("stderr.log"));
  EXPECT_EQ(got.find_first_not_of("y\n"), std::string::npos);
  EXPECT_EQ(got.find("yy"), std::string::npos);
  EXPECT_EQ(ended, pid) << "still running once its reader was gone";
  EXPECT_NE(e2e::ExitCode(status), 0);
}

TEST_F(Scripting, JqOnABatchSummaryKeepsTheFinalError) {
  forge_.On("GET", "/api/v1/o/r/issues/1.json",
            forge::Json(R"({"status":0,"subject":"S1","description":"D1"})"));
  forge_.On("PATCH", "/api/v1/o/r/issues/1.json", forge::Json(R"({"status":0})"));
  forge_.On("GET", "/api/v1/o/r/issues/2.json", forge::Json("Not Found", 404));
  ProcResult r = run({"issue", "+batch-close", "--numbers", "1,2", "--owner", "o", "--repo", "r",
                      "--jq", R"jq(.data.failed, (.data.results[] | "\(.number) \(.status)"))jq"});
  EXPECT_EQ(r.out, "1\n1 closed\n2 failed\n");
  EXPECT_EQ(r.err, "1 of 2 issue(s) failed to close\n");
  EXPECT_EQ(r.exit_code, 1);
}

TEST_F(Scripting, JqOnAFailureEnvelopeOfApiExitsZero) {
  ProcResult r = run({"api", "GET", "/nowhere", "--jq", "[.ok, .error.code]"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[false,404]\n");
}

TEST_F(Scripting, PaginateJoinsEveryPage) {
  // The query as sent, without the credential the transport adds.
  auto sent = [this] {
    std::vector<std::string> queries;
    for (const auto& req : requests()) {
      std::string query = req.query;
      query.erase(0, query.find('&') + 1);  // access_token=... comes first
      queries.push_back(req.path + "?" + query);
    }
    return queries;
  };
  forge_.SetHandler([](const forge::Request& req) { return e2e::IssuePage(req, 7, -1); });
  ProcResult r = run({"api", "GET", "/v1/o/r/issues?state=all", "--query", "limit=3", "--paginate",
                      "--jq", "[.data.issues[].id], .data.page"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "[1,2,3,4,5,6,7]\n1\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/o/r/issues.json?limit=3&page=1&state=all",
                                              "/api/v1/o/r/issues.json?limit=3&page=2&state=all",
                                              "/api/v1/o/r/issues.json?limit=3&page=3&state=all"}));

  // With total_count the run stops when the items reach it, without asking for an empty page;
  // meta is the first page's.
  forge_.ClearRequests();
  forge_.SetHandler([](const forge::Request& req) { return e2e::IssuePage(req, 6, 6); });
  r = run({"api", "GET", "/v1/o/r/issues", "--query", "limit=3&page=9", "--paginate", "--jq",
           ".meta, (.data.issues | length)"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "{\"page\":1,\"limit\":3,\"total_count\":6}\n6\n");
  EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/o/r/issues.json?limit=3&page=1",
                                              "/api/v1/o/r/issues.json?limit=3&page=2"}));
}

TEST_F(Scripting, PaginateFailures) {
  ProcResult post = run({"api", "POST", "/v1/o/r/issues", "--paginate"});
  EXPECT_EQ(post.exit_code, 1);
  EXPECT_EQ(post.err, "--paginate requires GET\n");
  EXPECT_TRUE(requests().empty());

  // A forge that ignores the page parameter answers page 1 every time.
  forge_.SetHandler([](const forge::Request&) {
    return forge::Json(R"({"status":0,"limit":2,"issues":[{"id":1},{"id":2}]})");
  });
  ProcResult loop = run({"api", "GET", "/v1/o/r/issues", "--paginate"});
  EXPECT_EQ(loop.exit_code, 1);
  EXPECT_EQ(loop.out, "");
  EXPECT_EQ(loop.err,
            "--paginate: page 2 repeats page 1; the forge seems to ignore the page parameter\n");

  // A page that fails is the answer, as for a single request; nothing of page 1 is printed.
  forge_.SetHandler([](const forge::Request& req) {
    if (req.query.find("page=2") != std::string::npos) return forge::Json("busy", 503);
    return forge::Json(R"({"status":0,"limit":2,"issues":[{"id":1},{"id":2}]})");
  });
  ProcResult failing = run({"api", "GET", "/v1/o/r/issues", "--paginate"});
  EXPECT_EQ(failing.exit_code, 0) << failing.err;
  EXPECT_EQ(failing.out,
            "{\n  \"ok\": false,\n  \"error\": {\n    \"code\": 503,\n    \"message\": \"HTTP 503: "
            "busy\"\n  }\n}\n");
}

TEST_F(Scripting, InputReadsTheBodyFromAPipeOrAFile) {
  forge_.SetHandler([](const forge::Request&) { return forge::Json(R"({"status":0})"); });
  ProcResult piped =
      run({"api", "POST", "/o/r/issues", "--input", "-"}, "{\"subject\":\"Bug\",\"a\":1}\n");
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  std::string file = env_.home() + "/body.json";
  e2e::WriteFile(file, R"({"z":[1,2],"b":true})");
  ProcResult fromFile = run({"api", "PUT", "/o/r/x", "--input", file});
  ASSERT_EQ(fromFile.exit_code, 0) << fromFile.err;
  ASSERT_EQ(requests().size(), 2u);
  // Checked and sent as a --body text is: re-encoded compactly, keys sorted.
  EXPECT_EQ(requests()[0].body, R"({"a":1,"subject":"Bug"})");
  EXPECT_EQ(requests()[1].body, R"({"b":true,"z":[1,2]})");

  forge_.ClearRequests();
  e2e::WriteFile(env_.home() + "/bad.json", "{oops");
  struct Case {
    std::vector<std::string> args;
    std::string err_start;
  };
  const Case refused[] = {
      {{"api", "POST", "/x", "--input", file, "--body", "{}"},
       "--input and --body cannot be used together\n"},
      {{"api", "POST", "/x", "--input", env_.home() + "/missing.json"},
       "read --input: open " + env_.home() + "/missing.json: " + e2e::FileNotFoundText() + "\n"},
      {{"api", "POST", "/x", "--input", env_.home() + "/bad.json"}, "invalid JSON body: "},
  };
  for (const Case& c : refused) {
    ProcResult r = run(c.args);
    SCOPED_TRACE(c.args[4]);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err.rfind(c.err_start, 0), 0u) << r.err;
  }
  EXPECT_TRUE(requests().empty());
}

// Columns a line takes on the terminal: CJK characters two, other characters one.
size_t columnsOf(const std::string& line) {
  size_t width = 0;
  for (size_t i = 0; i < line.size();) {
    auto c = static_cast<unsigned char>(line[i]);
    size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned cp =
        len == 3 ? ((c & 0x0F) << 12) | ((line[i + 1] & 0x3F) << 6) | (line[i + 2] & 0x3F) : 0;
    width += (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) ? 2 : 1;
    i += len;
  }
  return width;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

TEST_F(Scripting, TableOnAnEightyColumnTerminalFitsAndAPipeGetsItWhole) {
  const char* subjects[] = {"登录页面在代理服务器后面无法打开，需要检查证书链",
                            "批量关闭议题时显示每一项的结果与错误信息"};
  std::string items;
  for (int i = 0; i < 6; ++i) {
    items += std::string(i ? "," : "") + R"({"id":)" + std::to_string(1001 + i) +
             R"(,"subject":")" + subjects[i % 2] +
             R"(","status_name":"open","created_at":"2026-11-05 09:44",)"
             R"("updated_at":"2026-11-11 14:31","author":{"login":"tomas"},)"
             R"("issue_tags":[{"name":"bug"}],"description":"详细说明见评论区的讨论记录与附件",)"
             R"("priority_id":2,"done_ratio":0,"project_issues_index":)" +
             std::to_string(i + 1) + "}";
  }
  forge_.On("GET", "/api/v1/o/r/issues.json",
            forge::Json(R"({"status":0,"total_count":6,"issues":[)" + items + "]}"));
  std::vector<std::string> args{"issue",  "+list", "--owner",  "o",
                                "--repo", "r",     "--format", "table"};

  // The layout without colour (colour is tested with the terminal views).
  const std::map<std::string, std::string> plainColours{{"NO_COLOR", "1"}};
  ProcResult screen = e2e::ShowOnTerminal(env_, args, 80, plainColours);
  ASSERT_EQ(screen.exit_code, 0) << screen.out;
  std::vector<std::string> lines = linesOf(screen.out);
  // Header, rule, six issues, and the note (broken between names where it is too long).
  ASSERT_GE(lines.size(), 9u) << screen.out;
  for (const std::string& line : lines) EXPECT_LE(columnsOf(line), 80u) << line;
  // The issue number first, the subject as the title, cut to fit, the author by login.
  EXPECT_EQ(lines[0].rfind("#  title  ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("  state  author  updated"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[2].rfind("1  登录页面", 0), 0u) << lines[2];
  EXPECT_NE(lines[2].find("\u2026  open   tomas   2026-11-11 14:31"), std::string::npos)
      << lines[2];
  EXPECT_EQ(lines[8].rfind("not shown: id, created_at, description", 0), 0u) << lines[8];
  EXPECT_EQ(lines.back(), "(--format json shows everything)");

  // COLUMNS wins over the terminal's own size.
  ProcResult narrow = e2e::ShowOnTerminal(env_, args, 80, {{"COLUMNS", "50"}, {"NO_COLOR", "1"}});
  for (const std::string& line : linesOf(narrow.out)) EXPECT_LE(columnsOf(line), 50u) << line;

  // In a pipe the table is the plain form: every column, whole cells, no note.
  ProcResult piped = run(args);
  ASSERT_EQ(piped.exit_code, 0) << piped.err;
  std::vector<std::string> plain = linesOf(piped.out);
  ASSERT_EQ(plain.size(), 8u);
  EXPECT_EQ(plain[0].rfind("id    created_at        updated_at        author", 0), 0u) << plain[0];
  EXPECT_NE(plain[2].find(subjects[0]), std::string::npos);
  EXPECT_NE(plain[2].find(R"({"login":"tomas"})"), std::string::npos);
  EXPECT_EQ(piped.out.find("\u2026"), std::string::npos);
}

// The width a table is fitted to on a terminal: COLUMNS when it holds a positive number, else
// the terminal's own width, else (a terminal that reports none) 80.
TEST_F(Scripting, TableWidthWithoutAUsableColumnCount) {
  forge_.On(
      "GET", "/api/v1/o/r/issues.json",
      forge::Json(R"({"total_count":2,"issues":[{"id":1,"subject":")" + std::string(100, 's') +
                  R"("},{"id":2,"subject":")" + std::string(100, 't') + R"("}]})"));
  const std::vector<std::string> args{"issue",  "+list", "--owner",  "o",
                                      "--repo", "r",     "--format", "table"};
  auto screen = [&](int columns, const std::string& variable) {
    std::map<std::string, std::string> extra = {{"NO_COLOR", "1"}};
    if (!variable.empty()) extra["COLUMNS"] = variable;
    ProcResult shown = e2e::ShowOnTerminal(env_, args, columns, extra);
    EXPECT_EQ(shown.exit_code, 0) << shown.out;
    return shown.out;
  };
  const std::string sixty = screen(60, ""), eighty = screen(80, "");
  for (const std::string& line : linesOf(sixty)) EXPECT_LE(columnsOf(line), 60u) << line;
  EXPECT_NE(sixty, eighty);
  EXPECT_EQ(screen(60, "0"), sixty);  // 0 is not a width
  EXPECT_EQ(screen(0, ""), eighty);   // a terminal of no columns
}

// A raw string of --jq is shown on a terminal with its controls (C0 but tab and line break, DEL,
// C1) escaped and every other character as it is; written to a pipe it keeps every byte.
TEST_F(Scripting, JqRawStringsAreEscapedOnATerminalOnly) {
  const std::string text = "esc\x1b[2J del\x7f nbsp\xc2\xa0 c1\xc2\x85 tab\t.";
  forge_.On("GET", "/api/users/me.json",
            forge::Json(R"({"s":"esc\u001b[2J del\u007f nbsp\u00a0 c1\u0085 tab\t."})"));
  const std::vector<std::string> args{"api", "GET", "/users/me", "--jq", ".data.s"};
  ProcResult screen = e2e::ShowOnTerminal(env_, args, 80);
  EXPECT_EQ(screen.exit_code, 0) << screen.out;
  // wine's console shows a tab as the blanks up to the next tab stop.
  if (e2e::TargetIsWindows())
    screen.out = std::regex_replace(screen.out, std::regex("tab +"), "tab\t");
  EXPECT_EQ(screen.out, "esc\\u001b[2J del\\u007f nbsp\xc2\xa0 c1\\u0085 tab\t.\n");
  ProcResult piped = run(args);
  EXPECT_EQ(piped.exit_code, 0) << piped.err;
  EXPECT_EQ(piped.out, text + "\n");
}

TEST_F(Scripting, HelpTopics) {
  ProcResult env = run({"help", "environment"});
  EXPECT_EQ(env.exit_code, 0);
  EXPECT_NE(env.out.find("QUORVIK_TOKEN"), std::string::npos);
  ProcResult formatting = run({"help", "formatting"});
  EXPECT_EQ(formatting.exit_code, 0);
  EXPECT_NE(formatting.out.find("--jq EXPR"), std::string::npos);
  ProcResult unknown = run({"help", "nosuch"});
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.err, "unknown help topic \"nosuch\" for \"quorvik-cli\"\n");
}

}  // namespace
