// Small text helpers, shared by both programs (the dashboard links this library alone): white
// space in the Unicode and in the ASCII sense, strict decimal integers, hexadecimal digits and
// percent-encoding, the words of a boolean, and quoting for messages.
#pragma once

#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qv::text {

// The byte length of the white-space character that starts at `pos` (ASCII blanks and the
// Unicode space characters in UTF-8), or 0 when there is none.
inline size_t SpaceAt(std::string_view s, size_t pos) {
  if (pos >= s.size()) return 0;
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned char c = byte(pos);
  if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
  if (c == 0xC2 && (byte(pos + 1) == 0x85 || byte(pos + 1) == 0xA0)) return 2;  // NEL, NBSP
  if (c == 0xE1 && byte(pos + 1) == 0x9A && byte(pos + 2) == 0x80) return 3;    // U+1680
  if (c == 0xE2 && byte(pos + 1) == 0x80) {
    unsigned char d = byte(pos + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF) return 3;
  }
  if (c == 0xE2 && byte(pos + 1) == 0x81 && byte(pos + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(pos + 1) == 0x80 && byte(pos + 2) == 0x80) return 3;  // U+3000
  return 0;
}

// `s` without leading and trailing white space.
inline std::string_view TrimSpace(std::string_view s) {
  size_t begin = 0;
  while (size_t n = SpaceAt(s, begin)) begin += n;
  size_t end = begin;
  for (size_t i = begin; i < s.size();) {
    if (size_t n = SpaceAt(s, i)) {
      i += n;
    } else {
      end = ++i;
    }
  }
  return s.substr(begin, end - begin);
}

// `s` without leading and trailing ASCII white space (blank, \t, \n, \v, \f, \r).
inline std::string_view TrimASCIISpace(std::string_view s) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  size_t first = s.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// A boolean's words: "1", "t", "T", "TRUE", "true" and "True" are true; "0", "f", "F", "FALSE",
// "false" and "False" are false; any other text is neither.
inline std::optional<bool> ParseBool(std::string_view s) {
  for (std::string_view word : {"1", "t", "T", "TRUE", "true", "True"}) {
    if (s == word) return true;
  }
  for (std::string_view word : {"0", "f", "F", "FALSE", "false", "False"}) {
    if (s == word) return false;
  }
  return std::nullopt;
}

// `s` with the letters A to Z in lower case.
inline std::string ToLowerASCII(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), or -1 for any other byte.
inline int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A base-10 integer that fits 64 bits: an optional "+" or "-", then digits, nothing else.
inline std::optional<long long> ParseInt64(std::string_view s) {
  std::string_view digits = s;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  // from_chars reads a leading "-" itself but not a "+".
  std::string_view number = s[0] == '-' ? s : digits;
  long long value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  return value;
}

// The short backslash form that JSON gives the byte `c`, when it has one: \" \\ \b \f \n \r \t;
// null for any other byte.
inline const char* ShortEscape(unsigned char c) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    default:
      return nullptr;
  }
}

// Whether a part of `path` is "." or "..", which resolving an address removes (so that the path
// would name another place than it reads). A server may decode the path before it resolves it,
// so a "." may also be written "%2E", and parts are separated by "/" and also by "\", "%2F" and
// "%5C" (in any case).
bool HasDotSegment(std::string_view path);

// `s` percent-encoded: letters, digits and "-._~" stay, every other byte becomes %XX (upper-case
// hex); a blank becomes "+" when `blankAsPlus` (a query component as an HTML form sends it).
std::string PercentEncode(std::string_view s, bool blankAsPlus);

// `s` in double quotes with backslash escapes: quotes, backslashes, control characters,
// invisible and space characters other than the blank, and bytes that are not UTF-8 are
// escaped; other characters are kept as they are.
std::string Quote(std::string_view s);

}  // namespace qv::text
