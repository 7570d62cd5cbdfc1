// A parser for the generic URL syntax: scheme ":" ["//" [userinfo "@"] host [":" port]] path
// ["?" query] ["#" fragment]. Used to read owner and repository out of a git remote.
#pragma once

#include <string>
#include <string_view>

#include "status/status.h"

namespace qv::context {

struct URL {
  std::string scheme;    // lower case; empty for a relative reference such as a local path
  std::string opaque;    // the rest after "scheme:" when it does not begin with "/"
  std::string userinfo;  // percent-decoded
  std::string host;      // percent-decoded, with ":port" when one was given
  std::string path;      // percent-decoded
  std::string raw_query;
  std::string fragment;  // percent-decoded
};

// Fails on control characters, an empty or malformed scheme, a colon in the first segment of a
// relative path, invalid characters in userinfo or host, a port that is not digits, and
// malformed percent escapes.
Result<URL> ParseURL(std::string_view text);

}  // namespace qv::context
