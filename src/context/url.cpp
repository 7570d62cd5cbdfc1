#include "context/url.h"

#include <cctype>

#include "text/text.h"

namespace qv::context {

namespace {

enum class Part { Path, Host, Userinfo, Fragment };

bool isAlnum(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

// Characters a host may hold as they are: unreserved, sub-delimiters, ":" before a port,
// brackets around an IPv6 literal, and a few that some hosts use in names.
bool allowedInHost(char c) {
  return isAlnum(c) || std::string_view("-_.~!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos;
}

bool allowedInUserinfo(char c) {
  return isAlnum(c) || std::string_view("-._:~!$&'()*+,;=%@").find(c) != std::string_view::npos;
}

// Decodes %XY escapes. A "%" without two hex digits is an error; in a host only bytes outside
// ASCII (and "%25" itself) may be escaped, and unescaped ASCII must be allowed there.
bool percentDecode(std::string_view in, Part part, std::string& out) {
  out.clear();
  for (size_t i = 0; i < in.size(); i++) {
    char c = in[i];
    if (c == '%') {
      if (i + 2 >= in.size()) return false;
      int hi = text::HexDigitValue(in[i + 1]);
      int lo = text::HexDigitValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      if (part == Part::Host && hi < 8 && in.substr(i, 3) != "%25") return false;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
      continue;
    }
    if (part == Part::Host && static_cast<unsigned char>(c) < 0x80 && !allowedInHost(c)) {
      return false;
    }
    out.push_back(c);
  }
  return true;
}

bool hasControlByte(std::string_view s) {
  for (char c : s) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7f) return true;
  }
  return false;
}

// ":" followed by digits only, or nothing at all.
bool validOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Splits off "scheme:" when the text begins with a letter followed by letters, digits, "+",
// "-" or "." up to a ":". Anything else has no scheme. A leading ":" is an error.
bool splitScheme(std::string_view text, std::string& scheme, std::string_view& rest) {
  scheme.clear();
  rest = text;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (std::isalpha(static_cast<unsigned char>(c))) continue;
    if (isAlnum(c) || c == '+' || c == '-' || c == '.') {
      if (i == 0) return true;
      continue;
    }
    if (c == ':') {
      if (i == 0) return false;
      for (char s : text.substr(0, i)) {
        scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s))));
      }
      rest = text.substr(i + 1);
      return true;
    }
    return true;  // a character that cannot be in a scheme: the whole text is the rest
  }
  return true;
}

bool parseHost(std::string_view host, std::string& out) {
  std::string_view port;
  if (!host.empty() && host[0] == '[') {
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return false;
    port = host.substr(close + 1);
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    port = host.substr(colon);
  }
  if (!validOptionalPort(port)) return false;
  return percentDecode(host, Part::Host, out);
}

bool parseAuthority(std::string_view authority, URL& url) {
  size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!parseHost(host, url.host)) return false;
  if (at == std::string_view::npos) return true;
  std::string_view userinfo = authority.substr(0, at);
  for (char c : userinfo) {
    if (!allowedInUserinfo(c)) return false;
  }
  return percentDecode(userinfo, Part::Userinfo, url.userinfo);
}

}  // namespace

Result<URL> ParseURL(std::string_view text) {
  const std::string whole(text);
  auto invalid = [&whole]() { return Fail("invalid url " + whole); };
  if (hasControlByte(text)) return invalid();

  URL url;
  std::string_view rest = text;
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!percentDecode(rest.substr(hash + 1), Part::Fragment, url.fragment)) return invalid();
    rest = rest.substr(0, hash);
  }
  if (!splitScheme(rest, url.scheme, rest)) return invalid();
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    url.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!url.scheme.empty()) {
      url.opaque = std::string(rest);  // a rootless path after a scheme, as in "host:team/tool"
      return url;
    }
    // Without a scheme, a colon in the first segment would make the text ambiguous.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return invalid();
  }

  bool has_authority = rest.starts_with("//") && (!url.scheme.empty() || !rest.starts_with("///"));
  if (has_authority) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    if (!parseAuthority(authority, url)) return invalid();
  }
  if (!percentDecode(rest, Part::Path, url.path)) return invalid();
  return url;
}

}  // namespace qv::context
