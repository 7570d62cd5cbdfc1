#include "util/control_chars.h"

#include <cstdint>

namespace qv::util {

namespace {

// The length of the valid UTF-8 sequence at s[i] and its code point; 0 when it is not one.
size_t utf8At(std::string_view s, size_t i, uint32_t& cp) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  if (c >= 0xF5 || n == 0 || i + n > s.size()) return 0;
  cp = c & (n == 2 ? 0x1F : n == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < n; k++) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not valid.
  if ((n == 3 && cp < 0x800) || (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0;
  }
  return n;
}

void appendHex(std::string& out, const char* prefix, unsigned value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out.push_back(kHex[(value >> shift) & 15]);
}

bool plain(unsigned char c) { return (c >= 0x20 && c < 0x7f) || c == '\n' || c == '\t'; }

}  // namespace

void AppendShowingControls(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size() && plain(static_cast<unsigned char>(text[i]))) i++;
  out.append(text.substr(0, i));  // the usual case: all of it
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (plain(c)) {
      out.push_back(static_cast<char>(c));
      i++;
    } else if (c < 0x80) {
      appendHex(out, "\\x", c, 2);
      i++;
    } else if (uint32_t cp = 0; size_t n = utf8At(text, i, cp)) {
      if (cp <= 0x9F) {
        appendHex(out, "\\u", cp, 4);
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
    } else {
      appendHex(out, "\\x", c, 2);
      i++;
    }
  }
}

bool HasControlCharacter(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c < 0x80) {
      i++;
      continue;
    }
    uint32_t cp = 0;
    size_t n = utf8At(text, i, cp);
    if (n == 0) {
      if (c <= 0x9f) return true;
      i++;
    } else {
      if (cp <= 0x9f) return true;
      i += n;
    }
  }
  return false;
}

std::string ShowControls(std::string_view text) {
  std::string out;
  AppendShowingControls(out, text);
  return out;
}

}  // namespace qv::util
