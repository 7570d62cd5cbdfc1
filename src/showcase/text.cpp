/*
 * Trims white space from both ends of a text and quotes text for one-line messages. TrimSpace asks
 * spaceLength for the size of the character at one end and cuts that many bytes until the answer
 * is 0, so multi-byte spaces go as a whole. Quote works byte by byte, so a non-ASCII character
 * becomes one escape for each of its bytes.
 */
#include "showcase/text.h"

#include <array>
#include <cstdio>
#include <string_view>

namespace showcase {

namespace {

// The non-ASCII white space characters, UTF-8 encoded.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000",
};

bool isASCIISpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Length of the white space character at the start (or, with `atEnd`, the end) of `text`; 0 when
// there is none.
size_t spaceLength(std::string_view text, bool atEnd) {
  // front and back are undefined on an empty view; the 0 also ends the loops in TrimSpace when the
  // text was all white space.
  if (text.empty()) return 0;
  if (isASCIISpace(atEnd ? text.back() : text.front())) return 1;
  auto matches = [&](std::string_view space) {
    return atEnd ? text.ends_with(space) : text.starts_with(space);
  };
  for (auto space : kUnicodeSpaces) {
    if (matches(space)) return space.size();
  }
  return 0;
}

}  // namespace

std::string TrimSpace(const std::string& text) {
  std::string_view view = text;
  while (size_t n = spaceLength(view, false)) view.remove_prefix(n);
  while (size_t n = spaceLength(view, true)) view.remove_suffix(n);
  return std::string(view);
}

std::string Quote(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c >= 0x20 && c < 0x7F) {
      out.push_back(static_cast<char>(c));
    } else {
      // Room for four characters, such as \x0a, and the terminating null.
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  out.push_back('"');
  return out;
}

}  // namespace showcase
