// Reading JSON texts (RFC 8259) straight into the value model: one pass over the bytes, an
// explicit stack of open containers instead of recursion, and a nesting limit. Strings read the
// way a lenient decoder reads them: invalid UTF-8 and unpaired surrogate escapes become U+FFFD.
#include "output/json_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <unordered_map>

#include "output/encoding.h"
#include "output/value.h"

namespace qv {

namespace {

// Builds values from the reader's events. In ordered mode objects become records, so that the
// key order of the text is kept (used to turn an embedded JSON text into YAML); a repeated key
// then replaces the earlier value in its place, as it would in a generic object.
//
// Open containers collect their children in per-depth scratch arrays that keep their capacity
// from one container to the next; a finished container gets an array of exactly its size.
class Builder {
 public:
  explicit Builder(bool ordered) : ordered_(ordered) {}

  void Null() { Add(Value::Null()); }
  void Bool(bool b) { Add(Value::Bool(b)); }
  bool Number(std::string_view text, bool integer) {
    if (integer && encoding::IntegerTextExceedsDouble(text)) {
      Add(Value::BigInteger(std::string(text)));
      return true;
    }
    double d = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    if (ec != std::errc() || ptr != text.data() + text.size()) {
      // Out of range: underflow reads as zero, overflow has no value.
      d = std::strtod(std::string(text).c_str(), nullptr);
      if (!std::isfinite(d)) {
        error_ = "number out of range: " + std::string(text);
        return false;
      }
    }
    Add(Value::Number(d));
    return true;
  }
  void String(std::string s) { Add(Value::String(std::move(s))); }
  bool StartObject() { return Open(ordered_ ? Value::Kind::Record : Value::Kind::Object); }
  void Key(std::string k) { frames_[depth_ - 1].key = std::move(k); }
  void EndObject() { Close(); }
  bool StartArray() { return Open(Value::Kind::List); }
  void EndArray() { Close(); }

  Value TakeRoot() { return std::move(root_); }
  std::string& error() { return error_; }

 private:
  struct Frame {
    Value::Kind kind = Value::Kind::List;
    std::vector<Object::Entry> members;
    // The sorted order of the last object's keys at this depth. Objects of one list usually
    // share their keys and key order, so the order is worked out once per shape.
    std::vector<std::string> order_keys;
    std::vector<uint32_t> order;
    bool order_repeats = false;
    List items;
    Value record;  // ordered mode
    std::string key;
    std::unordered_map<std::string, size_t> field_index;  // ordered mode
  };

  bool Open(Value::Kind kind) {
    if (depth_ >= static_cast<size_t>(kMaxJSONDepth)) {
      error_ = "nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels";
      return false;
    }
    if (depth_ == frames_.size()) frames_.emplace_back();
    Frame& f = frames_[depth_++];
    f.kind = kind;
    if (kind == Value::Kind::Record) {
      f.record = Value::MakeRecord();
      f.field_index.clear();
    }
    return true;
  }

  void Close() {
    Frame& f = frames_[--depth_];
    Value done;
    switch (f.kind) {
      case Value::Kind::Object: {
        done = Value::MakeObject();
        Object& members = done.MutableMembers();
        members.Reserve(f.members.size());
        bool repeated = SortedOrder(f);
        for (uint32_t i : f.order) {
          members.AppendUnsorted(std::move(f.members[i].first), std::move(f.members[i].second));
        }
        if (repeated) members.Seal();  // keeps the last of each repeated key
        f.members.clear();
        break;
      }
      case Value::Kind::Record:
        done = std::move(f.record);
        break;
      default: {
        done = Value::MakeList();
        List& items = done.MutableItems();
        items.reserve(f.items.size());
        for (auto& v : f.items) items.push_back(std::move(v));
        f.items.clear();
        break;
      }
    }
    Add(std::move(done));
  }

  void Add(Value v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return;
    }
    Frame& top = frames_[depth_ - 1];
    switch (top.kind) {
      case Value::Kind::Object:
        top.members.emplace_back(std::move(top.key), std::move(v));
        break;
      case Value::Kind::Record:
        AddOrderedField(top, std::move(v));
        break;
      default:
        top.items.push_back(std::move(v));
        break;
    }
  }

  // Fills f.order with the member indexes in key order (stable); returns true when a key repeats.
  static bool SortedOrder(Frame& f) {
    const auto& m = f.members;
    bool same = f.order_keys.size() == m.size();
    for (size_t i = 0; same && i < m.size(); ++i) same = f.order_keys[i] == m[i].first;
    if (same) return f.order_repeats;
    f.order_keys.clear();
    for (const auto& e : m) f.order_keys.push_back(e.first);
    f.order.resize(m.size());
    for (uint32_t i = 0; i < f.order.size(); ++i) f.order[i] = i;
    std::stable_sort(f.order.begin(), f.order.end(),
                     [&m](uint32_t a, uint32_t b) { return m[a].first < m[b].first; });
    f.order_repeats = false;
    for (size_t i = 1; i < f.order.size(); ++i) {
      if (m[f.order[i]].first == m[f.order[i - 1]].first) f.order_repeats = true;
    }
    return f.order_repeats;
  }

  void AddOrderedField(Frame& top, Value v) {
    auto [it, fresh] = top.field_index.try_emplace(top.key, top.record.Fields().size());
    if (fresh) {
      top.record.AddField(std::move(top.key), std::move(v));
    } else {
      top.record.MutableFields()[it->second].value = std::move(v);
    }
  }

  bool ordered_;
  std::vector<Frame> frames_;  // frames_[0, depth_) are open
  size_t depth_ = 0;
  Value root_;
  std::string error_;
};

// Checks syntax and nesting only; every well-formed number is accepted.
class Validator {
 public:
  void Null() {}
  void Bool(bool) {}
  bool Number(std::string_view, bool) { return true; }
  void String(std::string) {}
  bool StartObject() { return Open(); }
  void Key(std::string) {}
  void EndObject() { --depth_; }
  bool StartArray() { return Open(); }
  void EndArray() { --depth_; }
  std::string& error() { return error_; }

 private:
  bool Open() {
    if (depth_ >= kMaxJSONDepth) {
      error_ = "nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels";
      return false;
    }
    ++depth_;
    return true;
  }
  int depth_ = 0;
  std::string error_;
};

// Bytes a string can hold that need no further look: printable ASCII but the quote and the
// backslash.
constexpr std::array<bool, 256> MakePlainTable() {
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x80; ++c) t[c] = true;
  t['"'] = t['\\'] = false;
  return t;
}
constexpr std::array<bool, 256> kPlain = MakePlainTable();

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUTF8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

template <typename Sink>
class Reader {
 public:
  Reader(std::string_view text, Sink& sink)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()), sink_(sink) {}

  bool Run() {
    std::vector<char> open;  // '{' or '[' per open container
    for (;;) {
      // A value.
      SkipBlanks();
      if (p_ == end_) return Fail("unexpected end of input");
      char c = *p_;
      if (c == '{' || c == '[') {
        ++p_;
        if (!(c == '{' ? sink_.StartObject() : sink_.StartArray())) return Fail("");
        open.push_back(c);
        SkipBlanks();
        char close = c == '{' ? '}' : ']';
        if (p_ < end_ && *p_ == close) {
          ++p_;
          open.pop_back();
          c == '{' ? sink_.EndObject() : sink_.EndArray();
        } else if (c == '[') {
          continue;
        } else if (!ReadKey()) {
          return false;
        } else {
          continue;
        }
      } else if (!ReadScalar()) {
        return false;
      }
      // After a complete value: close containers until a separator asks for the next value.
      for (;;) {
        SkipBlanks();
        if (open.empty()) return p_ == end_ || Fail("data after the value");
        if (p_ == end_) return Fail("unexpected end of input");
        char d = *p_++;
        if (d == ',') {
          if (open.back() == '{' && !ReadKey()) return false;
          break;
        }
        if (d == (open.back() == '{' ? '}' : ']')) {
          open.back() == '{' ? sink_.EndObject() : sink_.EndArray();
          open.pop_back();
          continue;
        }
        --p_;
        return Fail("expected ',' or the end of the container");
      }
    }
  }

 private:
  bool Fail(const char* what) {
    if (sink_.error().empty()) {
      sink_.error() = std::string(what) + " at byte " + std::to_string(p_ - begin_);
    }
    return false;
  }

  void SkipBlanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member name and its colon.
  bool ReadKey() {
    SkipBlanks();
    if (p_ == end_ || *p_ != '"') return Fail("expected a member name");
    std::string key;
    if (!ReadString(key)) return false;
    SkipBlanks();
    if (p_ == end_ || *p_ != ':') return Fail("expected ':'");
    ++p_;
    sink_.Key(std::move(key));
    return true;
  }

  bool ReadScalar() {
    char c = *p_;
    if (c == '"') {
      std::string s;
      if (!ReadString(s)) return false;
      sink_.String(std::move(s));
      return true;
    }
    if (c == '-' || IsDigit(c)) return ReadNumber();
    if (Literal("true")) {
      sink_.Bool(true);
    } else if (Literal("false")) {
      sink_.Bool(false);
    } else if (Literal("null")) {
      sink_.Null();
    } else {
      return Fail("unexpected character");
    }
    return true;
  }

  bool Literal(std::string_view word) {
    if (static_cast<size_t>(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  bool ReadNumber() {
    const char* start = p_;
    if (*p_ == '-') ++p_;
    if (p_ == end_ || !IsDigit(*p_)) return Fail("invalid number");
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    bool integer = true;
    if (p_ < end_ && *p_ == '.') {
      integer = false;
      ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return Fail("invalid number");
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      integer = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !IsDigit(*p_)) return Fail("invalid number");
      while (p_ < end_ && IsDigit(*p_)) ++p_;
    }
    return sink_.Number(std::string_view(start, static_cast<size_t>(p_ - start)), integer);
  }

  // Reads a string starting at its opening quote into `out`.
  bool ReadString(std::string& out) {
    ++p_;
    const char* run = p_;
    // The common case: no escapes, nothing to mend; one copy.
    while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
    if (p_ < end_ && *p_ == '"') {
      out.assign(run, static_cast<size_t>(p_ - run));
      ++p_;
      return true;
    }
    out.assign(run, static_cast<size_t>(p_ - run));
    while (p_ < end_) {
      unsigned char c = static_cast<unsigned char>(*p_);
      if (kPlain[c]) {
        run = p_;
        while (p_ < end_ && kPlain[static_cast<unsigned char>(*p_)]) ++p_;
        out.append(run, static_cast<size_t>(p_ - run));
      } else if (c == '"') {
        ++p_;
        return true;
      } else if (c == '\\') {
        if (!ReadEscape(out)) return false;
      } else if (c < 0x20) {
        return Fail("control character in string");
      } else {
        int32_t cp;
        size_t n =
            encoding::DecodeUTF8(std::string_view(p_, static_cast<size_t>(end_ - p_)), 0, cp);
        if (cp < 0) {
          out += "\xEF\xBF\xBD";
        } else {
          out.append(p_, n);
        }
        p_ += n;
      }
    }
    return Fail("unterminated string");
  }

  // Reads \uXXXX at p_; -1 when it is not one.
  int UnicodeEscape(const char* at) const {
    if (end_ - at < 6 || at[0] != '\\' || at[1] != 'u') return -1;
    int v = 0;
    for (int k = 2; k < 6; ++k) {
      int h = HexDigit(at[k]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  bool ReadEscape(std::string& out) {
    if (end_ - p_ < 2) return Fail("unterminated string");
    char e = p_[1];
    switch (e) {
      case '"':
        out += '"';
        break;
      case '\\':
        out += '\\';
        break;
      case '/':
        out += '/';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'u': {
        int cp = UnicodeEscape(p_);
        if (cp < 0) return Fail("invalid \\u escape");
        p_ += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          int low = UnicodeEscape(p_);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            p_ += 6;
            AppendUTF8(out, 0x10000 + ((static_cast<uint32_t>(cp) - 0xD800) << 10) +
                                (static_cast<uint32_t>(low) - 0xDC00));
            return true;
          }
          cp = 0xFFFD;  // a high surrogate without its low half
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          cp = 0xFFFD;  // a low surrogate alone
        }
        AppendUTF8(out, static_cast<uint32_t>(cp));
        return true;
      }
      default:
        return Fail("invalid escape");
    }
    p_ += 2;
    return true;
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  Sink& sink_;
};

std::optional<Value> Parse(std::string_view text, bool ordered, std::string* error) {
  Builder builder(ordered);
  Reader<Builder> reader(text, builder);
  if (reader.Run()) return builder.TakeRoot();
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
  Validator v;
  Reader<Validator> reader(text, v);
  return reader.Run();
}

}  // namespace qv
