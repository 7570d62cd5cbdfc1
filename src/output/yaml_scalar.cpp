#include "output/yaml_scalar.h"

#include <array>
#include <cstdint>

#include "output/encoding.h"
#include "text/text.h"

namespace qv::output::yaml {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// DecodeUTF8 with the ASCII case inline; invalid bytes read as U+FFFD.
inline size_t Decode(std::string_view s, size_t i, int32_t& cp) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  size_t n = encoding::DecodeUTF8(s, i, cp);
  if (cp < 0) cp = 0xFFFD;
  return n;
}

bool IsBreak(int32_t cp) {
  return cp == '\n' || cp == '\r' || cp == 0x85 || cp == 0x2028 || cp == 0x2029;
}

bool IsBlankOrEnd(int32_t cp) { return cp == ' ' || cp == '\t' || cp == 0 || IsBreak(cp); }

// Characters a YAML document may carry unescaped (line feed included); everything else, tabs,
// C1 controls, the byte-order mark and characters beyond U+FFFF among them, is escaped.
bool IsPrintable(int32_t cp) {
  return cp == '\n' || (cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xD7FF) ||
         (cp >= 0xE000 && cp <= 0xFFFD && cp != 0xFEFF);
}

// What the text holds, as far as the choice of a style depends on it.
struct Analysis {
  bool block_indicators = false;  // plain style would be misread in block context
  bool line_breaks = false;
  bool only_line_feeds = true;  // every line break is a plain line feed
  bool special = false;         // characters that need escapes
  bool leading_space = false, trailing_space = false;
  bool leading_break = false, trailing_break = false;
  bool space_break = false, break_space = false;
  bool invalid = false;  // bytes that are not UTF-8
};

// Printable ASCII that affects no choice of style after the first character.
constexpr std::array<bool, 256> MakeInertTable() {
  std::array<bool, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] = true;
  t[':'] = t['#'] = false;
  return t;
}
constexpr std::array<bool, 256> kInert = MakeInertTable();

// Byte classes for the shortcut of AppendString: printable ASCII that may stand anywhere in a
// plain scalar (':' and '#' depend on their neighbours), and that may also start one.
enum : uint8_t { kOther = 0, kInside = 1, kStart = 2 };
constexpr std::array<uint8_t, 256> MakePlainTable() {
  std::array<uint8_t, 256> t{};
  for (int c = 0x21; c < 0x7F; ++c) t[c] = kInside | kStart;
  for (unsigned char c : std::string_view("#,[]{}&*!|>'\"%@`?:-.")) t[c] = kInside;
  t[':'] = t['#'] = kOther;
  return t;
}
constexpr std::array<uint8_t, 256> kPlainClass = MakePlainTable();

// ASCII that double quotes carry unescaped.
constexpr std::array<bool, 256> MakeQuotedAsIsTable() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7F; ++c) t[c] = true;
  t['"'] = t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kQuotedAsIs = MakeQuotedAsIsTable();

// A character of two or three bytes at p[i] (valid UTF-8, printable, not a line break) that
// plain text may hold; returns its length, or 0 for anything else.
inline size_t PlainMultiByte(const unsigned char* p, size_t i, size_t n) {
  unsigned char b0 = p[i];
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (i + 1 >= n || (p[i + 1] & 0xC0) != 0x80) return 0;
    return b0 == 0xC2 && p[i + 1] < 0xA0 ? 0 : 2;  // C1 controls, U+0085 among them
  }
  if (b0 < 0xE0 || b0 > 0xEF || i + 2 >= n) return 0;
  unsigned char b1 = p[i + 1], b2 = p[i + 2];
  if ((b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
  uint32_t cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
  if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;  // overlong or surrogate
  if (cp == 0x2028 || cp == 0x2029 || cp == 0xFEFF || cp >= 0xFFFE) return 0;
  return 3;
}

// True when `s` is valid UTF-8 that plain style carries as it is, on the grounds of its
// characters alone (whether it reads as another type is checked apart). Conservative: texts
// it turns down take the full analysis.
bool PlainByCharacters(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  if (n == 0 || p[n - 1] == ' ') return false;
  size_t i = 0;
  if (p[0] < 0x80) {
    if (!(kPlainClass[p[0]] & kStart)) return false;
    i = 1;
  }
  while (i < n) {
    unsigned char c = p[i];
    if (kPlainClass[c]) {
      ++i;
    } else if (c == ' ') {
      // A blank may not be followed by '#'; a final blank was turned down above.
      if (p[i + 1] == '#') return false;
      ++i;
    } else if (c == ':') {
      if (i + 1 == n || p[i + 1] == ' ') return false;
      ++i;
    } else if (c == '#') {
      ++i;  // preceded by something other than a blank, as checked at the blank
    } else if (c >= 0x80) {
      size_t len = PlainMultiByte(p, i, n);
      if (len == 0) return false;
      i += len;
    } else {
      return false;  // controls, tabs, line breaks, DEL
    }
  }
  return true;
}

// The end of the run from s[i] that changes nothing in the analysis: inert ASCII, printable
// characters of two or three bytes other than breaks, and single blanks between them.
size_t InertRun(std::string_view s, size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  auto inert_at = [&](size_t j) {
    return kInert[p[j]] ? size_t{1} : p[j] >= 0x80 ? PlainMultiByte(p, j, size) : size_t{0};
  };
  size_t j = i;
  while (j < size) {
    size_t len = inert_at(j);
    if (len == 0 && p[j] == ' ' && j > i && j + 1 < size && inert_at(j + 1) > 0) len = 1;
    if (len == 0) break;
    j += len;
  }
  return j;
}

Analysis Analyze(std::string_view s) {
  Analysis a;
  if (s.substr(0, 3) == "---" || s.substr(0, 3) == "...") a.block_indicators = true;
  bool preceded_by_blank = true;
  bool previous_space = false, previous_break = false;
  size_t i = 0;
  int32_t cp = 0;
  size_t n = s.empty() ? 0 : Decode(s, 0, cp);
  while (i < s.size()) {
    if (i > 0) {
      size_t end = InertRun(s, i);
      if (end > i) {
        i = end;
        previous_space = previous_break = preceded_by_blank = false;
        if (i == s.size()) break;
        n = Decode(s, i, cp);
        continue;
      }
    }
    size_t next = i + n;
    int32_t next_cp = 0;
    size_t next_n = next < s.size() ? Decode(s, next, next_cp) : 0;
    bool followed_by_blank = IsBlankOrEnd(next_cp);
    if (i == 0) {
      switch (cp) {
        case '#':
        case ',':
        case '[':
        case ']':
        case '{':
        case '}':
        case '&':
        case '*':
        case '!':
        case '|':
        case '>':
        case '\'':
        case '"':
        case '%':
        case '@':
        case '`':
          a.block_indicators = true;
          break;
        case '?':
        case ':':
        case '-':
          if (followed_by_blank) a.block_indicators = true;
          break;
        default:
          break;
      }
    } else if ((cp == ':' && followed_by_blank) || (cp == '#' && preceded_by_blank)) {
      a.block_indicators = true;
    }
    if (!IsPrintable(cp)) a.special = true;
    if (cp == 0xFFFD && n == 1) a.invalid = true;  // Decode's reading of an invalid byte
    if (cp == ' ') {
      if (i == 0) a.leading_space = true;
      if (next == s.size()) a.trailing_space = true;
      if (previous_break) a.break_space = true;
      previous_space = true;
      previous_break = false;
    } else if (IsBreak(cp)) {
      a.line_breaks = true;
      if (cp != '\n') a.only_line_feeds = false;
      if (i == 0) a.leading_break = true;
      if (next == s.size()) a.trailing_break = true;
      if (previous_space) a.space_break = true;
      previous_space = false;
      previous_break = true;
    } else {
      previous_space = false;
      previous_break = false;
    }
    preceded_by_blank = IsBlankOrEnd(cp);
    i = next;
    cp = next_cp;
    n = next_n;
  }
  return a;
}

// A run of digits (at least one) starting at s[i]; returns its end.
size_t Digits(std::string_view s, size_t i, bool (*ok)(char) = IsDigit) {
  while (i < s.size() && ok(s[i])) ++i;
  return i;
}

bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsOctal(char c) { return c >= '0' && c <= '7'; }
bool IsBinary(char c) { return c == '0' || c == '1'; }

bool AllOf(std::string_view s, bool (*ok)(char)) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!ok(c)) return false;
  }
  return true;
}

// Integer syntax with an optional sign and base prefix (0x, 0o, 0b, or a leading 0 for octal).
bool IsIntegerSyntax(std::string_view s) {
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  if (s.size() >= 2 && s[0] == '0') {
    char p = s[1];
    if (p == 'x' || p == 'X') return AllOf(s.substr(2), IsHex);
    if (p == 'o' || p == 'O') return AllOf(s.substr(2), IsOctal);
    if (p == 'b' || p == 'B') return AllOf(s.substr(2), IsBinary);
    return AllOf(s.substr(1), IsOctal);
  }
  return AllOf(s, IsDigit);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool IsFloatSyntax(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    size_t end = Digits(s, i + 1);
    if (end == i + 1) return false;
    i = end;
  } else {
    size_t end = Digits(s, i);
    if (end == i) return false;
    i = end;
    if (i < s.size() && s[i] == '.') i = Digits(s, i + 1);
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t end = Digits(s, i);
    if (end == i) return false;
    i = end;
  }
  return i == s.size();
}

// [-+]?[0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool IsSexagesimal(std::string_view s) {
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i >= s.size() || !IsDigit(s[i])) return false;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    size_t end = Digits(s, i);
    if (end == i || end - i > 2 || (end - i == 2 && s[i] > '5')) return false;
    i = end;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (IsDigit(s[i]) || s[i] == '_')) ++i;
  }
  return i == s.size();
}

// One or two digits at s[i]; false when there are none.
bool ShortNumber(std::string_view s, size_t& i) {
  if (i >= s.size() || !IsDigit(s[i])) return false;
  ++i;
  if (i < s.size() && IsDigit(s[i])) ++i;
  return true;
}

// Anything a reader may take for a timestamp, valid or not: readers that match the YAML 1.1
// pattern before checking the date fail on "2024-13-45" instead of reading it as text. Dates
// 2006-1-2, then optionally a time after T, t or blanks, 15:4:5, a fraction (.5, ,5 or a bare
// dot) and a zone (Z, +7, -07:00, also after blanks).
bool IsTimestamp(std::string_view s) {
  if (s.size() < 5 || Digits(s, 0) != 4 || s[4] != '-') return false;
  size_t i = 5;
  if (!ShortNumber(s, i) || i >= s.size() || s[i++] != '-') return false;
  if (!ShortNumber(s, i)) return false;
  if (i == s.size()) return true;
  if (s[i] == 'T' || s[i] == 't') {
    ++i;
  } else {
    size_t blanks = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i == blanks) return false;
  }
  for (int part = 0; part < 3; ++part) {
    if (part > 0 && (i >= s.size() || s[i++] != ':')) return false;
    if (!ShortNumber(s, i)) return false;
  }
  if (i < s.size() && s[i] == '.') {
    i = Digits(s, i + 1);
  } else if (i + 1 < s.size() && s[i] == ',' && IsDigit(s[i + 1])) {
    i = Digits(s, i + 1);
  }
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  if (i == s.size()) return true;
  if (s[i] == 'Z') return i + 1 == s.size();
  if (s[i] != '+' && s[i] != '-') return false;
  ++i;
  if (!ShortNumber(s, i)) return false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (Digits(s, i) != i + 2) return false;
    i += 2;
  }
  return i == s.size();
}

// Integer or float syntax, also with a sign before a 0b or 0o prefix's digits.
bool IsNumberSyntax(std::string_view p) {
  if (IsIntegerSyntax(p) || IsFloatSyntax(p)) return true;
  if (p.substr(0, 3) == "-0b" || p.substr(0, 3) == "-0o") p.remove_prefix(1);
  if (p.substr(0, 2) == "0b" || p.substr(0, 2) == "0o") {
    std::string_view rest = p.substr(2);
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    return AllOf(rest, p[1] == 'b' ? IsBinary : IsOctal);
  }
  return false;
}

bool IsNumberLike(std::string_view s) {
  char hint = s[0];
  if (hint != '.' && !IsDigit(hint) && hint != '+' && hint != '-') return false;
  if (IsTimestamp(s)) return true;
  if (s.find('_') == std::string_view::npos) return IsNumberSyntax(s);
  // YAML 1.1 readers take "_" for a digit separator after the first digit or dot, also where no
  // digit follows ("0x_", ".5_", which some then fail to convert): quoted when the text is a
  // number with the separators left out or with each one read as a digit.
  std::string without, as_digit;
  for (char c : s) {
    if (c != '_') without += c;
    as_digit += c == '_' ? '0' : c;
  }
  return IsNumberSyntax(without) || IsNumberSyntax(as_digit);
}

void AppendHexEscape(std::string& out, char kind, uint32_t cp, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '\\';
  out += kind;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(cp >> shift) & 0xF];
}

void AppendDoubleQuoted(std::string& out, std::string_view s) {
  out += '"';
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t size = s.size();
  for (size_t i = 0; i < size;) {
    // The run that goes out unchanged: printable characters other than breaks, '"' and '\\'.
    size_t run = i;
    while (run < size) {
      unsigned char c = p[run];
      if (kQuotedAsIs[c]) {
        ++run;
        continue;
      }
      if (c < 0x80) break;
      size_t len = PlainMultiByte(p, run, size);
      if (len == 0) break;
      run += len;
    }
    out.append(s.data() + i, run - i);
    if (run >= size) break;
    int32_t cp = 0;
    i = run + Decode(s, run, cp);
    // \" \\ \b \f \n \r \t are the same in YAML as in JSON.
    if (const char* escape =
            cp < 0x80 ? text::ShortEscape(static_cast<unsigned char>(cp)) : nullptr) {
      out += escape;
      continue;
    }
    switch (cp) {
      case 0x00:
        out += "\\0";
        break;
      case 0x07:
        out += "\\a";
        break;
      case 0x0B:
        out += "\\v";
        break;
      case 0x1B:
        out += "\\e";
        break;
      // U+0085 takes the general form below: some readers turn the short \N into a raw byte.
      case 0xA0:
        out += "\\_";
        break;
      case 0x2028:
        out += "\\L";
        break;
      case 0x2029:
        out += "\\P";
        break;
      default: {
        uint32_t u = static_cast<uint32_t>(cp < 0 ? 0xFFFD : cp);
        if (u <= 0xFF) {
          AppendHexEscape(out, 'x', u, 2);
        } else if (u <= 0xFFFF) {
          AppendHexEscape(out, 'u', u, 4);
        } else {
          AppendHexEscape(out, 'U', u, 8);
        }
      }
    }
  }
  out += '"';
}

void AppendSingleQuoted(std::string& out, std::string_view s) {
  out += '\'';
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  out += '\'';
}

// A literal block: the indicator with its chomping mark, then each line at `indent`; empty
// lines carry no blanks.
bool AppendLiteral(std::string& out, std::string_view s, const Analysis& a, int indent) {
  out += '|';
  if (!a.trailing_break) {
    out += '-';
  } else if (s.size() >= 2 && s[s.size() - 2] == '\n') {
    out += '+';
  }
  bool first_line = true;
  for (size_t i = 0; i < s.size();) {
    size_t end = s.find('\n', i);
    if (end == std::string_view::npos) end = s.size();
    if (end > i) {
      if (first_line) out += '\n';  // later lines follow the line break already written
      out.append(static_cast<size_t>(indent), ' ');
      out.append(s.data() + i, end - i);
      first_line = false;
    }
    if (end < s.size()) out += '\n';
    i = end + 1;
  }
  return a.trailing_break;
}

bool IsOldBoolean(std::string_view s) {
  static constexpr std::string_view kWords[] = {"y",  "Y",   "yes", "Yes", "YES", "n",
                                                "N",  "no",  "No",  "NO",  "on",  "On",
                                                "ON", "off", "Off", "OFF"};
  if (s.size() > 3) return false;
  for (std::string_view w : kWords) {
    if (s == w) return true;
  }
  return false;
}

// Writes valid UTF-8 `s` in the style its analysis allows.
bool AppendStyled(std::string& out, std::string_view s, const Analysis& a, bool is_key,
                  int block_indent) {
  bool multi_line = s.find('\n') != std::string_view::npos;
  if (multi_line && !is_key) {
    // Blocks whose first line starts with a blank or break would need an indentation mark,
    // and other line breaks would not survive reading back; both are quoted instead.
    bool block_ok = !a.special && !a.trailing_space && !a.space_break && !a.leading_space &&
                    !a.leading_break && a.only_line_feeds;
    if (block_ok) return AppendLiteral(out, s, a, block_indent);
    AppendDoubleQuoted(out, s);
    return false;
  }
  if (ResolvesAsNonString(s)) {
    AppendDoubleQuoted(out, s);
    return false;
  }
  bool plain_ok =
      !a.leading_space && !a.trailing_space && !a.block_indicators && !a.special && !a.line_breaks;
  if (plain_ok) {
    out += s;
  } else if (!a.special && !a.line_breaks) {
    AppendSingleQuoted(out, s);
  } else {
    AppendDoubleQuoted(out, s);
  }
  return false;
}

bool IsAsciiAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(static_cast<char>(c));
}

bool LowerEquals(std::string_view value, std::string_view word) {
  if (value.size() != word.size()) return false;
  for (size_t i = 0; i < value.size(); i++) {
    char c = value[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != word[i]) return false;
  }
  return true;
}

// The plain rule of AppendPortableScalar: plain URL-like characters, no indicator at the start,
// and not a word or number that a reader could take for null, a boolean or a number.
bool IsPortablePlain(std::string_view value) {
  if (value.empty()) return false;
  for (unsigned char c : value) {
    if (!IsAsciiAlnum(c) &&
        std::string_view("-_./:@+%=?&~").find(static_cast<char>(c)) == std::string_view::npos) {
      return false;
    }
  }
  const char first = value.front();
  if (!IsAsciiAlnum(static_cast<unsigned char>(first)) && first != '/' && first != '_' &&
      first != '.') {
    return false;
  }
  if (value.back() == ':') return false;
  for (std::string_view word :
       {"null", "true", "false", "yes", "no", "on", "off", "y", "n", ".inf", ".nan"}) {
    if (LowerEquals(value, word)) return false;
  }
  // A digit first, or after a leading dot a digit or the digit separator "_" (._5 is a float
  // to a YAML 1.1 reader).
  const char lead = first == '.' && value.size() > 1 ? value[1] : first;
  if (IsDigit(lead) || (first == '.' && lead == '_')) return false;
  return true;
}

// The double quotes of AppendPortableScalar: only the escapes every reader knows. Backspace and
// form feed take the \xNN form, as config.yaml has always had them.
void AppendPortableQuoted(std::string& out, std::string_view value) {
  out += '"';
  for (unsigned char c : value) {
    const char* escape = c == '\b' || c == '\f' ? nullptr : text::ShortEscape(c);
    if (escape) {
      out += escape;
    } else if (c < 0x20 || c == 0x7f) {
      AppendHexEscape(out, 'x', c, 2);
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
}

}  // namespace

bool ResolvesAsNonString(std::string_view s) {
  if (s.empty()) return true;
  // Every non-string reading starts with one of these characters.
  if (std::string_view("~nNtTfF.+-0123456789yYoO<=").find(s[0]) == std::string_view::npos) {
    return false;
  }
  // "<<" is the merge key and "=" the value tag of YAML 1.1 readers.
  static constexpr std::string_view kWords[] = {
      "~",     "null",  "Null",  "NULL",  "true",  "True",  "TRUE", "false",
      "False", "FALSE", ".nan",  ".NaN",  ".NAN",  ".inf",  ".Inf", ".INF",
      "+.inf", "+.Inf", "+.INF", "-.inf", "-.Inf", "-.INF", "<<",   "="};
  if (s.size() <= 5) {
    for (std::string_view w : kWords) {
      if (w.size() == s.size() && w[0] == s[0] && s == w) return true;
    }
  }
  return IsOldBoolean(s) || IsNumberLike(s) || IsSexagesimal(s);
}

bool AppendString(std::string& out, std::string_view s, bool is_key, int block_indent) {
  // Most keys and values are plain text on a single line: settled in one pass over the bytes.
  if (PlainByCharacters(s)) {
    if (ResolvesAsNonString(s)) {
      AppendDoubleQuoted(out, s);
    } else {
      out += s;
    }
    return false;
  }
  Analysis a = Analyze(s);
  if (a.invalid) {
    std::string mended = encoding::ToValidUTF8(s);
    return AppendStringAnalyzed(out, mended, is_key, block_indent);
  }
  return AppendStyled(out, s, a, is_key, block_indent);
}

bool AppendStringAnalyzed(std::string& out, std::string_view s, bool is_key, int block_indent) {
  return AppendStyled(out, s, Analyze(s), is_key, block_indent);
}

void AppendPortableScalar(std::string& out, std::string_view s) {
  if (IsPortablePlain(s)) {
    out += s;
  } else {
    AppendPortableQuoted(out, s);
  }
}

bool NaturalLess(std::string_view a, std::string_view b) {
  // Up to the first difference both texts hold the same bytes, so one index serves both; digits
  // are ASCII, so digit runs are read byte by byte.
  auto is_letter = [](int32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    // Outside ASCII, everything but the common punctuation and symbol blocks counts as a letter.
    return !(c < 0xC0 || c == 0xD7 || c == 0xF7 || (c >= 0x2000 && c <= 0x2BFF) ||
             (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFF20));
  };
  size_t i = 0;
  while (i < a.size() && i < b.size()) {
    int32_t ca, cb;
    size_t na = Decode(a, i, ca);
    size_t nb = Decode(b, i, cb);
    if (ca == cb && na == nb) {
      i += na;
      continue;
    }
    bool digits = i > 0 && IsDigit(a[i - 1]);
    bool al = is_letter(ca), bl = is_letter(cb);
    if (al && bl) return ca < cb;
    if (al || bl) return digits ? al : bl;
    uint64_t an = 0, bn = 0;
    if (ca == '0' || cb == '0') {
      for (size_t j = i; j-- > 0 && IsDigit(a[j]);) {
        if (a[j] != '0') {
          an = bn = 1;
          break;
        }
      }
    }
    size_t ai = i, bi = i;
    for (; ai < a.size() && IsDigit(a[ai]); ++ai) an = an * 10 + static_cast<uint64_t>(a[ai] - '0');
    for (; bi < b.size() && IsDigit(b[bi]); ++bi) bn = bn * 10 + static_cast<uint64_t>(b[bi] - '0');
    if (an != bn) return static_cast<int64_t>(an) < static_cast<int64_t>(bn);
    if (ai != bi) return ai < bi;
    return ca < cb;
  }
  return encoding::CodePointCount(a.substr(i)) < encoding::CodePointCount(b.substr(i));
}

}  // namespace qv::output::yaml
