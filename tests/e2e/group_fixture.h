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
};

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
    auto out = nlohmann::json::parse(res.out, nullptr, false);
    ASSERT_TRUE(out.is_object()) << res.out;
    EXPECT_EQ(out.value("ok", false), true) << res.out;
    EXPECT_EQ(out["data"], nlohmann::json::parse(c.printed)) << res.out;
  } else {
    EXPECT_EQ(res.exit_code, 1);
    EXPECT_EQ(res.out, "");
    EXPECT_EQ(res.err, c.err + "\n");
  }
}

}  // namespace groupcase
