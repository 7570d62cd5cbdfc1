#include "output/encoding.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "text/text.h"

namespace qv::output::encoding {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool IsContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Bytes that a JSON string can carry unchanged: printable ASCII other than the quote, the
// backslash and the three characters that are escaped so output can sit inside HTML.
constexpr std::array<bool, 256> MakeSafeTable() {
  std::array<bool, 256> t{};
  // Entries from 0x80 up stay false, which sends those bytes to the multi-byte checks instead of
  // copying them blindly.
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = t['<'] = t['>'] = t['&'] = false;
  return t;
}
constexpr std::array<bool, 256> kSafe = MakeSafeTable();

void AppendUnicodeEscape(std::string& out, unsigned cp) {
  char buf[6] = {
      '\\',          'u', kHex[(cp >> 12) & 0xF], kHex[(cp >> 8) & 0xF], kHex[(cp >> 4) & 0xF],
      kHex[cp & 0xF]};
  out.append(buf, 6);
}

// The end of the run from s[i] that a JSON string carries unchanged: safe ASCII and valid
// multi-byte characters other than U+2028 and U+2029.
size_t SafeRun(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  while (i < n) {
    unsigned char c = p[i];
    if (kSafe[c]) {
      ++i;
      continue;
    }
    if (c < 0x80) break;
    // The common two- and three-byte characters inline (E2 80 A8/A9 are U+2028, U+2029).
    if (c >= 0xC2 && c <= 0xDF && i + 1 < n && IsContinuation(p[i + 1])) {
      i += 2;
      continue;
    }
    // Lead bytes E0 and ED are left out because their second byte has a narrower range; DecodeUTF8
    // checks them below. The mask 0xFE lets one comparison match both A8 and A9.
    if (c >= 0xE1 && c <= 0xEC && i + 2 < n && IsContinuation(p[i + 1]) &&
        IsContinuation(p[i + 2]) && !(c == 0xE2 && p[i + 1] == 0x80 && (p[i + 2] & 0xFE) == 0xA8)) {
      i += 3;
      continue;
    }
    int32_t cp;
    size_t len = DecodeUTF8(s, i, cp);
    // Stops without advancing, so the caller finds the offending character at the returned index.
    if (cp < 0 || cp == 0x2028 || cp == 0x2029) break;
    i += len;
  }
  return i;
}

// Handles one byte at s[i] that is not in kSafe; returns the number of bytes consumed.
size_t AppendEscaped(std::string& out, std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    if (const char* escape = text::ShortEscape(c)) {
      out += escape;
    } else {
      AppendUnicodeEscape(out, c);  // other controls, <, >, &
    }
    return 1;
  }
  int32_t cp;
  size_t n = DecodeUTF8(s, i, cp);
  if (cp < 0) {
    out += "\\ufffd";
  } else if (cp == 0x2028 || cp == 0x2029) {
    AppendUnicodeEscape(out, static_cast<unsigned>(cp));
  } else {
    out.append(s.data() + i, n);
  }
  return n;
}

// A double needs at most 17 significant digits to round-trip, so the digit buffer has room to
// spare.
struct Decimal {
  bool negative = false;
  char digits[24];  // significant digits, no point
  int count = 0;
  int exponent = 0;  // value = d.ddd x 10^exponent
};

// Shortest round-trip digits of a finite double.
Decimal ShortestDecimal(double d, char* sci, size_t& sci_len) {
  // Without a precision argument to_chars gives the shortest round-trip form. 1234.5 yields
  // "1.2345e+03", parsed into digits 12345, count 5 and exponent 3. The caller's buffer must hold
  // at least 40 bytes, and d must be finite because the parser expects an exponent.
  auto res = std::to_chars(sci, sci + 40, d, std::chars_format::scientific);
  sci_len = static_cast<size_t>(res.ptr - sci);
  Decimal dec;
  size_t i = 0;
  if (sci[i] == '-') {
    dec.negative = true;
    ++i;
  }
  for (; i < sci_len && sci[i] != 'e'; ++i) {
    if (sci[i] != '.') dec.digits[dec.count++] = sci[i];
  }
  ++i;  // 'e'
  bool neg_exp = sci[i] == '-';
  ++i;
  int e = 0;
  for (; i < sci_len; ++i) e = e * 10 + (sci[i] - '0');
  dec.exponent = neg_exp ? -e : e;
  return dec;
}

void AppendFixed(std::string& out, const Decimal& dec) {
  if (dec.negative) out += '-';
  int n = dec.count;
  int e = dec.exponent;
  // No fraction is left: 1500 has digits 15 and exponent 3, so two zeros follow.
  if (e >= n - 1) {
    out.append(dec.digits, n);
    out.append(static_cast<size_t>(e - n + 1), '0');
  } else if (e >= 0) {
    // The point falls inside the digits: 12.5 has digits 125 and exponent 1, so two digits come
    // before it.
    out.append(dec.digits, e + 1);
    out += '.';
    out.append(dec.digits + e + 1, n - e - 1);
  } else {
    out += "0.";
    // 0.00015 has digits 15 and exponent -4, so three zeros come between the point and the digits.
    out.append(static_cast<size_t>(-e - 1), '0');
    out.append(dec.digits, n);
  }
}

}  // namespace

// The index must be below s.size(), since the first byte is read unchecked. The length is at least
// 1 even on failure, which is what lets every calling loop advance.
size_t DecodeUTF8(std::string_view s, size_t i, int32_t& cp) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size() - i;
  unsigned char b0 = p[i];
  cp = -1;
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
  // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (left >= 2 && IsContinuation(p[i + 1])) {
      cp = ((b0 & 0x1F) << 6) | (p[i + 1] & 0x3F);
      return 2;
    }
    return 1;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (left < 3) return 1;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
    // encode a surrogate.
    unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
    unsigned char hi = b0 == 0xED ? 0x9F : 0xBF;
    if (!in(p[i + 1], lo, hi) || !IsContinuation(p[i + 2])) return 1;
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
    cp = ((b0 & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (left < 4) return 1;
    // F0 needs at least 90 to reach U+10000, and F4 at most 8F to stay within U+10FFFF.
    unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
    unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF;
    if (!in(p[i + 1], lo, hi) || !IsContinuation(p[i + 2]) || !IsContinuation(p[i + 3])) return 1;
    cp = ((b0 & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) |
         (p[i + 3] & 0x3F);
    return 4;
  }
  return 1;
}

size_t CodePointCount(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  size_t count = 0;
  for (size_t i = 0; i < n;) {
    // Eight ASCII bytes at a time.
    uint64_t word;
    // The mask tests the top bit of all eight bytes at once, so byte order does not matter. memcpy
    // avoids an unaligned read, and the bounds check must come first because the load happens
    // inside the condition.
    if (i + 8 <= n && (std::memcpy(&word, p + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      count += 8;
      continue;
    }
    unsigned char b = p[i];
    if (b < 0x80) {
      ++i;
    } else if (b >= 0xE1 && b <= 0xEC && i + 2 < n && IsContinuation(p[i + 1]) &&
               IsContinuation(p[i + 2])) {
      i += 3;  // the common three-byte characters, checked inline
    } else {
      int32_t cp;
      i += DecodeUTF8(s, i, cp);
    }
    ++count;
  }
  return count;
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    // Eight ASCII bytes at a time.
    uint64_t word;
    if (i + 8 <= s.size() &&
        (std::memcpy(&word, s.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8;
      continue;
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    int32_t cp;
    i += DecodeUTF8(s, i, cp);
    if (cp < 0) return false;
  }
  return true;
}

std::string ToValidUTF8(std::string_view s) {
  if (IsValidUTF8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    int32_t cp;
    size_t n = DecodeUTF8(s, i, cp);
    if (cp < 0) {
      // These are the UTF-8 bytes of U+FFFD: three for one bad byte, so the text can outgrow the
      // reserved size.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(s.data() + i, n);
    }
    i += n;
  }
  return out;
}

void AppendJSONString(std::string& out, std::string_view s) {
  out += '"';
  size_t i = 0;
  while (i < s.size()) {
    size_t run = SafeRun(s, i);
    out.append(s.data() + i, run - i);
    i = run;
    if (i < s.size()) i += AppendEscaped(out, s, i);
  }
  out += '"';
}

size_t AppendRawJSONStringBody(std::string& out, std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t run = SafeRun(s, i);
    out.append(s.data() + i, run - i);
    i = run;
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '"') {
      out += '"';
      // Counts the closing quote as consumed, so the caller continues right after it.
      return i + 1;
    }
    if (c == '\\') {
      // An escape is kept as written; its second byte never ends the string.
      size_t n = i + 1 < s.size() ? 2 : 1;
      // Copying the pair together keeps \" from being taken for the closing quote; a lone
      // backslash at the end is copied by itself.
      out.append(s.data() + i, n);
      i += n;
    } else if (c < 0x20) {
      out.append(s.data() + i, 1);  // cannot occur in valid JSON; kept rather than guessed at
      ++i;
    } else {
      i += AppendEscaped(out, s, i);
    }
  }
  return i;
}

void AppendJSONNumber(std::string& out, double d) {
  char sci[48];
  size_t sci_len = 0;
  Decimal dec = ShortestDecimal(d, sci, sci_len);
  double a = std::fabs(d);
  // Zero is excluded explicitly, as it would otherwise fall under the 1e-6 limit and print with an
  // exponent.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    // Exponent form; a two-digit negative exponent loses its leading zero (1e-07 -> 1e-7).
    if (sci_len >= 4 && sci[sci_len - 4] == 'e' && sci[sci_len - 3] == '-' &&
        sci[sci_len - 2] == '0') {
      // Shifts the last digit over the zero. Three-digit exponents such as e-100 do not match, and
      // positive ones start at 21 here, so they have no leading zero.
      sci[sci_len - 2] = sci[sci_len - 1];
      --sci_len;
    }
    out.append(sci, sci_len);
    return;
  }
  AppendFixed(out, dec);
}

void AppendShortNumber(std::string& out, double d) {
  if (std::isnan(d)) {
    out += "NaN";
    return;
  }
  if (std::isinf(d)) {
    out += d > 0 ? "+Inf" : "-Inf";
    return;
  }
  char sci[48];
  size_t sci_len = 0;
  Decimal dec = ShortestDecimal(d, sci, sci_len);
  // 100000 has exponent 5 and stays in plain digits; 1000000 has exponent 6 and prints as 1e+06.
  // The exponent keeps its two digits here.
  if (dec.exponent < -4 || dec.exponent >= 6) {
    out.append(sci, sci_len);
    return;
  }
  AppendFixed(out, dec);
}

bool IsIntegerText(std::string_view s) {
  size_t i = !s.empty() && s[0] == '-' ? 1 : 0;
  // Rejects empty text and a lone minus sign.
  if (i == s.size()) return false;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
  }
  return true;
}

bool IntegerTextExceedsDouble(std::string_view s) {
  if (!s.empty() && s[0] == '-') s.remove_prefix(1);
  while (s.size() > 1 && s[0] == '0') s.remove_prefix(1);
  constexpr std::string_view kTwoTo53 = "9007199254740992";
  // With sign and leading zeros gone, more digits means a larger number, and equal lengths compare
  // as text in numeric order. 9007199254740993 exceeds the limit; 9007199254740992 does not. The
  // text must already be an integer.
  if (s.size() != kTwoTo53.size()) return s.size() > kTwoTo53.size();
  return s > kTwoTo53;
}

}  // namespace qv::output::encoding
