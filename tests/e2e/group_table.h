// The table harness of the shortcut groups' end-to-end tests: rows of command lines and the
// exact requests the stand-in forge must receive for them.
//  - Case and RunCase: one command line, the answers the forge is scripted with, and the exact
//    requests it must receive in order, followed by either the printed data or the one error line.
//  - OneRequest and ExpectOnlyRequest: a command line that sends exactly one request, compared
//    without the credential's access_token and with JSON bodies compared by kind as well.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/harness.h"
#include "forge/forge.h"

namespace groupcase {

// What every request gets unless a case scripts its route.
inline const char kDefaultAnswer[] = R"({"status":0,"answer":"default"})";

struct Sent {
  std::string method;
  std::string path;        // raw path below the base URL's "/api", with ".json"
  std::string query = "";  // raw query
  std::optional<std::string> body = std::nullopt;  // JSON text; nullopt: no body at all
};

struct Answer {
  std::string method;
  std::string path;  // raw path below "/api"
  forge::Response response;
};

struct Case {
  std::string name;               // test name: letters, digits and underscores
  std::vector<std::string> args;  // "--owner o --repo r" is appended unless repo_flags is false
  std::vector<Sent> sent;         // every request the forge must receive, in order
  std::vector<Answer> answers = {};
  std::string err = "";                  // the expected error line; empty: the command must succeed
  std::string printed = kDefaultAnswer;  // JSON of the printed envelope's data on success
  bool repo_flags = true;
  // A batch command: its summary is printed before a final error too, its members are compared
  // in order, and its `duration` is only checked for a unit.
  bool batch = false;
};

// Every request the forge received, compared with `want` in order: method, path, raw query and
// JSON body (no body at all when `want` has none).
inline void ExpectSent(const std::vector<forge::Request>& reqs, const std::vector<Sent>& want) {
  ASSERT_EQ(reqs.size(), want.size());
  for (size_t i = 0; i < reqs.size(); i++) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    EXPECT_EQ(reqs[i].method, want[i].method);
    EXPECT_EQ(reqs[i].path, "/api" + want[i].path);
    EXPECT_EQ(reqs[i].query, want[i].query);
    if (!want[i].body) {
      EXPECT_EQ(reqs[i].body, "");
    } else {
      auto got = nlohmann::json::parse(reqs[i].body, nullptr, false);
      EXPECT_EQ(got, nlohmann::json::parse(*want[i].body)) << reqs[i].body;
    }
  }
}

// The raw query without the access_token pair the transport may add, other pairs in order.
inline std::string QueryWithoutToken(const std::string& query) {
  std::string out;
  size_t start = 0;
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string::npos) amp = query.size();
    std::string pair = query.substr(start, amp - start);
    if (!pair.empty() && pair.rfind("access_token=", 0) != 0) {
      if (!out.empty()) out += "&";
      out += pair;
    }
    start = amp + 1;
  }
  return out;
}

// JSON equality that also tells integers, fractions, booleans and strings apart (plain json
// equality takes 1 and 1.0 for the same value).
inline bool SameJSON(const nlohmann::json& a, const nlohmann::json& b) {
  auto kind = [](const nlohmann::json& j) {
    if (j.is_number_integer()) return std::string("integer");
    return std::string(j.type_name());
  };
  if (kind(a) != kind(b)) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      if (!b.contains(it.key()) || !SameJSON(it.value(), b.at(it.key()))) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++) {
      if (!SameJSON(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

// Method, path below /api with the ".json" suffix, raw query and JSON body (empty: no body).
inline void ExpectRequest(const forge::Request& got, const std::string& method,
                          const std::string& api_path, const std::string& query,
                          const std::string& body) {
  EXPECT_EQ(got.method, method);
  EXPECT_EQ(got.path, "/api" + api_path + ".json");
  EXPECT_EQ(QueryWithoutToken(got.query), query);
  if (body.empty()) {
    EXPECT_EQ(got.body, "");
    return;
  }
  auto parsed = nlohmann::json::parse(got.body, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded()) << got.body;
  auto want = nlohmann::json::parse(body);
  EXPECT_TRUE(SameJSON(parsed, want)) << "got " << parsed.dump() << "\nwant " << want.dump();
}

// A command line that sends exactly one request.
struct OneRequest {
  std::vector<std::string> args;
  std::string method;
  std::string path;   // below "/api", without ".json"
  std::string query;  // raw query after the credential's access_token is removed
  std::string body;   // expected JSON body; empty for none
};

// The forge received exactly `row`'s request and nothing else.
inline void ExpectOnlyRequest(const forge::Forge& forge, const OneRequest& row) {
  std::vector<forge::Request> reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), 1u);
  ExpectRequest(reqs[0], row.method, row.path, row.query, row.body);
}

// One result of a batch summary.
struct Item {
  std::string item;  // the issue number or repository
  std::string status;
  std::string error = "";
};

// The printed data of a batch run, members in their printed order, without `duration`.
// `repository` is the summary's first member when not empty (the issue batches).
inline std::string BatchSummary(const std::string& itemKey, const std::string& action, bool dryRun,
                                const std::vector<Item>& items,
                                const std::string& repository = "") {
  nlohmann::ordered_json summary = nlohmann::ordered_json::object();
  if (!repository.empty()) summary["repository"] = repository;
  int failed = 0;
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  for (const Item& i : items) {
    nlohmann::ordered_json r = {{itemKey, i.item}, {"action", action}, {"status", i.status}};
    if (!i.error.empty()) r["error"] = i.error;
    results.push_back(r);
    failed += i.status == "failed" ? 1 : 0;
  }
  summary["dry_run"] = dryRun;
  summary["total"] = items.size();
  summary["succeeded"] = static_cast<int>(items.size()) - failed;
  summary["failed"] = failed;
  summary["results"] = results;
  return summary.dump();
}

// Failure messages name the case instead of dumping its bytes.
inline void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

inline std::string CaseName(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }

inline void RunCase(const Case& c) {
  forge::Forge forge;
  forge.SetDefault(forge::Json(kDefaultAnswer));
  for (const Answer& a : c.answers) forge.On(a.method, "/api" + a.path, a.response);
  e2e::CliEnv env;
  env.SetBaseURL(forge.BaseURL());
  // A cookie credential leaves the query exactly as the command built it.
  env.env["QUORVIK_TOKEN"] = "cookie:sid=groups";

  std::vector<std::string> args = c.args;
  if (c.repo_flags) args.insert(args.end(), {"--owner", "o", "--repo", "r"});
  e2e::ProcResult res = env.Run(args);

  {
    SCOPED_TRACE("stderr: " + res.err);
    ExpectSent(forge.Requests(), c.sent);
  }
  if (::testing::Test::HasFatalFailure()) return;

  if (c.err.empty()) {
    EXPECT_EQ(res.exit_code, 0) << res.err;
    EXPECT_EQ(res.err, "");
  } else {
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.err, c.err + "\n");
    if (!c.batch) {
      EXPECT_EQ(res.out, "");
      return;
    }
  }
  auto out = nlohmann::ordered_json::parse(res.out, nullptr, false);
  ASSERT_TRUE(out.is_object()) << res.out;
  EXPECT_EQ(out.value("ok", false), true) << res.out;
  nlohmann::ordered_json data = out["data"];
  if (c.batch) {
    std::string duration = data.value("duration", "");
    EXPECT_TRUE(duration.ends_with("s")) << res.out;
    data.erase("duration");
    EXPECT_EQ(data.dump(), nlohmann::ordered_json::parse(c.printed).dump());
  } else {
    EXPECT_EQ(nlohmann::json::parse(data.dump()), nlohmann::json::parse(c.printed)) << res.out;
  }
}

}  // namespace groupcase
