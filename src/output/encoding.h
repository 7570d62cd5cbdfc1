// Text-level helpers shared by the printed forms: UTF-8 decoding, JSON string escaping and the
// two number layouts (the JSON one and the shorter one of YAML and table cells).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::output::encoding {

// Decodes one UTF-8 sequence at s[i]. Returns its length and sets `cp`; an invalid or truncated
// sequence (overlong form, surrogate, beyond U+10FFFF) yields length 1 and cp = -1.
size_t DecodeUTF8(std::string_view s, size_t i, int32_t& cp);

// Number of code points, counting each invalid byte as one.
size_t CodePointCount(std::string_view s);

bool IsValidUTF8(std::string_view s);
// The text with every invalid byte replaced by U+FFFD.
std::string ToValidUTF8(std::string_view s);

// Appends a quoted JSON string: control characters, quote and backslash escaped as JSON requires;
// <, >, & and U+2028, U+2029 as \u escapes; each invalid byte as \ufffd; other text unchanged.
void AppendJSONString(std::string& out, std::string_view s);

// Appends the bytes of a string's inside (between the quotes) of an embedded JSON text, whose
// escapes are kept as written: only <, >, &, U+2028, U+2029 and invalid bytes are rewritten.
// `s` starts right after the opening quote; returns the number of bytes consumed including the
// closing quote (or all of `s` when unterminated).
size_t AppendRawJSONStringBody(std::string& out, std::string_view s);

// Shortest text that reads back as `d`, in JSON layout: plain digits for 1e-6 <= |d| < 1e21 (and
// zero), exponent form such as 1e+21 or 1e-7 otherwise. `d` must be finite.
void AppendJSONNumber(std::string& out, double d);

// Shortest text that reads back as `d`, with an exponent when the decimal exponent is below -4 or
// 6 and more (1.234567e+06, 1e-05, 123456). Non-finite values give "NaN", "+Inf", "-Inf".
void AppendShortNumber(std::string& out, double d);

// True for an optional '-' followed by digits only (the text of a JSON integer).
bool IsIntegerText(std::string_view s);

// True when an integer text lies beyond +-2^53, where a double no longer holds every integer.
bool IntegerTextExceedsDouble(std::string_view s);

}  // namespace qv::output::encoding
