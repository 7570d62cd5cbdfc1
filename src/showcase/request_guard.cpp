#include "showcase/request_guard.h"

#include <array>

#include "showcase/text.h"
#include "text/text.h"

namespace showcase {

namespace {

constexpr std::array<const char*, 3> kLoopbackNames = {"localhost", "127.0.0.1", "[::1]"};

// Whether `authority` (host and optional port) names this server.
bool namesThisServer(const std::string& authority, int port) {
  std::string wanted = qv::text::ToLowerASCII(authority);
  std::string portSuffix = ":" + std::to_string(port);
  for (const char* name : kLoopbackNames) {
    if (wanted == name + portSuffix) return true;
    // Browsers leave out the scheme's default port.
    if (port == 80 && wanted == name) return true;
  }
  return false;
}

}  // namespace

std::string RefusalReason(const RequestOrigin& request, int port) {
  if (!namesThisServer(request.host, port)) {
    return "host " + Quote(request.host) + " is not this server";
  }
  if (request.has_origin) {
    const std::string scheme = "http://";
    bool sameOrigin = qv::text::ToLowerASCII(request.origin).starts_with(scheme) &&
                      namesThisServer(request.origin.substr(scheme.size()), port);
    if (!sameOrigin) return "origin " + Quote(request.origin) + " is another site";
  }
  if (request.has_fetch_site) {
    std::string site = qv::text::ToLowerASCII(request.fetch_site);
    if (site != "same-origin" && site != "none") {
      return "request from another site (Sec-Fetch-Site " + Quote(request.fetch_site) + ")";
    }
  }
  return "";
}

}  // namespace showcase
