// Decides whether a run request may start a command. The commands run with the user's forge
// credential, so only the dashboard's own page and local tools may start them: a page of another
// site (a cross-site request, or a DNS name rebound to 127.0.0.1) must not.
#pragma once

#include <string>

namespace showcase {

struct RequestOrigin {
  std::string host;  // the Host header, "" when absent
  bool has_origin = false;
  std::string origin;  // the Origin header
  bool has_fetch_site = false;
  std::string fetch_site;  // the Sec-Fetch-Site header
};

// Empty when the request may run; otherwise why it is refused. A request is refused unless its
// Host names this server by a loopback name (localhost, 127.0.0.1 or [::1]) and `port`, unless any
// Origin names this server the same way, and unless any Sec-Fetch-Site says "same-origin" or
// "none" (a request typed or sent by the user). Tools that send no Origin, such as curl, pass.
std::string RefusalReason(const RequestOrigin& request, int port);

}  // namespace showcase
