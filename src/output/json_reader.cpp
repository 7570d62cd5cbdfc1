// Reading JSON texts into the value model through the SAX interface of nlohmann-json: no
// intermediate document, an explicit stack of open containers, and a nesting limit.
#include "output/json_reader.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "output/encoding.h"
#include "output/value.h"

namespace qv {

namespace {

using Json = nlohmann::json;
constexpr int64_t kExactLimit = int64_t{1} << 53;

// Builds values. In ordered mode objects become records, so that the key order of the text is
// kept (used to turn an embedded JSON text into YAML); a repeated key then replaces the earlier
// value in its place, as it would in a generic object.
class Builder {
 public:
  explicit Builder(bool ordered) : ordered_(ordered) {}

  bool null() { return Add(Value::Null()); }
  bool boolean(bool b) { return Add(Value::Bool(b)); }
  bool number_integer(Json::number_integer_t i) {
    if (i > kExactLimit || i < -kExactLimit) return Add(Value::BigInteger(std::to_string(i)));
    return Add(Value::Number(static_cast<double>(i)));
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    if (u > static_cast<uint64_t>(kExactLimit)) return Add(Value::BigInteger(std::to_string(u)));
    return Add(Value::Number(static_cast<double>(u)));
  }
  bool number_float(Json::number_float_t d, const Json::string_t& text) {
    // An integer text that reaches here did not fit 64 bits: keep its digits.
    if (encoding::IsIntegerText(text)) return Add(Value::BigInteger(text));
    if (!std::isfinite(d)) {
      error_ = "number out of range: " + text;
      return false;
    }
    return Add(Value::Number(d));
  }
  bool string(Json::string_t& s) { return Add(Value::String(std::move(s))); }
  bool binary(Json::binary_t&) { return false; }  // not produced by the JSON lexer
  bool start_object(std::size_t) {
    return Open(ordered_ ? Value::MakeRecord() : Value::MakeObject());
  }
  bool key(Json::string_t& k) {
    stack_.back().key = std::move(k);
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value::MakeList()); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    if (error_.empty()) error_ = "syntax error at byte " + std::to_string(position);
    return false;
  }

  Value TakeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  struct Frame {
    Value container;
    std::string key;
    std::unique_ptr<std::unordered_map<std::string, size_t>> field_index;  // ordered mode
  };

  bool Open(Value container) {
    if (stack_.size() >= static_cast<size_t>(kMaxJSONDepth)) {
      error_ = "nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels";
      return false;
    }
    stack_.push_back(Frame{std::move(container), {}, nullptr});
    return true;
  }

  bool Close() {
    Value done = std::move(stack_.back().container);
    stack_.pop_back();
    return Add(std::move(done));
  }

  bool Add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return true;
    }
    Frame& top = stack_.back();
    switch (top.container.kind()) {
      case Value::Kind::Object:
        top.container.Set(std::move(top.key), std::move(v));
        break;
      case Value::Kind::Record:
        AddOrderedField(top, std::move(v));
        break;
      default:
        top.container.Push(std::move(v));
        break;
    }
    return true;
  }

  void AddOrderedField(Frame& top, Value v) {
    if (!top.field_index) {
      top.field_index = std::make_unique<std::unordered_map<std::string, size_t>>();
    }
    auto [it, fresh] = top.field_index->try_emplace(top.key, top.container.Fields().size());
    if (fresh) {
      top.container.AddField(std::move(top.key), std::move(v));
    } else {
      top.container.MutableFields()[it->second].value = std::move(v);
    }
  }

  bool ordered_;
  std::vector<Frame> stack_;
  Value root_;
  std::string error_;
};

// Checks syntax and nesting only; every well-formed number is accepted.
class Validator {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return ++depth_ <= kMaxJSONDepth; }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) { return ++depth_ <= kMaxJSONDepth; }
  bool end_array() { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  int depth_ = 0;
};

bool StartsWithBOM(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a \uXXXX escape at s[i]; -1 when there is none.
int ReadUnicodeEscape(std::string_view s, size_t i) {
  if (i + 6 > s.size() || s[i] != '\\' || s[i + 1] != 'u') return -1;
  int v = 0;
  for (size_t k = i + 2; k < i + 6; ++k) {
    int h = HexValue(s[k]);
    if (h < 0) return -1;
    v = v * 16 + h;
  }
  return v;
}

// The JSON grammar allows invalid UTF-8 and unpaired surrogate escapes inside strings, and a
// decoder reads each as U+FFFD; the lexer underneath rejects both. This rewrites them inside
// strings to that reading. Returns false when nothing needed rewriting.
bool MendStrings(std::string_view text, std::string& out) {
  bool changed = false;
  bool in_string = false;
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

// The lexer underneath also rejects numbers beyond the double range, which the grammar allows.
// For validation only, each such number outside strings is rewritten as 0. Returns false when
// nothing needed rewriting.
bool NeutralizeHugeNumbers(std::string_view text, std::string& out) {
  bool changed = false;
  bool in_string = false;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char c = text[i];
    if (in_string) {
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
    if (c == '-' || (c >= '0' && c <= '9')) {
      size_t end = i + 1;
      while (end < text.size() && std::strchr("0123456789+-.eE", text[end]) != nullptr) ++end;
      std::string token(text.substr(i, end - i));
      if (!std::isfinite(std::strtod(token.c_str(), nullptr))) {
        out += '0';
        changed = true;
      } else {
        out += token;
      }
      i = end;
      continue;
    }
    out += c;
    ++i;
  }
  return changed;
}

template <typename Sax>
bool RunSax(std::string_view text, Sax& sax) {
  return Json::sax_parse(text.data(), text.data() + text.size(), &sax,
                         nlohmann::detail::input_format_t::json, /*strict=*/true);
}

std::optional<Value> Parse(std::string_view text, bool ordered, std::string* error) {
  if (StartsWithBOM(text)) {
    if (error) *error = "syntax error at byte 0";
    return std::nullopt;
  }
  Builder builder(ordered);
  if (RunSax(text, builder)) return builder.TakeRoot();
  std::string mended;
  if (MendStrings(text, mended)) {
    Builder retry(ordered);
    if (RunSax(mended, retry)) return retry.TakeRoot();
  }
  if (error) *error = builder.error();
  return std::nullopt;
}

}  // namespace

std::optional<Value> ParseJSON(std::string_view text, std::string* error) {
  return Parse(text, /*ordered=*/false, error);
}

std::optional<Value> ParseJSONOrdered(std::string_view text) {
  return Parse(text, /*ordered=*/true, nullptr);
}

bool IsValidJSON(std::string_view text) {
  if (StartsWithBOM(text)) return false;
  Validator v;
  if (RunSax(text, v)) return true;
  std::string mended, neutral;
  bool strings_mended = MendStrings(text, mended);
  std::string_view current = strings_mended ? std::string_view(mended) : text;
  bool numbers_neutral = NeutralizeHugeNumbers(current, neutral);
  if (!strings_mended && !numbers_neutral) return false;
  Validator retry;
  return RunSax(numbers_neutral ? std::string_view(neutral) : current, retry);
}

}  // namespace qv
