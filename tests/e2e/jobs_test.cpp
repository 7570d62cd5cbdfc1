// Batches and pages with several requests in flight (--jobs N) against the stand-in forge: the
// same printed output as one after another, rate limits waited out within their bounds, Ctrl-C
// in the middle of a run, and the flag's refusals.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/child_process.h"
#include "e2e/group_table.h"
#include "e2e/harness.h"
#include "e2e/issue_pages.h"
#include "forge/forge.h"

namespace {

using e2e::ProcResult;

std::string between(const std::string& s, const std::string& prefix, const std::string& suffix) {
  if (!s.starts_with(prefix) || !s.ends_with(suffix)) return "";
  return s.substr(prefix.size(), s.size() - prefix.size() - suffix.size());
}

// A stateless forge for the batch runs: issue N reads "SN"/"DN"; the fetch of issue 3 and the
// PATCH of issue 7 fail, and so does the repository o/gone; everything else succeeds.
forge::Response batchAnswer(const forge::Request& req) {
  if (req.path == "/api/users/me.json") return forge::Json(R"({"login":"me","user_id":5})");
  if (req.path == "/api/v1/o/r/issues/3.json" && req.method == "GET") {
    return forge::Json("Not Found", 404);
  }
  if (req.path == "/api/v1/o/r/issues/7.json" && req.method == "PATCH") {
    return forge::Json(R"({"status":-1,"message":"issue is locked"})");
  }
  if (req.path.starts_with("/api/o/gone")) return forge::Json("Not Found", 404);
  std::string n = between(req.path, "/api/v1/o/r/issues/", ".json");
  if (req.method == "GET" && !n.empty()) {
    return forge::Json(R"({"subject":"S)" + n + R"(","description":"D)" + n + R"("})");
  }
  return forge::Json(R"({"status":0})");
}

// Standard output without the summary's `duration` line, the one part that may differ.
std::string withoutDuration(const std::string& out) {
  static const std::regex kDuration(R"(( *"duration": "[^"]*",\n|  duration: [^\n]*\n))");
  return std::regex_replace(out, kDuration, "");
}

std::string describe(const forge::Request& r) { return r.method + " " + r.path + " " + r.body; }

// The item a request is for: the issue of an issue path, else the path itself.
std::string itemOf(const std::string& path) {
  const std::string issues = "/api/v1/o/r/issues/";
  if (!path.starts_with(issues)) return path;
  return path.substr(0, path.find_first_of("/.", issues.size()));
}

class Jobs : public ::testing::Test {
 protected:
  Jobs() {
    env_.SetBaseURL(forge_.BaseURL());
    env_.env["QUORVIK_TOKEN"] = "cookie:sid=jobs-4711";
  }
  ProcResult run(std::vector<std::string> args) { return env_.Run(args); }

  forge::Forge forge_;
  e2e::CliEnv env_;
};

std::string numbers(int from, int to) {
  std::string out;
  for (int n = from; n <= to; ++n) out += (out.empty() ? "" : ",") + std::to_string(n);
  return out;
}

// The same batch with --jobs 1 and --jobs 8: byte-identical standard output apart from
// `duration`, the same error line and exit status, the same requests (those of one item in
// their order), and one kept-alive connection per worker at most.
TEST_F(Jobs, EightAtOnceGiveTheOutputOfOneAfterAnother) {
  forge_.SetHandler(batchAnswer);
  // Answers take a little while, so that the eight workers really overlap.
  forge_.SetPacing({.delay_ms = 5});
  const std::string issues = numbers(1, 12);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"issue", "+batch-close", "-n", issues}, "2 of 12 issue(s) failed to close"},
      {{"issue", "+batch-close", "-n", issues, "--format", "yaml"},
       "2 of 12 issue(s) failed to close"},
      {{"issue", "+batch-close", "-n", issues, "--format", "table"},
       "2 of 12 issue(s) failed to close"},
      {{"issue", "+batch-close", "-n", issues, "--jq",
        R"jq(.data.results[] | "\(.number) \(.status)")jq"},
       "2 of 12 issue(s) failed to close"},
      {{"issue", "+batch-label", "-n", issues, "-a", "1,2", "-r", "3"}, ""},
      {{"issue", "+batch-close", "-n", issues, "--dry-run"}, ""},
      {{"repo", "+batch-delete", "--repos", "a,b,gone,c,d,e,f,g,h", "--owner", "o"},
       "1 of 9 repositories failed to delete"},
      {{"repo", "+batch-create", "--repos", "a,b,c,d,e,f,g,h,i", "-d", "made in a batch"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1] + " " + c.args.back());
    std::vector<std::string> args = c.args;
    if (args[0] == "issue") args.insert(args.end(), {"--owner", "o", "--repo", "r"});

    forge_.ClearRequests();
    args.insert(args.end(), {"--jobs", "1"});
    ProcResult one = run(args);
    std::vector<forge::Request> oneSent = forge_.Requests();

    forge_.ClearRequests();
    args.back() = "8";
    ProcResult eight = run(args);
    std::vector<forge::Request> eightSent = forge_.Requests();

    EXPECT_EQ(one.err, c.err.empty() ? "" : c.err + "\n");
    EXPECT_EQ(one.exit_code, c.err.empty() ? 0 : 1);
    EXPECT_EQ(eight.err, one.err);
    EXPECT_EQ(eight.exit_code, one.exit_code);
    EXPECT_FALSE(one.out.empty());
    EXPECT_EQ(withoutDuration(eight.out), withoutDuration(one.out));

    // The same requests; with eight in flight each item's own keep their order.
    std::multiset<std::string> oneSet, eightSet;
    for (const auto& r : oneSent) oneSet.insert(describe(r));
    for (const auto& r : eightSent) eightSet.insert(describe(r));
    EXPECT_EQ(eightSet, oneSet);
    std::map<std::string, std::vector<std::string>> oneByItem, eightByItem;
    for (const auto& r : oneSent) oneByItem[itemOf(r.path)].push_back(describe(r));
    for (const auto& r : eightSent) eightByItem[itemOf(r.path)].push_back(describe(r));
    EXPECT_EQ(eightByItem, oneByItem);

    std::set<int> oneConnections, eightConnections;
    for (const auto& r : oneSent) oneConnections.insert(r.remote_port);
    for (const auto& r : eightSent) eightConnections.insert(r.remote_port);
    EXPECT_LE(oneConnections.size(), 1u);
    EXPECT_LE(eightConnections.size(), 8u);
  }
}

// A failing middle item with eight in flight: recorded in its place, the others done, the
// final error after the summary.
TEST_F(Jobs, FailingMiddleItem) {
  forge_.SetHandler(batchAnswer);
  ProcResult r =
      run({"issue", "+batch-close", "-n", "2,3,4", "--owner", "o", "--repo", "r", "--jobs", "8"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "1 of 3 issue(s) failed to close\n");
  auto out = nlohmann::ordered_json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.out;
  nlohmann::ordered_json data = out["data"];
  data.erase("duration");
  EXPECT_EQ(data.dump(),
            nlohmann::ordered_json::parse(
                groupcase::BatchSummary("number", "close", false,
                                        {{"2", "closed"},
                                         {"3", "failed", "fetch issue: [404] HTTP 404: Not Found"},
                                         {"4", "closed"}},
                                        "o/r"))
                .dump());
}

// A forge that answers 429 once more than six requests arrive within a second: the run ends
// with every item done, and no request is sent more often than once plus three retries.
TEST_F(Jobs, RateLimitedForgeEndsWithEveryItemDone) {
  forge_.SetHandler(batchAnswer);
  forge_.SetPacing({.rate_limit = 6});
  // Five issues, ten requests: a second in which the forge refuses one has served six, so only
  // one second can refuse any, and every refused request gets through at its first retry.
  ProcResult r = run(
      {"issue", "+batch-close", "-n", "1,2,4,5,6", "--owner", "o", "--repo", "r", "--jobs", "8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  auto out = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << r.out;
  EXPECT_EQ(out["data"]["succeeded"], 5);
  EXPECT_EQ(out["data"]["failed"], 0);

  std::map<std::string, int> served, refused;
  for (const auto& req : forge_.Requests()) (req.rate_limited ? refused : served)[describe(req)]++;
  EXPECT_EQ(served.size(), 10u);
  for (const auto& [request, times] : served) EXPECT_EQ(times, 1) << request;
  for (const auto& [request, times] : refused) EXPECT_LE(times, 3) << request;
  // The ten requests reach the forge within a second, so it did refuse some.
  EXPECT_FALSE(refused.empty());
}

// A rate limit waited out halves the items in flight for the rest of the run. The forge holds
// the first eight requests until eight are in flight, refuses the first of them (Retry-After 0)
// and answers the other seven only once its retry has come, that is once the client has taken
// note of the limit; from then on it counts the requests in flight, each held until a fifth
// comes or a while has passed.
TEST_F(Jobs, RateLimitHalvesTheItemsInFlight) {
  std::mutex mu;
  std::condition_variable cv;
  int arrived = 0, firstWave = 0, later = 0, mostLater = 0;
  std::string refusedPath;
  bool released = false;
  forge_.SetHandler([&](const forge::Request& req) {
    std::unique_lock lock(mu);
    int index = arrived++;
    if (index == 0) refusedPath = req.path;
    if (!released && index > 0 && req.path == refusedPath) {
      released = true;  // the retry of the refused request
      cv.notify_all();
      return forge::Json(R"({"status":0})");
    }
    if (!released) {
      ++firstWave;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return firstWave >= 8; });
      if (index == 0) {
        forge::Response limited = forge::Json("slow down", 429);
        limited.headers.emplace_back("Retry-After", "0");
        return limited;
      }
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return released; });
      return forge::Json(R"({"status":0})");
    }
    mostLater = std::max(mostLater, ++later);
    cv.notify_all();
    cv.wait_for(lock, std::chrono::milliseconds(300), [&] { return later > 4; });
    --later;
    return forge::Json(R"({"status":0})");
  });
  ProcResult r = run({"issue", "+batch-assign", "-n", numbers(1, 16), "-u", "ana", "--owner", "o",
                      "--repo", "r", "--jobs", "8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::lock_guard lock(mu);
  EXPECT_TRUE(released);
  EXPECT_EQ(arrived, 17);
  EXPECT_GE(mostLater, 1);
  EXPECT_LE(mostLater, 4);
}

// The credential from the credentials file (no QUORVIK_TOKEN) goes with every request of the
// workers.
TEST_F(Jobs, StoredCredentialOnEveryRequest) {
  forge_.SetHandler(batchAnswer);
  env_.env.erase("QUORVIK_TOKEN");
  const std::string token = "stored-jobs-token-0815";
  std::filesystem::create_directories(std::filesystem::path(env_.credentials_path()).parent_path());
  e2e::WriteFile(env_.credentials_path(), token);
  std::filesystem::permissions(env_.credentials_path(), std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_write);
  ProcResult r = run({"issue", "+batch-assign", "-n", numbers(1, 12), "-u", "ana", "--owner", "o",
                      "--repo", "r", "--jobs", "8"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::vector<forge::Request> sent = forge_.Requests();
  EXPECT_EQ(sent.size(), 12u);
  for (const auto& req : sent) {
    EXPECT_TRUE(req.query.find("access_token=" + token) != std::string::npos) << req.query;
  }
}

// Rate-limited answers to a request of a run with --jobs above 1: which are waited out, and how
// often the request is sent.
TEST_F(Jobs, RetryLimits) {
  auto limited = [](int status, std::string retryAfter) {
    forge::Response r = forge::Json("slow down", status);
    if (!retryAfter.empty()) r.headers.emplace_back("Retry-After", retryAfter);
    return r;
  };
  const std::string assignees = "/api/v1/o/r/issues/4/assignees.json";
  const struct {
    const char* name;
    std::vector<forge::Response> answers;  // the last one repeats
    const char* jobs;
    int sent;
    std::string error;  // of the item; empty: assigned
  } cases[] = {
      {"429 three times then success",
       {limited(429, "0"), limited(429, "0"), limited(429, "0"), forge::Json(R"({"status":0})")},
       "2",
       4,
       ""},
      {"429 every time", {limited(429, "0")}, "2", 4, "assign issue: [429] HTTP 429: slow down"},
      {"503 every time", {limited(503, "0")}, "2", 4, "assign issue: [503] HTTP 503: slow down"},
      {"a date already past",
       {limited(429, "Thu, 01 Jan 1970 00:00:00 GMT")},
       "2",
       4,
       "assign issue: [429] HTTP 429: slow down"},
      {"a wait beyond 60 s",
       {limited(429, "61")},
       "2",
       1,
       "assign issue: [429] HTTP 429: slow down"},
      {"no Retry-After", {limited(429, "")}, "2", 1, "assign issue: [429] HTTP 429: slow down"},
      {"an unreadable Retry-After",
       {limited(429, "soon")},
       "2",
       1,
       "assign issue: [429] HTTP 429: slow down"},
      {"another status", {limited(500, "0")}, "2", 1, "assign issue: [500] HTTP 500: slow down"},
      {"one job: no retry",
       {limited(429, "0"), forge::Json(R"({"status":0})")},
       "1",
       1,
       "assign issue: [429] HTTP 429: slow down"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.ClearRequests();
    forge_.OnSequence("PUT", assignees, c.answers);
    ProcResult r = run({"issue", "+batch-assign", "-n", "4", "-u", "ana", "--owner", "o", "--repo",
                        "r", "--jobs", c.jobs});
    EXPECT_EQ(forge_.Requests().size(), static_cast<size_t>(c.sent));
    auto out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    const auto& result = out["data"]["results"][0];
    if (c.error.empty()) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(result["status"], "assigned");
    } else {
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(result["status"], "failed");
      EXPECT_EQ(result.value("error", ""), c.error);
      EXPECT_EQ(r.err, "1 of 1 issue(s) failed to assign\n");
    }
  }
}

// api --paginate one page after another (--jobs 1, the default) takes a rate limit as the
// forge's answer, at once, as a single request does; with --jobs 2 the same answer is waited out.
TEST_F(Jobs, PaginateOneAfterAnotherDoesNotWaitOutARateLimit) {
  forge::Response limited = forge::Json("slow down", 429);
  limited.headers.emplace_back("Retry-After", "1");
  const forge::Response page = forge::Json(R"({"status":0,"limit":5,"issues":[{"id":1}]})");
  const struct {
    std::vector<std::string> jobs;
    size_t sent;
    bool ok;
  } cases[] = {{{}, 1, false}, {{"--jobs", "1"}, 1, false}, {{"--jobs", "2"}, 2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobs.empty() ? "default" : c.jobs.back());
    forge_.ClearRequests();
    forge_.OnSequence("GET", "/api/v1/o/r/issues.json", {limited, page});
    std::vector<std::string> args = {"api",     "GET",     "/v1/o/r/issues",
                                     "--query", "limit=5", "--paginate"};
    args.insert(args.end(), c.jobs.begin(), c.jobs.end());
    ProcResult r = run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(forge_.Requests().size(), c.sent);
    auto out = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << r.out;
    EXPECT_EQ(out["ok"], c.ok) << r.out;
    if (!c.ok) {
      EXPECT_EQ(out["error"]["code"], 429) << r.out;
    }
  }
}

// Ctrl-C while eight items are in flight, waiting out a rate limit or waiting for answers: the
// run ends at once by the signal, standard output holds only whole --debug lines and nothing of
// the summary. The forge answers (if at all) only once all eight requests came, so that the
// first rate limit does not hold some of the items back.
TEST_F(Jobs, InterruptWithItemsInFlightLeavesNothingHalfPrinted) {
  forge::Response busy = forge::Json("slow down", 429);
  busy.headers.emplace_back("Retry-After", "50");
  const struct {
    const char* name;
    forge::Response answer;
  } cases[] = {{"waiting out Retry-After", busy},
               {"awaiting the answers", forge::Response{.never_answer = true}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::mutex mu;
    std::condition_variable cv;
    int arrived = 0;
    forge_.ClearRequests();
    forge_.SetHandler([&](const forge::Request&) {
      std::unique_lock lock(mu);
      ++arrived;
      cv.notify_all();
      cv.wait_for(lock, std::chrono::seconds(20), [&] { return arrived >= 8; });
      return c.answer;
    });
    e2e::Child cli({e2e::CliPath(), "issue", "+batch-assign", "-n", numbers(1, 20), "-u", "ana",
                    "--owner", "o", "--repo", "r", "--jobs", "8", "--debug"},
                   env_.env, env_.home());
    ASSERT_TRUE(cli.started());
    for (int i = 0; i < 2000 && forge_.Requests().size() < 8; i++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(forge_.Requests().size(), 8u) << cli.Out();
    cli.Signal(SIGINT);
    ASSERT_EQ(cli.Wait(20), 128 + SIGINT);
    EXPECT_FALSE(cli.core_dumped());
    EXPECT_EQ(cli.Err(), "");
    std::string out = cli.Out();
    EXPECT_TRUE(out.empty() || out.back() == '\n') << out;
    std::istringstream lines(out);
    int requests = 0;
    for (std::string line; std::getline(lines, line);) {
      bool request = line.starts_with("\u2192 PUT " + forge_.BaseURL() + "/v1/o/r/issues/");
      bool answer = line == "\u2190 429 slow down";
      EXPECT_TRUE(request || answer) << line;
      requests += request ? 1 : 0;
    }
    EXPECT_EQ(requests, 8);
    EXPECT_EQ(forge_.Requests().size(), 8u);
  }
}

// --jobs takes a number from 1 to 16; anything else fails before any request, on every batch
// command and on api --paginate, which alone takes it.
TEST_F(Jobs, InvalidJobsRefusedBeforeAnyRequest) {
  const std::vector<std::vector<std::string>> commands = {
      {"issue", "+batch-close", "-n", "1"},
      {"issue", "+batch-reopen", "-n", "1"},
      {"issue", "+batch-assign", "-n", "1", "-u", "ana"},
      {"issue", "+batch-label", "-n", "1", "-a", "2"},
      {"issue", "+batch-milestone", "-n", "1", "-m", "2"},
      {"issue", "+batch-comment", "-n", "1", "-b", "hi"},
      {"issue", "+batch-close", "-n", "1", "--dry-run"},
      {"repo", "+batch-create", "--repos", "a"},
      {"repo", "+batch-fork", "--repos", "o/a"},
      {"repo", "+batch-delete", "--repos", "o/a"},
      {"api", "GET", "/v1/o/r/issues", "--paginate"},
  };
  for (const auto& command : commands) {
    for (const std::string value : {"0", "17", "-2", "x", "", "4 "}) {
      SCOPED_TRACE(command[1] + " --jobs '" + value + "'");
      std::vector<std::string> args = command;
      args.insert(args.end(), {"--owner", "o", "--repo", "r", "--jobs", value});
      ProcResult r = run(args);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "invalid --jobs \"" + value + "\": use a number from 1 to 16\n");
    }
  }
  ProcResult single = run({"api", "GET", "/users/me", "--jobs", "4"});
  EXPECT_EQ(single.exit_code, 1);
  EXPECT_EQ(single.err, "--jobs requires --paginate\n");
  EXPECT_TRUE(forge_.Requests().empty());
}

// The pages each request asked for, in the order they arrived.
std::vector<int> pagesAsked(const std::vector<forge::Request>& requests) {
  std::vector<int> pages;
  static const std::regex kPage(R"((^|&)page=([0-9]+))");
  for (const auto& r : requests) {
    std::smatch m;
    pages.push_back(std::regex_search(r.query, m, kPage) ? std::stoi(m[2]) : -1);
  }
  return pages;
}

// api --paginate --jobs 8 prints exactly what --jobs 1 prints, under every stop rule; it fetches
// ahead only the pages the first answer announces, and never more than seven past a stop.
TEST_F(Jobs, PaginateAheadJoinsThePagesInOrder) {
  forge_.SetPacing({.delay_ms = 2});
  const struct {
    const char* name;
    int count;
    int total;  // < 0: no total_count
    std::string query;
    size_t oneAfterAnother;  // requests of --jobs 1
    size_t mostAhead;        // the most requests --jobs 8 may send
  } cases[] = {
      {"ten pages announced", 20, 20, "limit=2", 10, 10},
      {"a short page before the announced end", 7, 40, "limit=2", 4, 4 + 7},
      {"an empty page before the announced end", 6, 40, "limit=2", 4, 4 + 7},
      {"no total_count: one after another", 7, -1, "limit=2", 4, 4},
      {"one page", 2, 2, "limit=5", 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.SetHandler(
        [&](const forge::Request& req) { return e2e::IssuePage(req, c.count, c.total); });
    std::vector<std::string> args = {"api",   "GET",        "/v1/o/r/issues", "--query",
                                     c.query, "--paginate", "--jobs",         "1"};
    forge_.ClearRequests();
    ProcResult one = run(args);
    std::vector<int> onePages = pagesAsked(forge_.Requests());
    args.back() = "8";
    forge_.ClearRequests();
    ProcResult eight = run(args);
    std::vector<int> eightPages = pagesAsked(forge_.Requests());

    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_EQ(eight.exit_code, 0) << eight.err;
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, "");
    ASSERT_EQ(onePages.size(), c.oneAfterAnother);
    for (size_t i = 0; i < onePages.size(); ++i) EXPECT_EQ(onePages[i], static_cast<int>(i) + 1);
    // Page 1 alone first; then every page once, those of --jobs 1 among them.
    ASSERT_FALSE(eightPages.empty());
    EXPECT_EQ(eightPages[0], 1);
    EXPECT_LE(eightPages.size(), c.mostAhead);
    std::set<int> distinct(eightPages.begin(), eightPages.end());
    EXPECT_EQ(distinct.size(), eightPages.size());
    for (int page : onePages) EXPECT_TRUE(distinct.count(page)) << page;
    if (c.total < 0) {
      EXPECT_EQ(eightPages, onePages);
    }
  }
}

// The failures of --paginate are those of --jobs 1 with pages fetched ahead: a forge that
// ignores the page parameter, and a page the forge refuses (printed alone as a failure).
TEST_F(Jobs, PaginateAheadFailsAsOneAfterAnother) {
  const struct {
    const char* name;
    std::function<forge::Response(const forge::Request&)> handler;
    int exit_code;
  } cases[] = {
      {"page ignored",
       [](const forge::Request&) {
         return forge::Json(
             R"({"status":0,"limit":2,"total_count":8,"issues":[{"id":1},{"id":2}]})");
       },
       1},
      {"page 3 refused",
       [](const forge::Request& req) {
         if (req.query.find("page=3") != std::string::npos) return forge::Json("busy", 500);
         return e2e::IssuePage(req, 20, 20);
       },
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    forge_.SetHandler(c.handler);
    std::vector<std::string> args = {"api",     "GET",        "/v1/o/r/issues", "--query",
                                     "limit=2", "--paginate", "--jobs",         "1"};
    ProcResult one = run(args);
    args.back() = "8";
    ProcResult eight = run(args);
    EXPECT_EQ(one.exit_code, c.exit_code);
    EXPECT_EQ(eight.exit_code, one.exit_code);
    EXPECT_EQ(eight.out, one.out);
    EXPECT_EQ(eight.err, one.err);
  }
}

}  // namespace
