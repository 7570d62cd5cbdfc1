#include "showcase/json_writer.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "text/text.h"

namespace showcase {

namespace {

// Go-compatible nesting limit: deeper documents are treated as text, which also keeps the
// recursive writer's stack use bounded.
constexpr int kMaxDepth = 10000;

void appendHex4(std::string& out, unsigned value) {
  static const char digits[] = "0123456789abcdef";
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(digits[(value >> shift) & 0xF]);
}

// Length of the valid UTF-8 sequence starting at text[i], or 0 when it is not valid (overlong
// forms, surrogates and values above U+10FFFF included).
size_t validSequenceLength(const std::string& text, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms of ASCII. ASCII itself,
  // stray continuation bytes and F5 upwards end in the 0 below, so the caller must handle ASCII
  // first.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // The second byte's range shuts out what the lead byte alone cannot: after E0 and F0 overlong
    // forms, after ED the surrogates, after F4 values above U+10FFFF.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Comes before the reads below, so a sequence cut off by the end of the text is invalid instead
  // of being read past it.
  if (i + length > text.size()) return 0;
  if (byte(i + 1) < low || byte(i + 1) > high) return 0;
  for (size_t k = 2; k < length; k++) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  return length;
}

// The shortest decimal digits of `value` (sign left out) and the exponent of the first digit:
// 1234.5 gives "12345" and 3.
void shortestDigits(double value, std::string& digits, int& exponent) {
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back exactly, at most 17 for a
  // double, so the buffer has ample room.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  std::string text(buffer, ec == std::errc() ? end : buffer);  // "1.2345e+03"
  size_t e = text.find('e');
  digits.clear();
  for (size_t i = 0; i < e && i < text.size(); i++) {
    if (text[i] != '.') digits.push_back(text[i]);
  }
  // atoi takes the sign and leading zeros: "+03" gives 3. Zero arrives as "0e+00", that is the
  // digit "0" and exponent 0.
  exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
}

// Plain decimal notation for ordinary magnitudes, exponent notation below 1e-6 and from 1e21 on,
// always with the shortest digits that read back to the same value ("1e+21", "1e-7", "0.25").
void appendNumber(std::string& out, double value) {
  std::string digits;
  int exponent = 0;
  shortestDigits(value, digits, exponent);
  // signbit also sees the sign of negative zero, which a comparison with 0 would miss; it is
  // written as "-0".
  if (std::signbit(value)) out.push_back('-');
  double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    // The point goes after the first digit: 1.5e-7 has digits "15" and exponent -7 and gives
    // "1.5e-7". The exponent is not padded.
    out.push_back(digits[0]);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return;
  }
  if (magnitude == 0) {
    out.push_back('0');
  } else if (exponent < 0) {
    // An exponent of -1 means the first digit follows the point directly, so one zero fewer than
    // its size is needed: 0.0025 has digits "25" and exponent -3, giving "0." + "00" + "25".
    out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
  } else if (static_cast<size_t>(exponent) + 1 >= digits.size()) {
    // The digits end at or before the units place, so zeros fill the rest: 1200 has digits "12"
    // and exponent 3, and 3 + 1 - 2 = 2 zeros follow.
    out += digits + std::string(static_cast<size_t>(exponent) + 1 - digits.size(), '0');
  } else {
    // The point falls inside the digits, after exponent + 1 of them: "12345" with 3 gives
    // "1234.5".
    out += digits.substr(0, static_cast<size_t>(exponent) + 1) + "." +
           digits.substr(static_cast<size_t>(exponent) + 1);
  }
}

double numberAsDouble(const nlohmann::json& value) {
  // Unsigned is tested first because is_number_integer is true for it as well; the largest 64-bit
  // value would otherwise be read as -1. Integers beyond 2^53 are rounded to the nearest double.
  if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
  if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
  return value.get<double>();
}

}  // namespace

void AppendJSONString(std::string& out, const std::string& text) {
  out.push_back('"');
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (const char* escape = qv::text::ShortEscape(c)) {
        out += escape;
      } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
        appendHex4(out, c);
      } else {
        out.push_back(static_cast<char>(c));
      }
      i++;
      continue;
    }
    size_t length = validSequenceLength(text, i);
    if (length == 0) {
      out += "\\ufffd";
      i++;
      continue;
    }
    // U+2028 and U+2029 end lines in JavaScript source; written escaped.
    if (length == 3 && c == 0xE2 && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xA8) {
      appendHex4(out, 0x2028 + (static_cast<unsigned char>(text[i + 2]) - 0xA8));
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  out.push_back('"');
}

// Recurses once per nesting level. Object members come out sorted by key, the order in which
// nlohmann::json stores them, not in the order of the source text.
void AppendJSONValue(std::string& out, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        if (!first) out.push_back(',');
        first = false;
        AppendJSONString(out, key);
        out.push_back(':');
        AppendJSONValue(out, member);
      }
      out.push_back('}');
      return;
    }
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      for (size_t i = 0; i < value.size(); i++) {
        if (i > 0) out.push_back(',');
        AppendJSONValue(out, value[i]);
      }
      out.push_back(']');
      return;
    }
    case nlohmann::json::value_t::string:
      AppendJSONString(out, value.get_ref<const std::string&>());
      return;
    case nlohmann::json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      appendNumber(out, numberAsDouble(value));
      return;
    // Reached by null and by the library's kinds that have no JSON text form, such as binary.
    default:
      out += "null";
  }
}

std::optional<nlohmann::json> ParseWholeJSON(const std::string& text) {
  // Too deep is known from the brackets outside strings, before anything is built: parsed, a
  // text of nothing but brackets would take some forty times its size.
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (inString) {
      if (c == '\\') {
        i++;
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxDepth) return std::nullopt;
    } else if (c == ']' || c == '}') {
      depth--;
    }
  }
  bool acceptable = true;
  auto check = [&acceptable](int, nlohmann::json::parse_event_t, nlohmann::json& parsed) {
    if (parsed.is_number_float() && !std::isfinite(parsed.get<double>())) acceptable = false;
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text, check, /*allow_exceptions=*/false);
  if (value.is_discarded() || !acceptable) return std::nullopt;
  return value;
}

}  // namespace showcase
