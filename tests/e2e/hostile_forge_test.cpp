// The command line against a forge that answers badly: nesting at and past the JSON reader's
// depth limit, a 100 MB body, bytes that are not UTF-8, binary garbage, answers that break off or
// are not HTTP at all, a server that never answers, redirect loops and redirects to another
// origin. Nothing may crash, hang past its rule or print the credential (the harness scans every
// output for it).
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/harness.h"
#include "e2e/spawn.h"
#include "forge/forge.h"

namespace {

using nlohmann::json;

constexpr int kDepthLimit = 10000;  // the reader's limit: deeper nesting is not JSON
const char kToken[] = "tok-hostile-5a7c19";

std::string repeat(const std::string& s, int n) {
  std::string out;
  out.reserve(s.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; i++) out += s;
  return out;
}

// A list nested `depth` levels deep inside the object {"a": ...} (the object is one level).
std::string nestedList(int depth) {
  return R"({"a":)" + repeat("[", depth - 1) + repeat("]", depth - 1) + "}";
}
std::string nestedObject(int depth) { return repeat(R"({"a":)", depth) + "1" + repeat("}", depth); }

bool isValidUtf8(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; k++) {
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    }
    i += n;
  }
  return true;
}

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + what.size())) {
    n++;
  }
  return n;
}

class HostileForge : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = kToken;
  }
  e2e::ProcResult api(const std::string& path, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"api", "GET", path};
    args.insert(args.end(), extra.begin(), extra.end());
    return env_.Run(args);
  }
  // The first line of standard output and the rest.
  static std::pair<std::string, std::string> splitFirstLine(const std::string& out) {
    size_t nl = out.find('\n');
    if (nl == std::string::npos) return {out, ""};
    return {out.substr(0, nl + 1), out.substr(nl + 1)};
  }
  forge::Forge forge_;
  e2e::CliEnv env_;
};

// ---- nesting ----

TEST_F(HostileForge, NestingAtTheReadersLimitIsWrittenInEveryForm) {
  struct Case {
    const char* name;
    std::string body;
    std::string data;       // the data member, compact, as the JSON form must show it
    std::string yaml_mark;  // occurs once per nested level in the YAML form
    size_t yaml_marks;      // (the innermost, empty list is written as [])
  };
  std::string embedded = repeat("[", kDepthLimit) + repeat("]", kDepthLimit);
  const Case cases[] = {
      {"lists", nestedList(kDepthLimit), nestedList(kDepthLimit), "-", kDepthLimit - 2},
      {"objects", nestedObject(kDepthLimit), nestedObject(kDepthLimit), " a:", kDepthLimit},
      // A data member holding a JSON text of the full depth is written as structure, one level
      // deeper than the reader itself would accept.
      {"embedded data text", R"({"data":")" + embedded + R"("})", R"({"data":)" + embedded + "}",
       "-", kDepthLimit - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.On("GET", "/api/deep.json", forge::Json(c.body));
    e2e::ProcResult res = api("/deep");
    ASSERT_EQ(res.exit_code, 0) << res.err.substr(0, 300);
    EXPECT_EQ(res.err, "");
    // Compared by its framing and its brackets and keys (a character-wise comparison of the
    // 200 MB of indentation would cost more than the run itself).
    EXPECT_EQ(res.out.rfind("{\n  \"ok\": true,\n  \"data\": ", 0), 0u) << res.out.substr(0, 300);
    ASSERT_GE(res.out.size(), 2u);
    EXPECT_EQ(res.out.compare(res.out.size() - 2, 2, "}\n"), 0);
    std::string compact = R"({"ok":true,"data":)" + c.data + "}";
    for (const char* token : {"[", "]", "{", "}", "\"a\"", "\"data\""}) {
      EXPECT_EQ(count(res.out, token), count(compact, token)) << token;
    }

    res = api("/deep", {"--format", "yaml"});
    ASSERT_EQ(res.exit_code, 0) << res.err.substr(0, 300);
    EXPECT_EQ(res.out.rfind("ok: true\ndata:\n", 0), 0u) << res.out.substr(0, 300);
    EXPECT_EQ(count(res.out, c.yaml_mark), c.yaml_marks);

    // The table form writes nested members as the JSON form does; a member that is an embedded
    // text goes through its compact cell writer instead.
    if (c.data.rfind(R"({"data":)", 0) == 0) {
      res = api("/deep", {"--format", "table"});
      ASSERT_EQ(res.exit_code, 0) << res.err.substr(0, 300);
      EXPECT_EQ(res.err, "");
      EXPECT_EQ(res.out.rfind("KEY   VALUE\n---   -----\ndata  [[[", 0), 0u)
          << res.out.substr(0, 200);
    }
  }
}

TEST_F(HostileForge, NestingPastTheLimitIsPassedThroughAsText) {
  const struct {
    const char* name;
    std::string body;
  } cases[] = {
      {"lists one level too deep", nestedList(kDepthLimit + 1)},
      {"objects one level too deep", nestedObject(kDepthLimit + 1)},
      {"200000 unclosed lists", repeat("[", 200000)},
      {"200000 unclosed objects", repeat(R"({"a":)", 200000)},
  };
  // A data text one level too deep stays a text inside the decoded answer.
  std::string tooDeep = repeat("[", kDepthLimit + 1) + repeat("]", kDepthLimit + 1);
  forge_.On("GET", "/api/embedded.json", forge::Json(R"({"data":")" + tooDeep + R"("})"));
  e2e::ProcResult embedded = api("/embedded");
  ASSERT_EQ(embedded.exit_code, 0) << embedded.err;
  EXPECT_EQ(json::parse(embedded.out, nullptr, false)["data"]["data"], tooDeep);

  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.On("GET", "/api/deeper.json", forge::Json(c.body));
    e2e::ProcResult res = api("/deeper");
    ASSERT_EQ(res.exit_code, 0) << res.err.substr(0, 300);
    json out = json::parse(res.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << res.out.substr(0, 300);
    EXPECT_EQ(out["data"], c.body);
    // YAML quotes the text as it is; the table form writes a text as JSON.
    std::string escaped = json(c.body.substr(0, 100)).dump();
    escaped.pop_back();
    for (const auto& [form, shown] :
         {std::pair<std::string, std::string>{"yaml", c.body.substr(0, 100)}, {"table", escaped}}) {
      res = api("/deeper", {"--format", form});
      EXPECT_EQ(res.exit_code, 0) << form << ": " << res.err.substr(0, 300);
      EXPECT_EQ(res.err, "") << form;
      EXPECT_NE(res.out.find(shown), std::string::npos) << form << ": " << res.out.substr(0, 200);
    }
  }
}

// ---- size and bytes ----

TEST_F(HostileForge, HundredMegabyteBodyIsReadAndPrinted) {
  const size_t kSize = 100u << 20;
  std::string body = R"({"blob":")" + std::string(kSize, 'q') + R"("})";
  forge_.On("GET", "/api/big.json", forge::Json(body));
  auto start = std::chrono::steady_clock::now();
  e2e::ProcResult res = api("/big", {"--debug"});
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ measured ] 100 MB answer read and printed in %.2f s\n", seconds);
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(res.err, "");
  auto [request, rest] = splitFirstLine(res.out);
  EXPECT_EQ(request, "\u2192 GET " + forge_.BaseURL() + "/big.json\n");
  auto [answer, printed] = splitFirstLine(rest);
  // The answer line shows the first 200 bytes only.
  EXPECT_EQ(answer, "\u2190 200 " + body.substr(0, 200) + "\n");
  const std::string head = "{\n  \"ok\": true,\n  \"data\": {\n    \"blob\": \"";
  const std::string tail = "\"\n  }\n}\n";
  ASSERT_EQ(printed.size(), head.size() + kSize + tail.size());
  EXPECT_EQ(printed.compare(0, head.size(), head), 0);
  EXPECT_EQ(printed.compare(printed.size() - tail.size(), tail.size(), tail), 0);
  EXPECT_EQ(printed.compare(head.size(), kSize, body, 9, kSize), 0);  // the blob's bytes
}

// An answer that never ends used to grow the program without bound (5.6 GB in 10 s): an answer
// held in memory is cut off at 256 MiB, and one that announces more is refused at its head.
TEST_F(HostileForge, EndlessAnswerIsCutOffAt256MiB) {
  std::string chunk = "100000\r\n" + std::string(1 << 20, 'e') + "\r\n";  // 1 MiB chunks
  e2e::RawServer endless(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n"
      "100000\r\n{\"a\":\"" +
          std::string((1 << 20) - 6, 'e') + "\r\n",
      false, chunk);
  env_.SetBaseURL(endless.Origin() + "/api");
  e2e::ProcResult res = api("/endless");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "failed to read response: the answer is larger than 256 MiB\n");
  EXPECT_EQ(res.out, "");
  // The program stopped reading soon after the limit (what the system still had in its buffers
  // aside).
  EXPECT_LT(endless.repeated(), 320ull << 20);

  e2e::RawServer announced(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
      "Content-Length: 5000000000\r\n\r\n{\"a\":\"",
      false, std::string(1 << 16, 'e'));
  env_.SetBaseURL(announced.Origin() + "/api");
  res = env_.Run({"user", "+me"});
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "failed to read response: the answer is larger than 256 MiB\n");
  EXPECT_LT(announced.repeated(), 64ull << 20);  // not read, though it was on its way
}

// Downloads are streamed into the file and have no such limit.
// One byte past the limit is too much for an answer without a Content-Length, too.
TEST_F(HostileForge, AnswerOneBytePastTheLimitIsRefused) {
  const uint64_t limit = 256ull << 20;
  const std::string start = "{\"a\":\"";
  e2e::RawServer server(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\n\r\n" + start,
      false, std::string(1 << 16, 'e'), limit + 1 - start.size());
  env_.SetBaseURL(server.Origin() + "/api");
  e2e::ProcResult res = api("/limit");
  EXPECT_EQ(res.exit_code, 1);
  EXPECT_EQ(res.err, "failed to read response: the answer is larger than 256 MiB\n");
}

TEST_F(HostileForge, DownloadLargerThanTheAnswerLimitIsWhole) {
  const uint64_t kSize = (256ull << 20) + 12345;
  e2e::RawServer asset(
      "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
      "Content-Length: " +
          std::to_string(kSize) + "\r\n\r\n",
      false, std::string(1 << 20, 'd'), kSize);
  forge_.On("GET", "/api/o/r/releases/1.json",
            forge::Json(R"({"assets":[{"name":"big.bin","download_url":")" + asset.Origin() +
                        R"(/big.bin"}]})"));
  e2e::TempDir dir;
  e2e::ProcResult res = env_.Run({"release", "+download", "--owner", "o", "--repo", "r", "--id",
                                  "1", "--asset", "big.bin", "--dir", dir.path()});
  ASSERT_EQ(res.exit_code, 0) << res.err;
  EXPECT_EQ(json::parse(res.out)["data"]["size"], kSize);
  EXPECT_EQ(std::filesystem::file_size(dir.Join("big.bin")), kSize);
  std::filesystem::remove(dir.Join("big.bin"));
}

TEST_F(HostileForge, BytesThatAreNotUtf8ComeOutAsValidText) {
  std::mt19937 rng(20261222);
  std::string garbage(65536, '\0');
  for (char& c : garbage) c = static_cast<char>(rng() & 0xFF);
  const struct {
    const char* name;
    forge::Response answer;
    bool ok;
  } cases[] = {
      {"invalid sequences in JSON texts and keys",
       forge::Json("{\"s\":\"caf\xe9 \xff\xfe \xc3\",\"k\xc3\x28\":1,\"list\":[\"\xed\xa0\x80\"]}"),
       true},
      {"not JSON, cut inside a character at the trace limit",
       forge::Json(std::string(199, 'x') + "\xe4\xb8\xad and \xf0\x9f rest"), true},
      {"binary garbage",
       forge::Response{.body = garbage, .content_type = "application/octet-stream"}, true},
      {"binary garbage in a failure", forge::Json(garbage, 500), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.On("GET", "/api/bytes.json", c.answer);
    e2e::ProcResult res = api("/bytes", {"--debug"});
    ASSERT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, "");
    // Two trace lines (the answer line holds raw body bytes), then the envelope.
    std::string printed = splitFirstLine(splitFirstLine(res.out).second).second;
    // Cut the garbage's own line breaks out of the answer line: find the envelope's start.
    printed = printed.substr(std::min(printed.find("{\n  \"ok\""), printed.size()));
    EXPECT_TRUE(isValidUtf8(printed));
    json out = json::parse(printed, nullptr, false);
    ASSERT_TRUE(out.is_object()) << printed.substr(0, 200);
    EXPECT_EQ(out["ok"], c.ok);
    for (const char* form : {"yaml", "table"}) {
      res = api("/bytes", {"--format", form});
      EXPECT_EQ(res.exit_code, 0) << form << ": " << res.err;
      EXPECT_EQ(res.err, "") << form;
      // The table form prints a failure's message as the bytes the forge sent.
      if (c.ok || form != std::string("table")) {
        EXPECT_TRUE(isValidUtf8(res.out)) << form;
      }
    }
  }
}

// ---- broken answers ----

TEST_F(HostileForge, AnswersThatBreakOffOrAreNotHttpFailWithOneLine) {
  const struct {
    const char* name;
    std::string raw;
    std::string err_prefix;  // after the origin
  } cases[] = {
      {"body cut short",
       "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 4000\r\n\r\n{\"a\":\"",
       "failed to read response: "},
      {"head without body", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       "failed to read response: "},
      {"broken chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nxx\r\n",
       "failed to read response: "},
      {"binary garbage instead of HTTP", std::string("\x00\xff\x13garbage\r\n\r\n", 14),
       "request failed: Get \""},
      {"closed without a byte", "", "request failed: Get \""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::RawServer server(c.raw);
    env_.SetBaseURL(server.Origin() + "/api");
    for (std::vector<std::string> args : {std::vector<std::string>{"api", "GET", "/x", "--debug"},
                                          std::vector<std::string>{"user", "+me"}}) {
      e2e::ProcResult res = env_.Run(args);
      EXPECT_EQ(res.exit_code, 1) << args[0];
      EXPECT_EQ(res.err.rfind(c.err_prefix, 0), 0u) << res.err;
      EXPECT_EQ(std::count(res.err.begin(), res.err.end(), '\n'), 1) << res.err;
      // Only the request trace line, when asked for, and never the result.
      EXPECT_EQ(res.out, args[0] == "api" ? "\u2192 GET " + server.Origin() + "/api/x.json\n" : "");
    }
  }
}

// curl reads no Content-Length on an answer that has no body (204, 304), whatever it holds; the
// client reads it as no length either, instead of tripping over it.
TEST_F(HostileForge, BodilessAnswerWithAContentLengthThatIsNoNumberSucceeds) {
  for (const char* status : {"204 No Content", "304 Not Modified"}) {
    SCOPED_TRACE(status);
    e2e::RawServer server(std::string("HTTP/1.1 ") + status + "\r\nContent-Length: abc\r\n\r\n");
    env_.SetBaseURL(server.Origin() + "/api");
    e2e::ProcResult res = api("/x");
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.out, "{\n  \"ok\": true,\n  \"data\": \"\"\n}\n");
  }
}

// ---- a server that never answers ----

struct Interruption {
  const char* name;
  int signal;
};

TEST_F(HostileForge, ForgeThatNeverAnswersIsAwaitedUntilInterrupted) {
  forge_.On("GET", "/api/hang.json", forge::Response{.never_answer = true});
  for (const Interruption sig :
       {Interruption{"SIGINT", SIGINT}, Interruption{"SIGTERM", SIGTERM}}) {
    SCOPED_TRACE(sig.name);
    forge_.ClearRequests();
    e2e::Child cli({e2e::CliPath(), "api", "GET", "/hang", "--debug"}, env_.env, env_.home());
    ASSERT_TRUE(cli.started());
    for (int i = 0; i < 1000 && forge_.Requests().empty(); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(forge_.Requests().size(), 1u);
    // It waits: there is no time limit of its own.
    EXPECT_EQ(cli.Wait(0.5), std::nullopt);
    auto start = std::chrono::steady_clock::now();
    cli.Signal(sig.signal);
    std::optional<int> status = cli.Wait(10);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("[ measured ] %s ended a waiting request in %.1f ms\n", sig.name, ms);
    ASSERT_EQ(status, 128 + sig.signal);
    EXPECT_FALSE(cli.core_dumped());
    EXPECT_EQ(cli.Out(), "\u2192 GET " + forge_.BaseURL() + "/hang.json\n");
    EXPECT_EQ(cli.Err(), "");
  }
}

// A download whose body stops arriving: an interrupt ends it, the existing file keeps its content
// and no partial file is left beside it.
TEST_F(HostileForge, StalledDownloadEndsOnInterruptAndKeepsTheExistingFile) {
  e2e::RawServer storage(
      "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nContent-Length: 1048576\r\n\r\n" +
          std::string(70000, 'z'),
      /*hold=*/true);
  json detail = {
      {"assets", {{{"name", "app.zip"}, {"download_url", storage.Origin() + "/app.zip"}}}}};
  forge_.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
  for (const Interruption sig : {Interruption{"SIGINT", SIGINT}, Interruption{"SIGTERM", SIGTERM},
                                 Interruption{"SIGHUP", SIGHUP}}) {
    SCOPED_TRACE(sig.name);
    e2e::TempDir dir;
    e2e::WriteFile(dir.Join("app.zip"), "old content");
    int before = storage.connections();
    e2e::Child cli({e2e::CliPath(), "release", "+download", "--id", "1", "--asset", "app.zip",
                    "--dir", dir.path(), "--owner", "o", "--repo", "r"},
                   env_.env, env_.home());
    for (int i = 0; i < 1000 && storage.connections() == before; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(storage.connections(), before + 1);
    EXPECT_EQ(cli.Wait(0.5), std::nullopt);
    cli.Signal(sig.signal);
    ASSERT_EQ(cli.Wait(10), 128 + sig.signal);
    EXPECT_EQ(e2e::ReadFile(dir.Join("app.zip")), "old content");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"app.zip"});
    EXPECT_EQ(cli.Out(), "");
  }
}

// Interrupted while the password is typed with echo off, the command leaves the terminal as it
// found it.
TEST_F(HostileForge, InterruptAtThePasswordPromptLeavesTheTerminalEchoing) {
  const struct {
    const char* name;
    int signal;
    bool typed;  // Ctrl-C typed on the terminal rather than a signal sent to the process
  } cases[] = {{"Ctrl-C", SIGINT, true}, {"SIGTERM", SIGTERM, false}, {"SIGHUP", SIGHUP, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int master = -1;
    pid_t pid =
        e2e::SpawnOnTerminal({e2e::CliPath(), "auth", "login"}, env_.env, "", nullptr, master);
    ASSERT_GE(pid, 0);
    std::string shown;
    auto waitFor = [&](const std::string& text) {
      char buf[4096];
      for (int i = 0; i < 1000 && shown.find(text) == std::string::npos; i++) {
        pollfd p{master, POLLIN, 0};
        if (poll(&p, 1, 10) > 0) {
          ssize_t n = read(master, buf, sizeof buf);
          if (n <= 0) break;
          shown.append(buf, static_cast<size_t>(n));
        }
      }
      return shown.find(text) != std::string::npos;
    };
    ASSERT_TRUE(waitFor("Phone: ")) << shown;
    ASSERT_EQ(write(master, "someone\n", 8), 8);
    ASSERT_TRUE(waitFor("Password: ")) << shown;
    termios during{};
    // The prompt is out; echo goes off just before the line is read.
    for (int i = 0; i < 500 && tcgetattr(master, &during) == 0 && (during.c_lflag & ECHO); i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(during.c_lflag & ECHO);
    if (c.typed) {
      ASSERT_EQ(write(master, "\x03", 1), 1);
    } else {
      kill(pid, c.signal);
    }
    int status = 0;
    for (int i = 0; i < 1000 && waitpid(pid, &status, WNOHANG) == 0; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    termios after{};
    ASSERT_EQ(tcgetattr(master, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal) << status;
    close(master);
    if (!WIFSIGNALED(status) && !WIFEXITED(status)) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    EXPECT_FALSE(e2e::FileExists(env_.credentials_path()));
  }
}

// ---- redirects ----

TEST_F(HostileForge, RedirectLoopsStopAtTheTenthHop) {
  forge::Forge other;
  forge_.On("GET", "/api/self.json",
            forge::Response{.status = 302, .headers = {{"Location", "/api/self.json"}}});
  forge_.On("GET", "/api/ping.json",
            forge::Response{.status = 301, .headers = {{"Location", "pong.json"}}});
  forge_.On("GET", "/api/pong.json",
            forge::Response{.status = 307, .headers = {{"Location", "ping.json"}}});
  forge_.On("GET", "/api/away.json",
            forge::Response{.status = 302, .headers = {{"Location", other.Origin() + "/back"}}});
  other.On(
      "GET", "/back",
      forge::Response{.status = 308, .headers = {{"Location", forge_.BaseURL() + "/away.json"}}});
  const struct {
    const char* path;
    std::string last;  // the address of the tenth redirect
  } cases[] = {
      {"/self", forge_.BaseURL() + "/self.json"},
      {"/ping", forge_.BaseURL() + "/ping.json"},
      {"/away", forge_.BaseURL() + "/away.json"},
  };
  for (const std::string credential : {kToken, "cookie:sid=hostile-loop-cookie"}) {
    env_.env["QUORVIK_TOKEN"] = credential;
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.path) + " with " + credential);
      forge_.ClearRequests();
      other.ClearRequests();
      e2e::ProcResult res = api(c.path, {"--debug"});
      EXPECT_EQ(res.exit_code, 1);
      EXPECT_EQ(res.out, "\u2192 GET " + forge_.BaseURL() + c.path + ".json\n");
      EXPECT_EQ(res.err, "request failed: Get \"" + c.last + "\": stopped after 10 redirects\n");
      EXPECT_EQ(forge_.Requests().size() + other.Requests().size(), 10u);
      for (const auto& r : other.Requests()) {
        EXPECT_EQ(r.query, "");
        EXPECT_FALSE(r.HasHeader("Cookie"));
        EXPECT_FALSE(r.HasHeader("Authorization"));
      }
    }
  }
}

TEST_F(HostileForge, RedirectToAnotherOriginCarriesNoCredential) {
  forge::Forge other;
  other.SetDefault(forge::Json(R"({"elsewhere":true})"));
  // The same server under another name is another origin as well.
  std::string sameServerOtherName = "http://localhost:" + std::to_string(forge_.Port());
  forge_.On("GET", "/landing", forge::Json(R"({"elsewhere":true})"));
  const struct {
    const char* name;
    std::string location;
  } targets[] = {
      {"another port", other.Origin() + "/landing?x=1"},
      {"another host name", sameServerOtherName + "/landing?x=1"},
  };
  // What arrived at the redirect's target, on either server.
  auto landed = [&] {
    std::vector<forge::Request> out;
    for (const auto& r : forge_.Requests()) {
      if (r.path == "/landing") out.push_back(r);
    }
    for (const auto& r : other.Requests()) out.push_back(r);
    return out;
  };
  for (const std::string credential : {kToken, "cookie:sid=hostile-origin-cookie"}) {
    env_.env["QUORVIK_TOKEN"] = credential;
    for (const auto& t : targets) {
      SCOPED_TRACE(std::string(t.name) + " with " + credential);
      forge_.On("GET", "/api/start.json",
                forge::Response{.status = 302, .headers = {{"Location", t.location}}});
      json detail = {
          {"assets", {{{"name", "a.bin"}, {"download_url", forge_.BaseURL() + "/start.json"}}}}};
      forge_.On("GET", "/api/o/r/releases/1.json", forge::Json(detail.dump()));
      for (bool download : {false, true}) {
        forge_.ClearRequests();
        other.ClearRequests();
        e2e::TempDir dir;
        e2e::ProcResult res =
            download ? env_.Run({"release", "+download", "--id", "1", "--asset", "a.bin", "--dir",
                                 dir.path(), "--owner", "o", "--repo", "r"})
                     : api("/start", {"--header", "Authorization: Bearer hostile-own-header"});
        ASSERT_EQ(res.exit_code, 0) << res.err;
        auto reqs = landed();
        ASSERT_EQ(reqs.size(), 1u) << (download ? "download" : "api");
        EXPECT_EQ(reqs[0].query, "x=1");
        EXPECT_FALSE(reqs[0].HasHeader("Cookie"));
        EXPECT_FALSE(reqs[0].HasHeader("Authorization"));
        if (download) {
          EXPECT_EQ(e2e::ReadFile(dir.Join("a.bin")), R"({"elsewhere":true})");
        }
      }
    }
  }
}

}  // namespace
