// The demonstration forge's state and the small helpers its request handling shares: demo.cpp
// seeds the state and answers sign-in and release assets, demo_routes.cpp holds the route table
// of each resource.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "forge/demo.h"

namespace forge {

using json = nlohmann::ordered_json;

namespace demo {

using Params = std::map<std::string, std::string>;
using Query = std::map<std::string, std::string>;

Query parseQuery(const std::string& raw);
// The path's segments after its leading "/", each percent-decoded.
std::vector<std::string> splitPath(const std::string& path);
// Matches segments against a pattern such as "v1/:owner/:repo/issues"; ":name" captures one.
bool matchPath(const std::vector<std::string>& segs, const std::string& pattern, Params& p);
Response answer(const json& body, int status = 200);
Response failure(int status, const std::string& message);
Response forgeRefusal(const std::string& message);
Response ok(const std::string& message);
long toLong(const std::string& s, long fallback);
// Deterministic 40-digit hexadecimal commit ids.
std::string fakeSha(const std::string& seed);
std::string stamp(int day, int hour);

}  // namespace demo

struct Demo::State {
  using Params = demo::Params;
  struct Repo {
    json info;
    std::vector<json> issues, pulls, releases, branches, commits, builds, milestones, labels,
        webhooks, protected_branches;
    std::map<std::string, std::string> assets;  // "release/name" -> content
  };

  DemoOptions opt;
  std::mutex mu;
  std::vector<json> users;
  std::vector<json> orgs;
  std::map<std::string, Repo> repos;  // "owner/repo"
  std::set<std::string> sessions;
  long next_id = 9000;
  std::string big_asset;

  json me() const { return users.front(); }

  Repo* repo(const Params& p) {
    auto it = repos.find(p.at("owner") + "/" + p.at("repo"));
    return it == repos.end() ? nullptr : &it->second;
  }

  json* findUser(const std::string& login) {
    for (auto& u : users)
      if (u["login"] == login) return &u;
    return nullptr;
  }

  static json* byField(std::vector<json>& list, const char* key, const std::string& value) {
    for (auto& item : list) {
      const json& v = item[key];
      if ((v.is_string() && v.get<std::string>() == value) ||
          (v.is_number_integer() && std::to_string(v.get<long>()) == value)) {
        return &item;
      }
    }
    return nullptr;
  }

  // A page of `items` under `key`, with the forge's paging members.
  static json page(const std::vector<json>& items, const char* key,
                   const std::map<std::string, std::string>& q) {
    long pageNo = std::max(1L, demo::toLong(q.count("page") ? q.at("page") : "", 1));
    long limit = std::clamp(demo::toLong(q.count("limit") ? q.at("limit") : "", 20), 1L, 100L);
    json list = json::array();
    for (long i = (pageNo - 1) * limit; i < static_cast<long>(items.size()) && i < pageNo * limit;
         i++) {
      list.push_back(items[static_cast<size_t>(i)]);
    }
    return json{{"status", 0},
                {"total_count", items.size()},
                {"page", pageNo},
                {"limit", limit},
                {key, list}};
  }

  void seed();
  Response route(const Request& req, const std::vector<std::string>& segs,
                 const std::map<std::string, std::string>& q, const json& body);
  Response repoRoute(Repo& r, const std::string& method, const std::vector<std::string>& rest,
                     const Params& p, const std::map<std::string, std::string>& q, const json& body,
                     bool v1);
  bool authorised(const Request& req, const std::map<std::string, std::string>& q) const;
};

}  // namespace forge
