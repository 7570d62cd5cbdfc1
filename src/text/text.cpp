#include "text/text.h"

#include <algorithm>
#include <cstdio>

namespace qv::text {

namespace {

// The length of the separator at `pos`: 1 for "/" or "\", 3 for "%2F" or "%5C" in any case
// (servers that decode a path before they normalise it read these as "/" and "\"), else 0.
size_t separatorAt(std::string_view s, size_t pos) {
  if (s[pos] == '/' || s[pos] == '\\') return 1;
  if (s[pos] != '%' || pos + 2 >= s.size()) return 0;
  std::string code = ToLowerASCII(s.substr(pos + 1, 2));
  return code == "2f" || code == "5c" ? 3 : 0;
}

// The length of the "." at `pos`: 1 for ".", 3 for "%2E" in any case, else 0.
size_t dotAt(std::string_view s, size_t pos) {
  if (s[pos] == '.') return 1;
  if (s[pos] != '%' || pos + 2 >= s.size() || s[pos + 1] != '2') return 0;
  return s[pos + 2] == 'e' || s[pos + 2] == 'E' ? 3 : 0;
}

}  // namespace

bool HasDotSegment(std::string_view path) {
  size_t dots = 0;       // the dots of the segment read so far
  bool onlyDots = true;  // and whether it holds nothing else
  for (size_t i = 0;;) {
    size_t separator = i < path.size() ? separatorAt(path, i) : 0;
    if (separator > 0 || i >= path.size()) {
      if (onlyDots && (dots == 1 || dots == 2)) return true;
      if (i >= path.size()) return false;
      dots = 0;
      onlyDots = true;
      i += separator;
    } else if (size_t dot = dotAt(path, i)) {
      dots++;
      i += dot;
    } else {
      onlyDots = false;
      i++;
    }
  }
}

std::string PercentEncode(std::string_view s, bool blankAsPlus) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ' && blankAsPlus) {
      out.push_back('+');
    } else {
      out += {'%', kHex[c >> 4], kHex[c & 15]};
    }
  }
  return out;
}

std::string Quote(std::string_view s) {
  std::string out = "\"";
  auto hex = [&](const char* format, unsigned value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, format, value);
    out += buf;
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      if (const char* escape = ShortEscape(c)) {
        out += escape;
      } else if (c == '\a') {
        out += "\\a";
      } else if (c == '\v') {
        out += "\\v";
      } else if (c < 0x20 || c == 0x7F) {
        hex("\\x%02x", c);
      } else {
        out += static_cast<char>(c);
      }
      continue;
    }
    // A UTF-8 sequence: its length from the lead byte, then the continuation bytes.
    size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    if (c > 0xF4) len = 0;
    unsigned code = len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    bool valid = len > 0 && i + len <= s.size();
    for (size_t k = 1; valid && k < len; ++k) {
      unsigned char d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) valid = false;
      code = (code << 6) | (d & 0x3Fu);
    }
    if (valid && ((len == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
                  (len == 4 && (code < 0x10000 || code > 0x10FFFF)))) {
      valid = false;
    }
    if (!valid) {
      hex("\\x%02x", c);
      ++i;
      continue;
    }
    bool invisible = code <= 0x9F || SpaceAt(s, i) > 0 || (code >= 0x200B && code <= 0x200F) ||
                     code == 0xFEFF || code == 0xAD;
    if (invisible) {
      hex(code > 0xFFFF ? "\\U%08x" : "\\u%04x", code);
    } else {
      out.append(s.substr(i, len));
    }
    i += len;
  }
  out += '"';
  return out;
}

}  // namespace qv::text
