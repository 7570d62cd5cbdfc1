// Reading JSON texts into the value model through the SAX interface of nlohmann-json: no
// intermediate document, an explicit stack of open containers instead of recursion, and a
// nesting limit. Strings read the way a lenient decoder reads them: invalid UTF-8 and unpaired
// surrogate escapes become U+FFFD; integers keep their digits however long. The lexer rejects
// invalid UTF-8, unpaired surrogates and numbers beyond the double range, so texts with those
// are read a second time rewritten.
#include "output/json_reader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "output/encoding.h"
#include "output/json_mend.h"
#include "output/value.h"
#include "text/text.h"

namespace qv::output {

namespace {

using Json = nlohmann::json;
constexpr uint64_t kExactLimit = uint64_t{1} << 53;

std::string DepthError() {
  return "nesting deeper than " + std::to_string(kMaxJSONDepth) + " levels";
}

// The lexer's description of a fault, without the exception's prefix and without the text read
// (which may be long or hold anything), and where it happened.
std::string DescribeFault(size_t position, const nlohmann::detail::exception& ex) {
  std::string_view what = ex.what();
  if (ex.id == 406) return "number out of range at byte " + std::to_string(position);
  if (size_t colon = what.find(": "); colon != std::string_view::npos) {
    what.remove_prefix(colon + 2);
  } else if (size_t bracket = what.find("] "); bracket != std::string_view::npos) {
    what.remove_prefix(bracket + 2);
  }
  if (size_t last = what.find("; last read:"); last != std::string_view::npos) {
    what = what.substr(0, last);
  }
  if (what.size() > 120) what = what.substr(0, 120);
  return std::string(what) + " at byte " + std::to_string(position);
}

// Builds values from the parser's events. In ordered mode objects become records, so that the
// key order of the text is kept (used to turn an embedded JSON text into YAML); a repeated key
// then replaces the earlier value in its place, as it would in a generic object.
//
// Open containers collect their children in per-depth scratch arrays that keep their capacity
// from one container to the next; a finished container gets an array of exactly its size.
class Builder {
 public:
  explicit Builder(bool ordered) : ordered_(ordered) {}

  bool null() { return Add(Value::Null()); }
  bool boolean(bool b) { return Add(Value::Bool(b)); }
  // Integer texts are canonical (no sign but '-', no leading zeros), so the decimal form of the
  // value holds the digits of the text.
  bool number_integer(Json::number_integer_t i) {
    if (const std::string* digits = NextHuge()) return Add(Value::BigInteger(*digits));
    // Texts without '-' come as unsigned, so a signed zero is "-0".
    if (i == 0) return Add(Value::Number(-0.0));
    uint64_t magnitude = i < 0 ? static_cast<uint64_t>(-(i + 1)) + 1 : static_cast<uint64_t>(i);
    if (magnitude > kExactLimit) {
      return Add(Value::BigInteger(std::to_string(i)));
    }
    return Add(Value::Number(static_cast<double>(i)));
  }
  bool number_unsigned(Json::number_unsigned_t u) {
    if (const std::string* digits = NextHuge()) return Add(Value::BigInteger(*digits));
    if (u > kExactLimit) return Add(Value::BigInteger(std::to_string(u)));
    return Add(Value::Number(static_cast<double>(u)));
  }
  bool number_float(Json::number_float_t d, const Json::string_t& text) {
    if (const std::string* digits = NextHuge()) return Add(Value::BigInteger(*digits));
    // An integer text that comes here did not fit 64 bits: keep its digits as written.
    if (encoding::IsIntegerText(text)) return Add(Value::BigInteger(text));
    return Add(Value::Number(d));  // the parser refuses values beyond the double range
  }
  bool string(Json::string_t& s) { return Add(Value::String(s)); }
  bool binary(Json::binary_t&) { return false; }  // not produced by the JSON lexer
  bool start_object(std::size_t) {
    return Open(ordered_ ? Value::Kind::Record : Value::Kind::Object);
  }
  bool key(Json::string_t& k) {
    frames_[depth_ - 1].key = k;
    return true;
  }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(Value::Kind::List); }
  bool end_array() { return Close(); }
  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& ex) {
    if (error_.empty()) error_ = DescribeFault(position, ex);
    return false;
  }

  // The same events from the reader of clean texts (FastReader).
  static constexpr bool kBuilds = true;
  bool AddValue(Value v) { return Add(std::move(v)); }
  bool Key(std::string_view k) {
    frames_[depth_ - 1].key.assign(k.data(), k.size());
    return true;
  }
  bool OpenObject() { return Open(ordered_ ? Value::Kind::Record : Value::Kind::Object); }
  bool OpenList() { return Open(Value::Kind::List); }
  bool CloseContainer() { return Close(); }

  Value TakeRoot() { return std::move(root_); }
  const std::string& error() const { return error_; }
  bool too_deep() const { return too_deep_; }

  // Integers beyond the double range, which the lexer cannot read, rewritten as 0 in the text
  // (jsonmend::NeutralizeHugeNumbers): the numbers at these places take the kept digits.
  void TakeHugeIntegers(std::vector<jsonmend::HugeNumber> huge) { huge_ = std::move(huge); }

 private:
  const std::string* NextHuge() {
    if (huge_.empty()) return nullptr;
    size_t ordinal = numbers_++;
    if (next_huge_ < huge_.size() && huge_[next_huge_].ordinal == ordinal) {
      return &huge_[next_huge_++].text;
    }
    return nullptr;
  }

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
      error_ = DepthError();
      too_deep_ = true;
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

  bool Close() {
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
    return Add(std::move(done));
  }

  bool Add(Value v) {
    if (depth_ == 0) {
      root_ = std::move(v);
      return true;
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
    return true;
  }

  // Fills f.order with the member indexes in key order (stable); returns true when a key repeats.
  static bool SortedOrder(Frame& f) {
    const auto& m = f.members;
    bool same = f.order_keys.size() == m.size();
    for (size_t i = 0; same && i < m.size(); ++i) same = f.order_keys[i] == m[i].first;
    if (same) return f.order_repeats;
    f.order_keys.clear();
    for (const auto& e : m) f.order_keys.emplace_back(e.first.view());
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
  bool too_deep_ = false;
  std::vector<jsonmend::HugeNumber> huge_;
  size_t next_huge_ = 0;
  size_t numbers_ = 0;  // numbers read so far, while huge_ is in use
};

// Checks syntax and nesting only.
class Validator {
 public:
  bool null() { return true; }
  bool boolean(bool) { return true; }
  bool number_integer(Json::number_integer_t) { return true; }
  bool number_unsigned(Json::number_unsigned_t) { return true; }
  bool number_float(Json::number_float_t, const Json::string_t&) { return true; }
  bool string(Json::string_t&) { return true; }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return Open(); }
  bool key(Json::string_t&) { return true; }
  bool end_object() { return --depth_, true; }
  bool start_array(std::size_t) { return Open(); }
  bool end_array() { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }
  bool too_deep() const { return too_deep_; }

 private:
  bool Open() {
    if (depth_ >= kMaxJSONDepth) {
      too_deep_ = true;
      return false;
    }
    ++depth_;
    return true;
  }
  int depth_ = 0;
  bool too_deep_ = false;
};

// ---- Clean texts ----
//
// Most texts need no mending: valid UTF-8, no unpaired surrogate escape, every number within
// the double range. FastReader reads those in one pass over their bytes, with the same grammar
// and the same values as the lexer above (strict JSON; integers beyond +-2^53 keep their
// digits; the nesting limit), and gives up on anything else, which the lexer then reads (with
// its mending) or describes. It reads a text held in pieces, and can release each piece once it
// has been read.

class PieceInput {
 public:
  explicit PieceInput(std::string_view text) : views_{text} { Start(); }
  // Releases each of `pieces` once read when `release` is set.
  PieceInput(std::vector<std::string>& pieces, bool release) : owned_(release ? &pieces : nullptr) {
    views_.reserve(pieces.size());
    for (const std::string& piece : pieces) views_.emplace_back(piece);
    Start();
  }

  const char* p = nullptr;
  const char* end = nullptr;

  // Moves to the next piece that holds bytes; false at the end of the text.
  bool Next() {
    while (true) {
      if (owned_ && next_ > 0) std::string().swap((*owned_)[next_ - 1]);
      if (next_ == views_.size()) {
        p = end = nullptr;
        return false;
      }
      std::string_view v = views_[next_++];
      p = v.data();
      end = v.data() + v.size();
      if (p != end) return true;
    }
  }
  bool AtEnd() { return p == end && !Next(); }
  // The next byte, or -1 at the end.
  int Peek() { return AtEnd() ? -1 : static_cast<unsigned char>(*p); }
  int Get() { return AtEnd() ? -1 : static_cast<unsigned char>(*p++); }
  bool MorePieces() const { return next_ < views_.size(); }

 private:
  void Start() {
    if (!Next()) p = end = nullptr;
  }
  std::vector<std::string_view> views_;
  std::vector<std::string>* owned_ = nullptr;
  size_t next_ = 0;
};

// Checks a clean text without building anything.
struct CheckOnly {
  static constexpr bool kBuilds = false;
  bool AddValue(const Value&) { return true; }
  bool Key(std::string_view) { return true; }
  bool OpenObject() { return true; }
  bool OpenList() { return true; }
  bool CloseContainer() { return true; }
};

// Bytes that stand for themselves inside a string: printable ASCII but the quote and the
// backslash.
constexpr bool IsPlainStringByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

template <typename Sink>
class FastReader {
 public:
  FastReader(PieceInput& in, Sink& sink) : in_(in), sink_(sink) {}

  // True when the input is one clean JSON text, whose events went to the sink.
  bool Run() {
    if (!Value_()) return false;
    SkipSpace();
    return in_.AtEnd();
  }

 private:
  void SkipSpace() {
    for (;;) {
      while (in_.p < in_.end &&
             (*in_.p == ' ' || *in_.p == '\n' || *in_.p == '\r' || *in_.p == '\t')) {
        ++in_.p;
      }
      if (in_.p < in_.end || !in_.Next()) return;
    }
  }

  // One value, with an explicit stack of the containers open in it.
  bool Value_() {
    std::vector<bool> objects;  // per open container: an object (else a list)
    for (;;) {
      SkipSpace();
      bool done = false;  // a whole value was read
      switch (in_.Peek()) {
        case '{':
          ++in_.p;
          if (objects.size() >= static_cast<size_t>(kMaxJSONDepth) || !sink_.OpenObject())
            return false;
          objects.push_back(true);
          SkipSpace();
          if (in_.Peek() == '}') {
            ++in_.p;
            objects.pop_back();
            if (!sink_.CloseContainer()) return false;
            done = true;
          } else if (!Key()) {
            return false;
          }
          break;
        case '[':
          ++in_.p;
          if (objects.size() >= static_cast<size_t>(kMaxJSONDepth) || !sink_.OpenList())
            return false;
          objects.push_back(false);
          SkipSpace();
          if (in_.Peek() == ']') {
            ++in_.p;
            objects.pop_back();
            if (!sink_.CloseContainer()) return false;
            done = true;
          }
          break;
        case '"': {
          ++in_.p;
          std::string_view text;
          if (!String(text)) return false;
          if constexpr (Sink::kBuilds) {
            if (!sink_.AddValue(Value::String(text))) return false;
          }
          done = true;
          break;
        }
        case 't':
        case 'f':
        case 'n':
          if (!Literal()) return false;
          done = true;
          break;
        default:
          if (!Number()) return false;
          done = true;
          break;
      }
      // After a whole value: the next member or item of the container it is in, or the end of
      // that container (and perhaps of the ones around it).
      while (done) {
        if (objects.empty()) return true;
        SkipSpace();
        int c = in_.Get();
        if (c == ',') {
          if (objects.back()) {
            SkipSpace();
            if (!Key()) return false;
          }
          done = false;
        } else if (c == (objects.back() ? '}' : ']')) {
          objects.pop_back();
          if (!sink_.CloseContainer()) return false;
        } else {
          return false;
        }
      }
    }
  }

  // A member's key and its colon.
  bool Key() {
    if (in_.Get() != '"') return false;
    std::string_view key;
    if (!String(key) || !sink_.Key(key)) return false;
    SkipSpace();
    return in_.Get() == ':';
  }

  // true, false or null, as its first letter says.
  bool Literal() {
    int first = in_.Peek();
    std::string_view word = first == 't' ? "true" : first == 'f' ? "false" : "null";
    for (char c : word) {
      if (in_.Get() != static_cast<unsigned char>(c)) return false;
    }
    if constexpr (Sink::kBuilds) {
      return sink_.AddValue(first == 'n' ? Value::Null() : Value::Bool(first == 't'));
    }
    return true;
  }

  // The length of the valid UTF-8 sequence at `p` within the piece, or 0.
  static size_t SequenceAt(const char* p, const char* end) {
    int32_t cp;
    size_t n = encoding::DecodeUTF8(std::string_view(p, static_cast<size_t>(end - p)), 0, cp);
    return cp < 0 ? 0 : n;
  }

  // A string after its opening quote, decoded; `text` views the input or the scratch buffer
  // and stays valid until the next string.
  bool String(std::string_view& text) {
    bool copied = false;  // the text so far is in scratch_
    for (;;) {
      const char* start = in_.p;
      while (in_.p < in_.end) {
        auto c = static_cast<unsigned char>(*in_.p);
        if (IsPlainStringByte(c)) {
          ++in_.p;
        } else if (c >= 0x80) {
          size_t n = SequenceAt(in_.p, in_.end);
          if (n == 0) break;
          in_.p += n;
        } else {
          break;
        }
      }
      std::string_view run(start, static_cast<size_t>(in_.p - start));
      if (in_.p < in_.end && *in_.p == '"') {
        ++in_.p;
        if (!copied) {
          text = run;
          return true;
        }
        scratch_.append(run);
        text = scratch_;
        return true;
      }
      if (!copied) {
        scratch_.assign(run);
        copied = true;
      } else {
        scratch_.append(run);
      }
      if (in_.p == in_.end) {
        if (!in_.Next()) return false;  // not closed
        continue;
      }
      auto c = static_cast<unsigned char>(*in_.p);
      if (c == '\\') {
        ++in_.p;
        if (!Escape()) return false;
      } else if (c >= 0x80) {
        if (!SplitSequence()) return false;
      } else {
        return false;  // a control character
      }
    }
  }

  // A character whose bytes may go on in the next piece; invalid UTF-8 is left to the lexer.
  bool SplitSequence() {
    auto lead = static_cast<unsigned char>(*in_.p);
    if (in_.p + 4 <= in_.end || !in_.MorePieces()) return false;  // whole here, so invalid
    size_t want = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    char bytes[4];
    size_t n = 0;
    bytes[n++] = static_cast<char>(in_.Get());
    while (n < want) {
      int c = in_.Peek();
      if (c < 0 || (c & 0xC0) != 0x80) break;
      bytes[n++] = static_cast<char>(in_.Get());
    }
    int32_t cp;
    if (encoding::DecodeUTF8(std::string_view(bytes, n), 0, cp) != n || cp < 0) return false;
    scratch_.append(bytes, n);
    return true;
  }

  int Hex4() {
    int v = 0;
    for (int k = 0; k < 4; ++k) {
      int h = text::HexDigitValue(static_cast<char>(in_.Get()));
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    return v;
  }

  bool Escape() {
    switch (in_.Get()) {
      case '"':
        scratch_ += '"';
        return true;
      case '\\':
        scratch_ += '\\';
        return true;
      case '/':
        scratch_ += '/';
        return true;
      case 'b':
        scratch_ += '\b';
        return true;
      case 'f':
        scratch_ += '\f';
        return true;
      case 'n':
        scratch_ += '\n';
        return true;
      case 'r':
        scratch_ += '\r';
        return true;
      case 't':
        scratch_ += '\t';
        return true;
      case 'u':
        break;
      default:
        return false;
    }
    int cp = Hex4();
    if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;  // an unpaired low surrogate
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (in_.Get() != '\\' || in_.Get() != 'u') return false;
      int low = Hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    }
    AppendUTF8(scratch_, cp);
    return true;
  }

  static void AppendUTF8(std::string& out, int cp) {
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

  static bool IsDigit(int c) { return c >= '0' && c <= '9'; }

  // Appends the digits that follow; false when there is none.
  bool Digits() {
    if (!IsDigit(in_.Peek())) return false;
    while (IsDigit(in_.Peek())) number_ += static_cast<char>(in_.Get());
    return true;
  }

  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)? and its value, as the lexer reads it.
  bool Number() {
    number_.clear();
    bool negative = in_.Peek() == '-';
    if (negative) number_ += static_cast<char>(in_.Get());
    if (in_.Peek() == '0') {
      number_ += static_cast<char>(in_.Get());
    } else if (!Digits()) {
      return false;
    }
    bool integer = true;
    if (in_.Peek() == '.') {
      integer = false;
      number_ += static_cast<char>(in_.Get());
      if (!Digits()) return false;
    }
    if (in_.Peek() == 'e' || in_.Peek() == 'E') {
      integer = false;
      number_ += static_cast<char>(in_.Get());
      if (in_.Peek() == '+' || in_.Peek() == '-') number_ += static_cast<char>(in_.Get());
      if (!Digits()) return false;
    }
    if (!integer) {
      double d = std::strtod(number_.c_str(), nullptr);
      if (!std::isfinite(d)) return false;  // beyond the double range: the lexer's to refuse
      if constexpr (Sink::kBuilds) return sink_.AddValue(Value::Number(d));
      return true;
    }
    if constexpr (Sink::kBuilds) {
      // 2^53 has 16 digits: longer integers (no leading zeros) all lie beyond it.
      std::string_view digits = std::string_view(number_).substr(negative ? 1 : 0);
      if (digits.size() <= 16) {
        uint64_t magnitude = 0;
        for (char c : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
        if (magnitude <= kExactLimit) {
          double d = static_cast<double>(magnitude);
          return sink_.AddValue(Value::Number(negative ? -d : d));
        }
      }
      return sink_.AddValue(Value::BigInteger(number_));
    }
    return true;
  }

  PieceInput& in_;
  Sink& sink_;
  std::string scratch_;
  std::string number_;
};

template <typename Sink>
bool ReadClean(PieceInput& in, Sink& sink) {
  FastReader<Sink> reader(in, sink);
  return reader.Run();
}

// The lexer skips a byte-order mark, which is not part of a JSON text.
bool StartsWithBOM(std::string_view text) { return text.substr(0, 3) == "\xEF\xBB\xBF"; }

template <typename Sax>
bool RunSax(std::string_view text, Sax& sax) {
  return Json::sax_parse(text.data(), text.data() + text.size(), &sax,
                         nlohmann::detail::input_format_t::json, /*strict=*/true);
}

std::optional<Value> Parse(std::string_view text, bool ordered, std::string* error) {
  if (StartsWithBOM(text)) {
    if (error) *error = "byte-order mark at byte 0";
    return std::nullopt;
  }
  {
    Builder clean(ordered);
    PieceInput in(text);
    if (ReadClean(in, clean)) return clean.TakeRoot();
  }
  Builder builder(ordered);
  if (RunSax(text, builder)) return builder.TakeRoot();
  if (!builder.too_deep()) {
    // Once more with what the lexer rejects but the grammar allows rewritten: invalid UTF-8 in
    // strings, integers beyond the double range (which keep their digits). Other numbers beyond
    // that range have no value.
    std::string mended, neutral;
    std::vector<jsonmend::HugeNumber> huge;
    bool strings_mended = jsonmend::MendStrings(text, mended);
    std::string_view current = strings_mended ? std::string_view(mended) : text;
    bool numbers_neutral = jsonmend::NeutralizeHugeNumbers(current, neutral, &huge);
    bool all_integers = std::all_of(huge.begin(), huge.end(), [](const jsonmend::HugeNumber& n) {
      return encoding::IsIntegerText(n.text);
    });
    if ((strings_mended || numbers_neutral) && all_integers) {
      Builder retry(ordered);
      retry.TakeHugeIntegers(std::move(huge));
      if (RunSax(numbers_neutral ? std::string_view(neutral) : current, retry)) {
        return retry.TakeRoot();
      }
    }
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

std::optional<Value> TakeJSONObject(std::vector<std::string>& pieces) {
  // No object unless the first byte past white space opens one (a byte-order mark is none).
  {
    PieceInput in(pieces, /*release=*/false);
    while (in.Peek() == ' ' || in.Peek() == '\n' || in.Peek() == '\r' || in.Peek() == '\t') {
      ++in.p;
    }
    if (in.Peek() != '{') return std::nullopt;
  }
  {
    // A clean text is checked whole first, so that releasing it as it is read can lose
    // nothing: the reading that follows cannot fail.
    CheckOnly check;
    PieceInput in(pieces, /*release=*/false);
    if (ReadClean(in, check)) {
      Builder builder(/*ordered=*/false);
      PieceInput reading(pieces, /*release=*/true);
      bool read = ReadClean(reading, builder);
      pieces.clear();
      if (!read) return std::nullopt;
      return builder.TakeRoot();
    }
  }
  // A text to mend, or no JSON: read whole, as any other.
  std::string text;
  size_t size = 0;
  for (const std::string& piece : pieces) size += piece.size();
  text.reserve(size);
  for (std::string& piece : pieces) {
    text += piece;
    std::string().swap(piece);
  }
  pieces.clear();
  std::optional<Value> value = ParseJSON(text);
  if (value && value->IsObject()) return value;
  pieces.push_back(std::move(text));
  return std::nullopt;
}

bool IsValidJSON(std::string_view text) {
  if (StartsWithBOM(text)) return false;
  {
    CheckOnly check;
    PieceInput in(text);
    if (ReadClean(in, check)) return true;
  }
  Validator v;
  if (RunSax(text, v)) return true;
  if (v.too_deep()) return false;
  std::string mended, neutral;
  bool strings_mended = jsonmend::MendStrings(text, mended);
  std::string_view current = strings_mended ? std::string_view(mended) : text;
  bool numbers_neutral = jsonmend::NeutralizeHugeNumbers(current, neutral);
  if (!strings_mended && !numbers_neutral) return false;
  Validator retry;
  return RunSax(numbers_neutral ? std::string_view(neutral) : current, retry);
}

}  // namespace qv::output
