// Request tables for the shortcut groups: each case is one command line, the answers the
// stand-in forge is scripted with, and the exact requests it must receive in order, followed by
// either the printed data or the one error line.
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

  std::vector<forge::Request> reqs = forge.Requests();
  ASSERT_EQ(reqs.size(), c.sent.size()) << "stderr: " << res.err;
  for (size_t i = 0; i < reqs.size(); i++) {
    SCOPED_TRACE("request " + std::to_string(i + 1));
    const Sent& want = c.sent[i];
    EXPECT_EQ(reqs[i].method, want.method);
    EXPECT_EQ(reqs[i].path, "/api" + want.path);
    EXPECT_EQ(reqs[i].query, want.query);
    if (!want.body) {
      EXPECT_EQ(reqs[i].body, "");
    } else {
      auto got = nlohmann::json::parse(reqs[i].body, nullptr, false);
      EXPECT_EQ(got, nlohmann::json::parse(*want.body)) << reqs[i].body;
    }
  }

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
