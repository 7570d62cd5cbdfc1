// Comparing what the stand-in forge received with what a command must send.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "forge/forge.h"

namespace e2e {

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

}  // namespace e2e
