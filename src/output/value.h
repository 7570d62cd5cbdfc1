// The one value model for everything a command can print: decoded forge answers (generic objects,
// lists, strings, numbers, booleans, null), embedded JSON texts, and records and lists that a
// command builds itself. Generic objects keep their keys sorted by byte value; records keep the
// order in which their fields were added.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "status/status.h"

namespace qv::output {

class Value;
class Object;
using List = std::vector<Value>;
struct Field;

class Value {
 public:
  // The kinds Object and List are named after the types that hold them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind { Null, Bool, Number, String, Object, List, RawJson, Record, TypedList };
#pragma GCC diagnostic pop

  Value();  // null
  Value(const Value&);
  Value(Value&&) noexcept;
  Value& operator=(const Value&);
  Value& operator=(Value&&) noexcept;
  ~Value();

  static Value Null();
  static Value Bool(bool b);
  static Value Number(double d);
  // An integer whose digits a double cannot hold exactly (beyond +-2^53): the digits are kept
  // as written and printed unchanged in every form. AsNumber() gives the nearest double.
  static Value BigInteger(std::string digits);
  // A number built from a signed integer; like a big integer it keeps its digits, so YAML and
  // table cells show 1234567 rather than the double form 1.234567e+06.
  static Value Integer(int64_t i);
  static Value String(std::string s);
  static Value MakeObject();  // empty generic object
  static Value MakeList();    // empty generic list
  // An embedded JSON text, written as the value it holds with its own tokens and key order.
  // A text that is not valid JSON becomes a plain string instead. Invalid UTF-8 and unpaired
  // surrogate escapes in its strings are kept as U+FFFD, the way the reader reads them.
  static Value RawJson(std::string text);
  static Value MakeRecord();     // empty record; fields are added with AddField
  static Value MakeTypedList();  // empty list built by a command; items are added with Push

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsBool() const { return kind_ == Kind::Bool; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsString() const { return kind_ == Kind::String; }
  bool IsObject() const { return kind_ == Kind::Object; }  // generic object only
  bool IsList() const { return kind_ == Kind::List; }      // generic list only
  bool IsRawJson() const { return kind_ == Kind::RawJson; }
  bool IsRecord() const { return kind_ == Kind::Record; }
  bool IsTypedList() const { return kind_ == Kind::TypedList; }

  bool AsBool() const;                   // false unless a true boolean
  double AsNumber() const;               // 0 unless a number
  bool IsBigInteger() const;             // a number that keeps its own digits (BigInteger, Integer)
  const std::string& BigDigits() const;  // the kept digits (empty for ordinary numbers)
  const std::string& AsString() const;   // the text of a string or embedded JSON text, else empty

  // Generic objects.
  const Value* Find(std::string_view key) const;  // nullptr when absent or not an object
  Value* Find(std::string_view key);
  void Set(std::string key, Value v);  // turns a null into an object first
  const Object& Members() const;       // empty for non-objects
  Object& MutableMembers();            // turns a null into an object first

  // Generic lists and typed lists.
  void Push(Value v);         // turns a null into a generic list first
  const List& Items() const;  // empty for non-lists
  List& MutableItems();

  // Records: fields in the order added. `yaml_key` defaults to the JSON key; a field marked
  // `omit_empty` is left out of the JSON form when its value is null, false, 0, "" or an empty
  // list or object. Adding a field turns a null into a record first.
  void AddField(std::string json_key, Value v, bool omit_empty = false, std::string yaml_key = "");
  const std::vector<Field>& Fields() const;
  std::vector<Field>& MutableFields();  // empty for non-records

 private:
  struct Composite;
  // Copying and destruction walk the tree with an explicit stack, so values nested thousands of
  // levels deep never exhaust the call stack.
  static void DeepCopy(Value& dst, const Value& src);
  static void Release(std::unique_ptr<Composite> c);
  Composite& EnsureComposite();

  Kind kind_ = Kind::Null;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;                      // string, embedded JSON, big integer digits
  std::unique_ptr<Composite> composite_;  // object, list, record members
};

struct Field {
  std::string json_key;
  std::string yaml_key;
  Value value;
  bool omit_empty = false;
};

// The members of a generic object, kept sorted by key (byte order) in one flat array: compact,
// quick to walk and to release. Iteration yields pairs of key and value.
class Object {
 public:
  using Entry = std::pair<std::string, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  void insert_or_assign(std::string key, Value v);
  bool erase(std::string_view key);
  // Bulk building: append in any order, then Seal() sorts and keeps the last of repeated keys.
  void AppendUnsorted(std::string key, Value v) {
    entries_.emplace_back(std::move(key), std::move(v));
  }
  void Seal();
  void Reserve(size_t n) { entries_.reserve(n); }

 private:
  friend class Value;
  std::vector<Entry> entries_;
};

// Parses one JSON text into generic values. Nesting deeper than kMaxJSONDepth counts as not
// JSON. Integers beyond +-2^53 keep their digits (Value::BigInteger). On failure returns nullopt
// and, when `error` is given, a short description of the fault.
inline constexpr int kMaxJSONDepth = 10000;
std::optional<Value> ParseJSON(std::string_view text, std::string* error = nullptr);

// True when `text` is one complete valid JSON text.
bool IsValidJSON(std::string_view text);

// Compact JSON as sent in request bodies: no blanks, generic object keys sorted, the same
// escaping as the printed form. A number JSON cannot hold (NaN, infinity) is an error.
Result<std::string> EncodeCompactJSON(const Value& v);
// The same text; a number JSON cannot hold is written as null.
std::string ToCompactJSON(const Value& v);

}  // namespace qv::output

// Also named from the project namespace: the value every layer builds and reads.
namespace qv {
using output::Field;
using output::List;
using output::Object;
using output::Value;
}  // namespace qv
