// The dashboard under load and faults: many concurrent runs of fast, slow, failing and talkative
// commands, commands that never end, a flood of cross-site requests, and clients that break off
// mid-request. Every request must get its own correct answer, and the server must keep serving
// without leaking descriptors or threads.
#ifdef SHOWCASE_PATH

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <latch>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "e2e/harness.h"
#include "e2e/showcase_process.h"

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Records each start as a file of its own in $STUB_DIR/starts (children that started at the same
// time appending to one file could lose a line: such appends are not atomic everywhere), then
// acts on the module ($1); the owner ($4) tags the answer so that each request can be matched
// with its own child.
const char kStub[] = R"STUB(#!/bin/sh
printf '%s\n' "$1" > "$(mktemp "$STUB_DIR/starts/XXXXXXXX")"
tag="$4"
case "$1" in
  fast) printf '{"kind":"fast","tag":"%s"}\n' "$tag" ;;
  slow) sleep 0.3; printf '{"kind":"slow","tag":"%s"}\n' "$tag" ;;
  fail) echo "partial $tag"; echo "Error: failed $tag" >&2; exit 1 ;;
  big) head -c 1000000 /dev/zero | tr '\0' x; printf '\ntag %s\n' "$tag" ;;
  forever)
    echo $$ > "$STUB_DIR/pid.$tag"
    : > "$STUB_DIR/started.$tag"
    while [ ! -e "$STUB_DIR/gate" ]; do sleep 0.05; done
    : > "$STUB_DIR/done.$tag"
    printf '{"tag":"%s"}\n' "$tag" ;;
  hold) : > "$STUB_DIR/started.$tag"; exec sleep 600 ;;
  deep) python3 -c "import sys; n=int(sys.argv[1]); print('['*n + ']'*n)" "$6" ;;
  huge) head -c 50000000 /dev/zero | tr '\0' y ;;
  *) echo '{}' ;;
esac
)STUB";

std::string commandText(const std::string& module, const std::string& tag) {
  return "quorvik-cli " + module + " +x --owner " + tag + " --repo quorvik-cli --format json";
}

// The answer a request for `module` tagged `tag` must get.
json expectedAnswer(const std::string& module, const std::string& tag) {
  json a = {{"ok", true}, {"command", commandText(module, tag)}};
  if (module == "fast" || module == "slow") {
    a["output"] = {{"kind", module}, {"tag", tag}};
  } else if (module == "fail") {
    a["ok"] = false;
    a["output"] = nullptr;
    a["error"] = "partial " + tag + "\nError: failed " + tag;
  } else if (module == "big") {
    a["output"] = std::string(1000000, 'x') + "\ntag " + tag;
  } else {
    a["output"] = {{"tag", tag}};
  }
  return a;
}

class ShowcaseLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(app_.Join("starts"));
    app_.PlaceScript(kStub);
    ASSERT_TRUE(app_.Start({{"STUB_DIR", app_.Join("")}})) << app_.Log();
  }
  void TearDown() override {
    e2e::WriteFile(app_.Join("gate"), "");  // releases any child still waiting
  }
  size_t starts() const {
    auto files = std::filesystem::directory_iterator(app_.Join("starts"));
    return static_cast<size_t>(std::distance(files, std::filesystem::directory_iterator()));
  }
  bool exists(const std::string& rel) const { return e2e::FileExists(app_.Join(rel)); }
  json run(const std::string& module, const std::string& tag) const {
    e2e::HttpReply r = app_.Get("/api/run?module=" + module + "&command=x&owner=" + tag);
    EXPECT_EQ(r.status, 200) << module << " " << tag;
    return json::parse(r.body, nullptr, false);
  }
  // Waits (bounded) until `done` holds.
  static bool eventually(const std::function<bool()>& done, int seconds = 30) {
    auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  e2e::ShowcaseProcess app_;
};

TEST_F(ShowcaseLoad, SixtyFourConcurrentRunsEachGetTheirOwnAnswer) {
  const std::vector<std::string> kinds = {"fast", "slow", "fail", "big"};
  constexpr int kRequests = 64;
  std::latch go(kRequests);
  std::vector<std::future<json>> answers;
  auto start = Clock::now();
  for (int i = 0; i < kRequests; i++) {
    answers.push_back(std::async(std::launch::async, [&, i] {
      go.arrive_and_wait();  // all at once
      return run(kinds[i % kinds.size()], "t" + std::to_string(i));
    }));
  }
  for (int i = 0; i < kRequests; i++) {
    const std::string& kind = kinds[i % kinds.size()];
    json got = answers[i].get();
    EXPECT_TRUE(got == expectedAnswer(kind, "t" + std::to_string(i)))
        << kind << " t" << i << ": " << got.dump().substr(0, 300);
  }
  std::printf("[ measured ] %d concurrent runs answered in %.2f s\n", kRequests,
              std::chrono::duration<double>(Clock::now() - start).count());
  EXPECT_EQ(starts(), static_cast<size_t>(kRequests));
  std::string log = app_.Log();
  size_t running = 0;
  for (size_t at = log.find("Running: "); at != std::string::npos;
       at = log.find("Running: ", at + 1)) {
    running++;
  }
  EXPECT_EQ(running, static_cast<size_t>(kRequests));
}

TEST_F(ShowcaseLoad, CommandsThatNeverEndHoldUpNoOtherRequestAndEndWithTheirClient) {
  // Two waiting clients, and two that go away once their child runs.
  auto waiting = [&](const std::string& tag) {
    return std::async(std::launch::async, [this, tag] { return run("forever", tag); });
  };
  auto w1 = waiting("w1"), w2 = waiting("w2");
  std::vector<int> gone;
  for (const std::string tag : {"g1", "g2"}) {
    int fd = e2e::ConnectLoopback(app_.port());
    ASSERT_GE(fd, 0);
    std::string req = "GET /api/run?module=forever&command=x&owner=" + tag +
                      " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app_.port()) +
                      "\r\nX-Showcase-Token: " + app_.token() + "\r\n\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    gone.push_back(fd);
  }
  ASSERT_TRUE(eventually([&] {
    return exists("started.w1") && exists("started.w2") && exists("started.g1") &&
           exists("started.g2");
  }));
  for (int fd : gone) close(fd);

  // Meanwhile everything else is answered, many at once.
  std::vector<std::future<json>> others;
  for (int i = 0; i < 24; i++) {
    others.push_back(std::async(std::launch::async, [this, i] {
      return run(i % 2 ? "fast" : "fail", "o" + std::to_string(i));
    }));
  }
  for (int i = 0; i < 24; i++) {
    EXPECT_TRUE(others[i].get() ==
                expectedAnswer(i % 2 ? "fast" : "fail", "o" + std::to_string(i)));
  }
  EXPECT_EQ(app_.Get("/").status, 200);
  EXPECT_EQ(w1.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

  // The children of the clients that went away are ended, without the gate; the others wait.
  // (The Windows stand-in has no process id of this system: there the server's log line says
  // so, and the missing done.TAG files below show that the children did not go on.)
  auto ended = [&](const std::string& tag) {
    if (e2e::TargetIsWindows()) {
      return app_.Log().find("Ended, the client went away: " + commandText("forever", tag)) !=
             std::string::npos;
    }
    pid_t pid = std::stoi(e2e::ReadFile(app_.Join("pid." + tag)));
    return kill(pid, 0) != 0 && errno == ESRCH;
  };
  EXPECT_TRUE(eventually([&] { return ended("g1") && ended("g2"); }));
  EXPECT_FALSE(ended("w1"));
  EXPECT_EQ(w1.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
  std::string log = app_.Log();
  for (const std::string tag : {"g1", "g2"}) {
    EXPECT_NE(log.find("Ended, the client went away: " + commandText("forever", tag) + "\n"),
              std::string::npos)
        << log;
  }

  e2e::WriteFile(app_.Join("gate"), "");
  EXPECT_TRUE(w1.get() == expectedAnswer("forever", "w1"));
  EXPECT_TRUE(w2.get() == expectedAnswer("forever", "w2"));
  // A child still running would have seen the gate as soon as the waiting ones did.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_FALSE(exists("done.g1") || exists("done.g2"));
}

TEST_F(ShowcaseLoad, CrossSiteFloodIsRefusedAndStartsNothing) {
  const std::string port = std::to_string(app_.port());
  const std::vector<std::vector<std::string>> hostile = {
      {"Origin: http://attacker.example"},
      {"Host: attacker.example:" + port},
      {"Sec-Fetch-Site: cross-site"},
      {"Origin: null"},
      {"Host: localhost:" + port, "Origin: http://localhost:" + port, "Sec-Fetch-Site: same-site"},
      {"Origin: http://127.0.0.1:" + port + ".attacker.example"},
  };
  const std::vector<std::string> friendly = {"Origin: http://localhost:" + port,
                                             "Sec-Fetch-Site: same-origin"};
  constexpr int kThreads = 16, kPerThread = 30;  // every fifth request is the page's own
  std::atomic<int> refused{0}, answered{0}, wrong{0};
  auto start = Clock::now();
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; i++) {
        bool own = i % 5 == 0;
        std::string tag = "f" + std::to_string(t) + "-" + std::to_string(i);
        e2e::HttpReply r = app_.Get("/api/run?module=fast&command=x&owner=" + tag,
                                    own ? friendly : hostile[(t + i) % hostile.size()]);
        json body = json::parse(r.body, nullptr, false);
        if (own && r.status == 200 && body == expectedAnswer("fast", tag)) {
          answered++;
        } else if (!own && r.status == 403 && body.is_object() && body["ok"] == false &&
                   body["output"].is_null() &&
                   body.value("error", "").rfind("request refused: ", 0) == 0) {
          refused++;
        } else {
          wrong++;
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("[ measured ] %d requests (%d cross-site) in %.2f s\n", kThreads * kPerThread,
              refused.load(), seconds);
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(answered, kThreads * kPerThread / 5);
  EXPECT_EQ(refused, kThreads * kPerThread * 4 / 5);
  EXPECT_EQ(starts(), static_cast<size_t>(answered.load()));
}

TEST_F(ShowcaseLoad, ClientsThatBreakOffLeaveTheServerServingWithoutLeaks) {
  ASSERT_TRUE(run("fast", "warm") == expectedAnswer("fast", "warm"));
  size_t baseFiles = app_.OpenFiles();
  int baseThreads = app_.Threads();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(app_.port()) +
                           "\r\nX-Showcase-Token: " + app_.token() + "\r\n";
  const std::string slow = "GET /api/run?module=slow&command=x&owner=b HTTP/1.1\r\n" + host;
  struct Breaking {
    const char* name;
    std::string sent;
    bool reset;  // close with a reset instead of an orderly shutdown
    int count;
  } cases[] = {
      {"connect and close", "", false, 10},
      {"half a request line", "GET /api/ru", false, 10},
      {"head without its end", slow, false, 10},
      {"head, then gone before the answer", slow + "\r\n", false, 10},
      {"head, then reset before the answer", slow + "\r\n", true, 10},
      {"body announced but not sent",
       "POST /api/run?module=slow&command=x&owner=b HTTP/1.1\r\n" + host +
           "Content-Length: 100000\r\n\r\nabc",
       false, 5},
  };
  int slowStarts = 0;
  for (const auto& c : cases) {
    for (int i = 0; i < c.count; i++) {
      int fd = e2e::ConnectLoopback(app_.port());
      ASSERT_GE(fd, 0) << c.name;
      send(fd, c.sent.data(), c.sent.size(), MSG_NOSIGNAL);
      if (c.reset) {
        linger l{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
      }
      close(fd);
    }
    // A reset may discard the request before the server reads it; the others all run.
    if (!c.reset && c.sent.find("\r\n\r\n") != std::string::npos && c.sent.rfind("GET", 0) == 0) {
      slowStarts += c.count;
    }
  }
  // Still serving. The commands of the clients that went away were ended, or never started
  // when the client was gone before its request was read.
  EXPECT_TRUE(app_.Alive());
  EXPECT_TRUE(run("fast", "after") == expectedAnswer("fast", "after"));
  EXPECT_EQ(app_.Get("/").status, 200);
  EXPECT_GE(starts(), 2u);
  EXPECT_LE(starts(), static_cast<size_t>(2 + slowStarts));
  // Once the children are done, the connections' descriptors and threads are gone again.
  bool settled =
      eventually([&] { return app_.OpenFiles() <= baseFiles && app_.Threads() <= baseThreads; });
  EXPECT_TRUE(settled) << "files " << app_.OpenFiles() << " (were " << baseFiles << "), threads "
                       << app_.Threads() << " (were " << baseThreads << ")";
  EXPECT_TRUE(app_.Alive());
}

// The head of a request for /api/run on `app`, with the token; `extra` are further header
// lines, each ending in CRLF. The blank line that ends the head is not included.
std::string requestHead(const e2e::ShowcaseProcess& app, const std::string& method,
                        const std::string& query, const std::string& extra = "") {
  return method + " /api/run?" + query +
         " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
         "\r\nX-Showcase-Token: " + app.token() + "\r\nConnection: close\r\n" + extra;
}

// A body is refused from its head, before any byte of it is read: the answer comes although
// not one byte of the 2 GiB was sent. A body without Content-Length is refused too, since it
// could not be bounded, except that none at all is an empty body for every method.
TEST_F(ShowcaseLoad, RequestBodiesAreLimitedBeforeTheyAreRead) {
  const std::string run = "module=fast&command=x&owner=b";
  const std::string limit = "at most 4096 bytes";
  const struct {
    std::string name;
    std::string extra;
    int status;
    std::string error;
  } cases[] = {
      {"2 GiB", "Content-Length: 2147483648\r\n", 413,
       "request body of 2147483648 bytes refused: " + limit},
      {"4097 bytes", "Content-Length: 4097\r\n", 413,
       "request body of 4097 bytes refused: " + limit},
      {"chunked", "Transfer-Encoding: chunked\r\n", 411,
       "request body without Content-Length refused: send " + limit + " with a Content-Length"},
      {"not a number", "Content-Length: 12abc\r\n", 400, "invalid Content-Length"},
      {"negative", "Content-Length: -1\r\n", 400, "invalid Content-Length"},
      {"two lengths", "Content-Length: 1\r\nContent-Length: 2\r\n", 400, "invalid Content-Length"},
      // Nineteen digits are a length; twenty are more than any length can be.
      {"19 digits", "Content-Length: 9999999999999999999\r\n", 413,
       "request body of 9999999999999999999 bytes refused: " + limit},
      {"20 digits", "Content-Length: 99999999999999999999\r\n", 400, "invalid Content-Length"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e2e::HttpReply r =
        e2e::HttpExchange(app_.port(), requestHead(app_, "POST", run, c.extra) + "\r\n");
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, R"({"ok":false,"command":"","output":null,"error":")" + c.error + "\"}\n");
  }
  // A client that asks before sending (Expect: 100-continue) gets the refusal, not the go-ahead.
  e2e::HttpReply asked = e2e::HttpExchange(
      app_.port(),
      requestHead(app_, "POST", run, "Content-Length: 2147483648\r\nExpect: 100-continue\r\n") +
          "\r\n");
  EXPECT_EQ(asked.status, 413);
  EXPECT_EQ(asked.headers.find("100 Continue"), std::string::npos) << asked.headers;
  // The page's path is held to the same limit.
  e2e::HttpReply page = e2e::HttpExchange(
      app_.port(), "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 999999999\r\n\r\n");
  EXPECT_EQ(page.status, 413);
  EXPECT_EQ(starts(), 0u);

  // A body within the limit is taken (and ignored), whatever the method.
  std::string body(4096, 'b');
  for (const std::string method : {"POST", "PUT", "PATCH", "DELETE"}) {
    e2e::HttpReply r = e2e::HttpExchange(
        app_.port(), requestHead(app_, method, run, "Content-Length: 4096\r\n") + "\r\n" + body);
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_TRUE(json::parse(r.body, nullptr, false) == expectedAnswer("fast", "b")) << method;
  }
}

// A request with a body method and no Content-Length has an empty body: it is answered at once
// like any other (it used to wait for a body until the library's read timed out, then get 400).
TEST_F(ShowcaseLoad, BodyMethodsWithoutContentLengthAreAnsweredLikeAnyOther) {
  for (const std::string method : {"POST", "PUT", "PATCH", "DELETE", "GET", "OPTIONS"}) {
    e2e::HttpReply r = e2e::HttpExchange(
        app_.port(), requestHead(app_, method, "module=fast&command=x&owner=" + method) + "\r\n");
    EXPECT_EQ(r.status, 200) << method;
    EXPECT_TRUE(json::parse(r.body, nullptr, false) == expectedAnswer("fast", method)) << method;
    e2e::HttpReply page = e2e::HttpExchange(app_.port(), method + " / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(page.status, 200) << method;
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8") << method;
  }
}

// Connections are bounded: a flood of idle ones, each sending a byte of its head now and then
// (so that no read of its own ever waits long), cannot take every place, since a newer
// connection takes the place of the one that has waited longest for its request.
TEST_F(ShowcaseLoad, IdleConnectionsCannotStarveTheServer) {
  constexpr int kIdle = 300;  // the server serves at most 128 connections at once
  std::vector<int> idle;
  std::mutex idleMutex;
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      {
        std::lock_guard<std::mutex> lock(idleMutex);
        for (int fd : idle) send(fd, "a", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  for (int i = 0; i < kIdle; i++) {
    int fd = e2e::ConnectLoopback(app_.port());
    ASSERT_GE(fd, 0) << i;
    const std::string start = "GET / HTTP/1.1\r\nX-Idle: ";
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    std::lock_guard<std::mutex> lock(idleMutex);
    idle.push_back(fd);
  }
  // Requests behind them are served, while every idle connection is still open on this side.
  EXPECT_TRUE(run("fast", "through") == expectedAnswer("fast", "through"));
  EXPECT_EQ(app_.Get("/").status, 200);
  EXPECT_LE(app_.Threads(), 128 + 8) << "a thread for every idle connection";
  // (Under wine every thread holds descriptors of its own to the wine server: there the bound
  // on threads says it.)
  if (!e2e::TargetIsWindows()) {
    EXPECT_LE(app_.OpenFiles(), 128u + 16u) << "a descriptor for every idle connection";
  }
  stop = true;
  trickle.join();
  for (int fd : idle) close(fd);
  EXPECT_TRUE(run("fast", "after") == expectedAnswer("fast", "after"));
}

// The whole request must arrive within a deadline: a client that trickles its head a byte at a
// time (each read of the library's own would have waited only for the next byte) is cut off.
TEST_F(ShowcaseLoad, RequestHeadHasADeadline) {
  int fd = e2e::ConnectLoopback(app_.port());
  ASSERT_GE(fd, 0);
  std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Slow: ";
  ASSERT_EQ(send(fd, head.data(), head.size(), MSG_NOSIGNAL), static_cast<ssize_t>(head.size()));
  bool closed = false;
  // Bounded well past the server's 10 s deadline; a byte every 200 ms.
  for (int i = 0; i < 300 && !closed; i++) {
    if (send(fd, "a", 1, MSG_NOSIGNAL) != 1) {
      closed = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 200) > 0) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) closed = true;
      // An answer (400) may come first; the end of the connection follows it.
      while (n > 0) n = recv(fd, buf, sizeof buf, 0);
      closed = true;
    }
  }
  close(fd);
  EXPECT_TRUE(closed) << "the server still waits for a head that trickled in for a minute";
  EXPECT_TRUE(run("fast", "after") == expectedAnswer("fast", "after"));
}

// At most 64 commands run at once; one more is refused with 503 until one of them has ended.
TEST_F(ShowcaseLoad, RunningCommandsAreBounded) {
  constexpr int kMax = 64;
  std::vector<int> holding;
  for (int i = 0; i < kMax; i++) {
    int fd = e2e::ConnectLoopback(app_.port());
    ASSERT_GE(fd, 0);
    std::string req =
        requestHead(app_, "GET", "module=hold&command=x&owner=h" + std::to_string(i)) + "\r\n";
    send(fd, req.data(), req.size(), MSG_NOSIGNAL);
    holding.push_back(fd);
  }
  // Starting 64 programs at once can take a while on a loaded machine (under wine, each is a
  // Windows process start); the wait guards against a hang, it measures nothing.
  ASSERT_TRUE(eventually(
      [&] {
        for (int i = 0; i < kMax; i++) {
          if (!exists("started.h" + std::to_string(i))) return false;
        }
        return true;
      },
      120));
  e2e::HttpReply refused = app_.Get("/api/run?module=fast&command=x&owner=extra");
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.body,
            R"({"ok":false,"command":"","output":null,"error":"server busy: 64 commands are )"
            R"(running already; try again when one has ended"})"
            "\n");
  EXPECT_EQ(app_.Get("/").status, 200);  // the page needs no command
  EXPECT_NE(app_.Log().find("Refused: 64 commands are running already\n"), std::string::npos);
  EXPECT_EQ(starts(), static_cast<size_t>(kMax));

  // Their clients go away, so the commands end, and there is room again.
  for (int fd : holding) close(fd);
  EXPECT_TRUE(eventually([&] {
    e2e::HttpReply r = app_.Get("/api/run?module=fast&command=x&owner=later");
    return r.status == 200 &&
           json::parse(r.body, nullptr, false) == expectedAnswer("fast", "later");
  }));

  // Room for 64 again, not one less: a refused request gave back the place it never took. (The
  // commands of the first 64 end one by one; a request refused meanwhile is sent again.)
  holding.assign(kMax, -1);
  auto hold = [&](int i) {
    holding[i] = e2e::ConnectLoopback(app_.port());
    std::string req =
        requestHead(app_, "GET", "module=hold&command=x&owner=again" + std::to_string(i)) + "\r\n";
    send(holding[i], req.data(), req.size(), MSG_NOSIGNAL);
  };
  for (int i = 0; i < kMax; i++) hold(i);
  EXPECT_TRUE(eventually(
      [&] {
        bool all = true;
        for (int i = 0; i < kMax; i++) {
          if (exists("started.again" + std::to_string(i))) continue;
          all = false;
          pollfd answered{holding[i], POLLIN, 0};
          if (poll(&answered, 1, 0) > 0) {  // refused: a started command never answers
            close(holding[i]);
            hold(i);
          }
        }
        return all;
      },
      120));
  EXPECT_EQ(app_.Get("/api/run?module=fast&command=x&owner=extra").status, 503);
  for (int fd : holding) close(fd);
}

// When every place is taken, a new connection ends the one that has waited longest for its
// request, never one whose command runs: that request still gets its answer.
TEST_F(ShowcaseLoad, ARunningRequestKeepsItsPlaceWhenIdleOnesGiveWay) {
  auto running = std::async(std::launch::async, [this] { return run("forever", "kept"); });
  ASSERT_TRUE(eventually([&] { return exists("started.kept"); }));
  std::vector<int> idle;
  for (int i = 0; i + 1 < 128; i++) {  // the table holds 128 connections
    int fd = e2e::ConnectLoopback(app_.port());
    ASSERT_GE(fd, 0) << i;
    const std::string start = "GET / HTTP/1.1\r\nX-Idle: ";
    send(fd, start.data(), start.size(), MSG_NOSIGNAL);
    idle.push_back(fd);
  }
  EXPECT_EQ(app_.Get("/").status, 200);
  e2e::WriteFile(app_.Join("gate"), "");
  EXPECT_TRUE(running.get() == expectedAnswer("forever", "kept"));
  for (int fd : idle) close(fd);
}

// Output the dashboard parses and writes again: nesting at its reader's limit stays structure,
// deeper nesting is passed on as text, and a 50 MB output ends the run with a failure. The server
// survives all.
TEST_F(ShowcaseLoad, HostileOutputIsWrappedAndTheServerSurvives) {
  const struct {
    int depth;
    bool structured;
  } cases[] = {{10000, true}, {10001, false}, {200000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    std::string nested = std::string(c.depth, '[') + std::string(c.depth, ']');
    e2e::HttpReply r = app_.Get("/api/run?module=deep&command=x&repo=" + std::to_string(c.depth));
    ASSERT_EQ(r.status, 200);
    // No JSON library here: the answer's shape is checked as text.
    std::string head = R"({"ok":true,"command":"quorvik-cli deep +x --owner mirvo --repo )" +
                       std::to_string(c.depth) + R"( --format json","output":)";
    std::string output = c.structured ? nested : "\"" + nested + "\"";
    EXPECT_TRUE(r.body == head + output + "}\n") << r.body.substr(0, 200);
    ASSERT_TRUE(app_.Alive());
  }
  e2e::HttpReply huge = app_.Get("/api/run?module=huge&command=x");
  ASSERT_EQ(huge.status, 200);
  EXPECT_EQ(huge.body, R"({"ok":false,"command":"quorvik-cli huge +x --owner mirvo --repo )"
                       R"(quorvik-cli --format json","output":null,"error":"output larger than )"
                       R"(16 MiB: the command was ended"})"
                       "\n");
  EXPECT_TRUE(run("fast", "still") == expectedAnswer("fast", "still"));
}

}  // namespace

#endif  // SHOWCASE_PATH
