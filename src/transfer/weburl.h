// URL pieces the API client and the transport need: form-style query encoding and parsing,
// the origin (scheme, host, port) of an address, redirect targets, and the escaping that turns
// a typed address into one that can go on the wire.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "status/status.h"

namespace qv::transfer {

// Query keys, each with one or more values (the same type as in client.h).
using Query = std::map<std::string, std::vector<std::string>>;

// A text in double quotes with backslash escapes (quotes, backslashes, control characters),
// the way error messages show a value.
std::string Quote(std::string_view s);

// Escapes for a query component as an HTML form does: letters, digits and "-_.~" stay, a blank
// becomes "+", every other byte becomes %XX.
std::string QueryEscape(std::string_view s);
// Keys in byte order, each value as key=value, pairs joined by "&".
std::string EncodeQuery(const Query& q);
// Parses "a=1&b=2": key and value split at the first "=", "+" and %XX decoded. Fails on the
// first malformed escape or ";" separator ("invalid semicolon separator in query",
// "invalid URL escape \"%zz\""), but keeps every well-formed pair in `out` either way.
Status ParseQuery(std::string_view raw, Query& out);

// `url` without the query pairs whose key, decoded and in any case, is `key` (lower case); the
// other pairs keep their bytes and order. Pairs are separated by "&", and also by ";", which
// some servers read as a separator too.
std::string WithoutQueryKey(std::string_view url, std::string_view key);

// An address as a request carries it to the wire: the text it was given (scheme, host, path,
// and any query and fragment as written) and the query pairs its caller adds, which are encoded
// (EncodeQuery) only when the address is written out, after the written query.
struct Address {
  Address() = default;
  Address(std::string text) : written(std::move(text)) {}  // NOLINT: implicit by design
  std::string written;
  Query pairs;
  // The whole address: `written` with the pairs inserted before its fragment, after "?" or,
  // when it has a query of its own, after "&".
  std::string Text() const;
};

struct URLParts {
  std::string head;   // everything before "?" (or "#")
  std::string query;  // without "?"; empty when there is none
  bool has_query = false;
  std::string fragment;  // with the leading "#", or empty
};
URLParts SplitURL(std::string_view url);
std::string JoinURL(const URLParts& parts);

struct Origin {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  int port = 0;        // the scheme's default when none is given
  bool operator==(const Origin&) const = default;
};
// nullopt for an address without "scheme://host".
std::optional<Origin> OriginOf(std::string_view url);
// "scheme://host", with ":port" when it is not the scheme's default and an IPv6 host in brackets.
std::string OriginText(const Origin& origin);
bool IsLoopbackHost(const std::string& host);

// The address a redirect's Location header points to, seen from `base`.
std::string ResolveReference(const std::string& base, const std::string& ref);

// Percent-escapes the bytes that may not appear in an address on the wire (blanks, control
// and non-ASCII bytes, quotes, angle brackets, ...), keeping existing escapes as they are.
std::string WireURL(std::string_view url);

// Checks an address the way a request is built: nothing but "scheme://host..." with a known
// scheme can be sent. Returns the cause of a failure, e.g. `unsupported protocol scheme ""`.
std::optional<std::string> SendableURLProblem(std::string_view url);
// Problems that stop a request from being built at all (control characters, a bad escape in
// the host, ...): `parse "URL": cause`.
std::optional<std::string> ParseURLProblem(std::string_view url);

}  // namespace qv::transfer
