#include "output/json_mend.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "output/encoding.h"
#include "text/text.h"

namespace qv::output::jsonmend {

namespace {

// Reads a \uXXXX escape at s[i]; -1 when there is none.
int ReadUnicodeEscape(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = text::HexDigitValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsNumberByte(char c) {
  return IsDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// True when `s` is exactly one JSON number: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsJSONNumber(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && s[i] == '-') ++i;
  if (i == s.size() || !IsDigit(s[i])) return false;
  if (s[i] == '0') {
    // After a leading 0 no further digit is taken, so "01" leaves a byte over and fails the final
    // test.
    ++i;
  } else {
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && s[i] == '.') {
    if (++i == s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (i == s.size() || !IsDigit(s[i])) return false;
    while (i < s.size() && IsDigit(s[i])) ++i;
  }
  return i == s.size();
}

// What may follow a number in a valid text.
bool EndsToken(std::string_view text, size_t i) {
  if (i == text.size()) return true;
  char c = text[i];
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ']' || c == '}';
}

}  // namespace

bool MendStrings(std::string_view text, std::string& out) {
  bool changed = false;
  bool in_string = false;
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (!in_string) {
      if (c == '"') in_string = true;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') {
      in_string = false;
      out += c;
      ++i;
    } else if (c == '\\') {
      int cp = ReadUnicodeEscape(text, i);
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        int low = ReadUnicodeEscape(text, i + 6);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          out.append(text.substr(i, 12));
          i += 12;
        } else {
          // Only the first escape is consumed; whatever follows is examined afresh, since it may
          // itself start a valid pair.
          out += "\\ufffd";
          changed = true;
          i += 6;
        }
      } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
        out += "\\ufffd";
        changed = true;
        i += 6;
      } else {
        size_t n = i + 1 < text.size() ? 2 : 1;
        out.append(text.substr(i, n));
        i += n;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      int32_t cp;
      size_t n = encoding::DecodeUTF8(text, i, cp);
      if (cp < 0) {
        // Raw bad bytes become raw U+FFFD, one for each byte, while broken escapes above become an
        // escape.
        out += "\xEF\xBF\xBD";
        changed = true;
      } else {
        out.append(text.substr(i, n));
      }
      i += n;
    } else {
      out += c;
      ++i;
    }
  }
  return changed;
}

bool NeutralizeHugeNumbers(std::string_view text, std::string& out, std::vector<HugeNumber>* huge) {
  bool changed = false;
  size_t ordinal = 0;  // of the number runs so far; in a valid text each run is one number
  bool in_string = false;
  out.clear();
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
      // Escapes are skipped in pairs so that an escaped quote does not end the string and expose
      // its digits as numbers.
      if (c == '\\' && i + 1 < text.size()) {
        out.append(text.substr(i, 2));
        i += 2;
        continue;
      }
      if (c == '"') in_string = false;
      out += c;
      ++i;
      continue;
    }
    if (c == '"') in_string = true;
    if (c != '-' && !IsDigit(c)) {
      out += c;
      ++i;
      continue;
    }
    // The whole run of number bytes: only a run that is exactly one number, at the end of its
    // token, is rewritten; anything else stays as written and fails as it would have.
    size_t end = i + 1;
    while (end < text.size() && IsNumberByte(text[end])) ++end;
    std::string_view run = text.substr(i, end - i);
    // strtod returns infinity on overflow, so 1e999 is replaced, while a value too small for a
    // double stays finite and is kept. The run is copied because strtod needs a terminated string.
    if (IsJSONNumber(run) && EndsToken(text, end) &&
        !std::isfinite(std::strtod(std::string(run).c_str(), nullptr))) {
      out += '0';
      changed = true;
      // In [7,1e999] the output is [7,0] and the entry has ordinal 1 with the text 1e999. Entries
      // are appended without clearing the list, and a null pointer skips the recording.
      if (huge) huge->push_back({ordinal, std::string(run)});
    } else {
      out += run;
    }
    // Counts unchanged runs too, so an ordinal gives the position among all numbers in a valid
    // text.
    ++ordinal;
    i = end;
  }
  return changed;
}

}  // namespace qv::output::jsonmend
