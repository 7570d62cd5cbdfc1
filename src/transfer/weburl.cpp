/*
 * Takes URLs apart, rebuilds them and judges them as text, without a parsed URL object. SplitURL
 * and JoinURL separate and rejoin head, query and fragment, and schemeAndAuthority finds the
 * scheme and host part; the editing, resolving and checking functions build on these. The two
 * Problem functions return the error text, or nullopt when they find nothing to object to, and
 * change nothing in the URL. Nothing here keeps state between calls.
 */
#include "transfer/weburl.h"

#include <algorithm>
#include <cctype>

#include "text/text.h"

namespace qv::transfer {

namespace {

const char kHex[] = "0123456789ABCDEF";

void appendEscaped(std::string& out, unsigned char c) {
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Decodes "+" and %XX of one query component; on a malformed escape returns its text.
std::optional<std::string> unescapeComponent(std::string_view s, std::string& out) {
  // Success is nullopt, the reverse of what an optional often means. After a failure `out` holds
  // only the part decoded before the bad escape.
  out.clear();
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%') {
      // Two characters must follow the "%". For "a%4" i is 1 and the size 3, so the escape is cut
      // short and "%4" is returned.
      if (i + 2 >= s.size() || text::HexDigitValue(s[i + 1]) < 0 ||
          text::HexDigitValue(s[i + 2]) < 0) {
        return std::string(s.substr(i, std::min<size_t>(3, s.size() - i)));
      }
      out.push_back(
          static_cast<char>(text::HexDigitValue(s[i + 1]) * 16 + text::HexDigitValue(s[i + 2])));
      i += 2;
    } else if (s[i] == '+') {
      out.push_back(' ');
    } else {
      out.push_back(s[i]);
    }
  }
  return std::nullopt;
}

// "scheme://authority" -> the scheme and the authority, or nullopt.
std::optional<std::pair<std::string, std::string>> schemeAndAuthority(std::string_view url) {
  size_t colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  for (size_t i = 0; i < colon; i++) {
    char c = url[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 &&
               (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return std::nullopt;
  }
  std::string_view rest = url.substr(colon + 3);
  size_t end = rest.find_first_of("/?#");
  // The authority keeps its user info, port and letter case, and may be empty; callers take it
  // apart themselves.
  return std::make_pair(text::ToLowerASCII(url.substr(0, colon)), std::string(rest.substr(0, end)));
}

// Removes "." and ".." segments of a path (RFC 3986, 5.2.4).
std::string removeDotSegments(const std::string& path) {
  std::vector<std::string> out;
  size_t i = 0;
  bool absolute = !path.empty() && path[0] == '/';
  if (absolute) i = 1;
  std::string seg;
  bool trailingSlash = false;
  // `<=` gives a path that ends in "/" one last empty segment, which puts the slash back when the
  // segments are joined: "/a/b/" stays "/a/b/".
  while (i <= path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    seg = path.substr(i, j - i);
    trailingSlash = false;
    if (seg == "..") {
      // A ".." at the root has nothing to remove and is dropped, so the path cannot climb above
      // "/".
      if (!out.empty()) out.pop_back();
      trailingSlash = true;
    } else if (seg == ".") {
      trailingSlash = true;
    } else {
      out.push_back(seg);
    }
    i = j + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); k++) {
    if (k) result += "/";
    result += out[k];
  }
  // A final "." or ".." names a directory: "/a/b/.." leaves the segment "a" and becomes "/a/".
  if (trailingSlash && (result.empty() || result.back() != '/')) result += "/";
  return result;
}

}  // namespace

// Makes text fit for a one-line message: quotes and backslashes are escaped and control bytes
// shown, so 0x1b becomes \x1b. Bytes from 0x80 up pass unchanged, which keeps UTF-8 readable. The
// local table has lower-case digits, unlike the one used for percent escapes.
std::string Quote(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (char c : s) {
    unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (u < 0x20 || u == 0x7f) {
      out += "\\x";
      out += kHex[u >> 4];
      out += kHex[u & 15];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string QueryEscape(std::string_view s) { return text::PercentEncode(s, true); }

// Each value gets its own pair, so a key with two values appears twice and a key with none leaves
// no trace. Even an empty key and value write "=", hence an empty `out` does mean that no pair
// came before.
std::string EncodeQuery(const Query& q) {
  std::string out;
  for (const auto& [key, values] : q) {
    std::string k = QueryEscape(key);
    for (const auto& v : values) {
      if (!out.empty()) out += "&";
      out += k + "=" + QueryEscape(v);
    }
  }
  return out;
}

// A bad pair is left out but does not end the parse: the pairs after it are still added, and the
// first error is returned. `out` is added to, not cleared, so a caller can find usable pairs in it
// even on failure.
Status ParseQuery(std::string_view raw, Query& out) {
  Status first;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view pair = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view{} : raw.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) {
      if (first.ok()) first = Fail("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives the value "b=c", and a bare "a" gives an empty
    // value.
    size_t eq = pair.find('=');
    std::string key, value;
    std::optional<std::string> bad = unescapeComponent(pair.substr(0, eq), key);
    if (!bad && eq != std::string_view::npos) bad = unescapeComponent(pair.substr(eq + 1), value);
    if (bad) {
      if (first.ok()) first = Fail("invalid URL escape " + Quote(*bad));
      continue;
    }
    out[key].push_back(value);
  }
  return first;
}

// `key` must be given in lower case, since just the name from the URL is lowered. Names are
// decoded before the comparison, so "to%6Ben" matches "token", while the pairs that stay are
// copied as written and not encoded anew.
std::string WithoutQueryKey(std::string_view url, std::string_view key) {
  URLParts parts = SplitURL(url);
  std::string_view rest = parts.query;
  std::string kept;
  char separator = 0;  // the one before the current pair
  while (true) {
    size_t end = std::min(rest.find_first_of("&;"), rest.size());
    std::string_view pair = rest.substr(0, end);
    std::string name;
    bool readable = !unescapeComponent(pair.substr(0, pair.find('=')), name);
    // A name with a malformed escape cannot be compared, so its pair is kept.
    if (!(readable && text::ToLowerASCII(name) == key)) {
      // A kept pair brings the separator before it, unless nothing has been kept yet. Removing
      // "token" from "a=1&token=x;b=2" therefore gives "a=1;b=2".
      if (!kept.empty() && separator != 0) kept.push_back(separator);
      kept.append(pair);
    }
    if (end == rest.size()) break;
    separator = rest[end];
    rest.remove_prefix(end + 1);
  }
  parts.query = std::move(kept);
  return JoinURL(parts);
}

std::string Address::Text() const {
  if (pairs.empty()) return written;
  size_t hash = written.find('#');
  std::string head = written.substr(0, hash);
  std::string text = head + (head.find('?') == std::string::npos ? "?" : "&") + EncodeQuery(pairs);
  if (hash != std::string::npos) text += written.substr(hash);
  return text;
}

// The fragment is cut off first, because a "?" after "#" belongs to the fragment. `fragment` keeps
// its "#" while `query` loses its "?"; JoinURL relies on both.
URLParts SplitURL(std::string_view url) {
  URLParts p;
  size_t hash = url.find('#');
  if (hash != std::string_view::npos) {
    p.fragment = std::string(url.substr(hash));
    url = url.substr(0, hash);
  }
  size_t q = url.find('?');
  p.head = std::string(url.substr(0, q));
  if (q != std::string_view::npos) {
    p.has_query = true;
    p.query = std::string(url.substr(q + 1));
  }
  return p;
}

// An empty query loses its "?" as well, so "/p?" comes back from SplitURL and JoinURL as "/p".
std::string JoinURL(const URLParts& p) {
  std::string out = p.head;
  if (p.has_query && !p.query.empty()) out += "?" + p.query;
  return out + p.fragment;
}

std::optional<Origin> OriginOf(std::string_view url) {
  auto sa = schemeAndAuthority(url);
  if (!sa) return std::nullopt;
  std::string authority = sa->second;
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  Origin o;
  o.scheme = sa->first;
  std::string port;
  // An IPv6 literal has colons of its own, so its port is looked for after the "]". The host is
  // stored without brackets; OriginText puts them back.
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    o.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') {
      port = authority.substr(close + 2);
    }
  } else {
    size_t colon = authority.rfind(':');
    o.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (o.host.empty()) return std::nullopt;
  o.host = text::ToLowerASCII(o.host);
  // "host:" counts as having no port. Schemes other than http and https get 0, which OriginText
  // leaves out.
  if (port.empty()) {
    o.port = o.scheme == "https" ? 443 : o.scheme == "http" ? 80 : 0;
  } else {
    // The length limit keeps std::stoi within int, so it cannot throw.
    if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return std::nullopt;
    o.port = std::stoi(port);
  }
  return o;
}

std::string OriginText(const Origin& origin) {
  std::string text = origin.scheme + "://";
  text += origin.host.find(':') == std::string::npos ? origin.host : "[" + origin.host + "]";
  int usual = origin.scheme == "https" ? 443 : origin.scheme == "http" ? 80 : 0;
  if (origin.port != usual) text += ":" + std::to_string(origin.port);
  return text;
}

// Expects the host as Origin holds it, without brackets. The length test asks for something before
// ".localhost", which is itself 10 characters long.
bool IsLoopbackHost(const std::string& host) {
  std::string h = text::ToLowerASCII(host);
  return h == "localhost" || h == "::1" || h.rfind("127.", 0) == 0 ||
         (h.size() > 10 && h.compare(h.size() - 10, 10, ".localhost") == 0);
}

// The order of the cases matters: a full URL comes first, then "//host", then the empty, "?" and
// "#" forms, and what remains is a path. Without a usable base the reference is returned
// unchanged.
std::string ResolveReference(const std::string& base, const std::string& ref) {
  if (schemeAndAuthority(ref)) return ref;
  auto sa = schemeAndAuthority(base);
  if (!sa) return ref;
  const std::string& scheme = sa->first;
  if (ref.rfind("//", 0) == 0) return scheme + ":" + ref;
  std::string prefix = scheme + "://" + sa->second;
  URLParts b = SplitURL(base);
  // Lowering the scheme does not change its length, so the prefix's size still marks where the
  // path starts in the base as written.
  std::string basePath = b.head.substr(prefix.size());
  if (basePath.empty()) basePath = "/";
  if (ref.empty()) return JoinURL({b.head, b.query, b.has_query, ""});
  if (ref[0] == '?') return prefix + basePath + ref;
  if (ref[0] == '#') return JoinURL({b.head, b.query, b.has_query, ""}) + ref;
  URLParts r = SplitURL(ref);
  std::string path;
  if (r.head.empty()) {
    path = basePath;
  } else if (r.head[0] == '/') {
    path = removeDotSegments(r.head);
  } else {
    // A relative path replaces what follows the base's last slash: "../d" against "/a/b/c" becomes
    // "/a/b/../d" and then "/a/d".
    path = removeDotSegments(basePath.substr(0, basePath.rfind('/') + 1) + r.head);
  }
  r.head = prefix + path;
  return JoinURL(r);
}

// "%" is left alone so that existing escapes are not escaped twice. Other text is treated byte by
// byte: a space becomes %20 and a two-byte UTF-8 character two escapes.
std::string WireURL(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c >= 0x7f || ch == '"' || ch == '<' || ch == '>' || ch == '\\' || ch == '^' ||
        ch == '`' || ch == '{' || ch == '|' || ch == '}') {
      appendEscaped(out, c);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

std::optional<std::string> ParseURLProblem(std::string_view url) {
  std::string q = Quote(url);
  for (char ch : url) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return "parse " + q + ": net/url: invalid control character in URL";
  }
  if (!url.empty() && url[0] == ':') return "parse " + q + ": missing protocol scheme";
  URLParts parts = SplitURL(url);
  for (size_t i = 0; i < parts.head.size(); i++) {
    if (parts.head[i] != '%') continue;
    if (i + 2 >= parts.head.size() || text::HexDigitValue(parts.head[i + 1]) < 0 ||
        text::HexDigitValue(parts.head[i + 2]) < 0) {
      std::string bad = parts.head.substr(i, 3);
      return "parse " + q + ": invalid URL escape " + Quote(bad);
    }
  }
  if (auto sa = schemeAndAuthority(url)) {
    std::string authority = sa->second;
    size_t at = authority.rfind('@');
    if (at != std::string::npos) authority = authority.substr(at + 1);
    for (char ch : authority) {
      if (ch == ' ' || ch == '<' || ch == '>' || ch == '"' || ch == '{' || ch == '}' || ch == '|' ||
          ch == '\\' || ch == '^' || ch == '`') {
        return "parse " + q + ": invalid character " + Quote(std::string(1, ch)) + " in host name";
      }
    }
    size_t close = authority.rfind(']');
    size_t colon = authority.rfind(':');
    // A colon before the "]" is part of an IPv6 address and starts no port. An empty port, as in
    // "host:", passes.
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
      std::string port = authority.substr(colon + 1);
      if (!std::all_of(port.begin(), port.end(), ::isdigit)) {
        return "parse " + q + ": invalid port " + Quote(":" + port) + " after host";
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> SendableURLProblem(std::string_view url) {
  auto sa = schemeAndAuthority(url);
  if (!sa) {
    size_t colon = url.find(':');
    std::string scheme;
    // The text before a colon counts as a scheme only when no slash comes earlier: "mailto:x"
    // names mailto, "/a:b" names none, and "http:/x" is reported as lacking a host.
    if (colon != std::string_view::npos && url.find('/') > colon) {
      scheme = text::ToLowerASCII(url.substr(0, colon));
    }
    if (scheme.empty() || scheme == "http" || scheme == "https") {
      if (scheme.empty()) return "unsupported protocol scheme \"\"";
      return "http: no Host in request URL";
    }
    return "unsupported protocol scheme " + Quote(scheme);
  }
  if (sa->first != "http" && sa->first != "https") {
    return "unsupported protocol scheme " + Quote(sa->first);
  }
  // An empty host, an unclosed bracket and a malformed port all make OriginOf fail, and so share
  // this message.
  if (!OriginOf(url)) return "http: no Host in request URL";
  return std::nullopt;
}

}  // namespace qv::transfer
