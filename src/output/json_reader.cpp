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
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>

#include "output/encoding.h"
#include "output/json_mend.h"
#include "output/value.h"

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

bool IsValidJSON(std::string_view text) {
  if (StartsWithBOM(text)) return false;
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
