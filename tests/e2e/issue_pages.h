// A list answer of the stand-in forge served page by page, for the tests of api --paginate.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "forge/forge.h"

namespace e2e {

// The page of `count` issues (ids 1 to count) that `req` asks for with its `page` and `limit`,
// with the paging members and, when `total` is not negative, a total_count of `total` (which
// may differ from `count`).
inline forge::Response IssuePage(const forge::Request& req, int count, int total) {
  std::map<std::string, std::string> q;
  std::istringstream in(req.query);
  for (std::string pair; std::getline(in, pair, '&');) {
    size_t eq = pair.find('=');
    q[pair.substr(0, eq)] = eq == std::string::npos ? "" : pair.substr(eq + 1);
  }
  int page = std::stoi(q["page"]);
  int limit = std::stoi(q["limit"]);
  std::string items;
  for (int id = (page - 1) * limit + 1; id <= page * limit && id <= count; ++id) {
    items += (items.empty() ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) + "}";
  }
  std::string body = R"({"status":0,"page":)" + q["page"] + R"(,"limit":)" + q["limit"] +
                     (total >= 0 ? R"(,"total_count":)" + std::to_string(total) : "") +
                     R"(,"issues":[)" + items + "]}";
  return forge::Json(body);
}

}  // namespace e2e
