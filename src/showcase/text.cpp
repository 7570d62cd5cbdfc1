#include "showcase/text.h"

#include <cstdio>
#include <string_view>

#include "text/text.h"

namespace showcase {

std::string TrimSpace(const std::string& text) { return std::string(qv::text::TrimSpace(text)); }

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
