// The one value model for everything a command can print: decoded forge answers (generic objects,
// lists, strings, numbers, booleans, null), embedded JSON texts, and records and lists that a
// command builds itself. Generic objects keep their keys sorted by byte value; records keep the
// order in which their fields were added.
//
// A value takes 16 bytes: a text of up to 14 bytes is kept in place, a longer one in one block
// of its own size, and a container is one pointer. A forge answer of many items is held in
// about twice its text's size.
#pragma once

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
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

// The key of an object member: up to 15 bytes kept in place, a longer key in a block of its own.
class Key {
 public:
  Key() = default;
  explicit Key(std::string_view s);
  explicit Key(const std::string& s) : Key(std::string_view(s)) {}
  Key(const Key& other) : Key(other.view()) {}
  Key(Key&& other) noexcept;
  Key& operator=(const Key& other);
  Key& operator=(Key&& other) noexcept;
  ~Key();

  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT: read as text everywhere
  size_t size() const { return view().size(); }
  bool empty() const { return size() == 0; }

  friend bool operator==(const Key& a, const Key& b) { return a.view() == b.view(); }
  friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
  friend std::strong_ordering operator<=>(const Key& a, const Key& b) {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const Key& a, std::string_view b) {
    return a.view() <=> b;
  }

 private:
  static constexpr unsigned char kOnHeap = 0xFF;
  bool onHeap() const { return static_cast<unsigned char>(bytes_[15]) == kOnHeap; }
  void release();
  // In place: the bytes, and in bytes_[15] their count. On the heap: the block's address in
  // bytes_[0, 8) and kOnHeap in bytes_[15].
  alignas(8) char bytes_[16] = {};
};

class alignas(8) Value {
 public:
  // The kinds Object and List are named after the types that hold them.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wshadow"
  enum class Kind : uint8_t {
    Null,
    Bool,
    Number,
    String,
    Object,
    List,
    RawJson,
    Record,
    TypedList
  };
#pragma GCC diagnostic pop

  Value() = default;  // null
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
  static Value BigInteger(std::string_view digits);
  // A number built from a signed integer; like a big integer it keeps its digits, so YAML and
  // table cells show 1234567 rather than the double form 1.234567e+06.
  static Value Integer(int64_t i);
  static Value String(std::string_view s);
  static Value MakeObject();  // empty generic object
  static Value MakeList();    // empty generic list
  // An embedded JSON text, written as the value it holds with its own tokens and key order.
  // A text that is not valid JSON becomes a plain string instead. Invalid UTF-8 and unpaired
  // surrogate escapes in its strings are kept as U+FFFD, the way the reader reads them.
  static Value RawJson(std::string text);
  static Value MakeRecord();     // empty record; fields are added with AddField
  static Value MakeTypedList();  // empty list built by a command; items are added with Push
  // A list built by a command whose `count` items are made by `item` when they are read, so
  // that a long list never exists whole: the printed forms make one item at a time. Items()
  // and MutableItems() make them all (once) for code that wants the list itself.
  static Value GeneratedList(size_t count, std::function<Value(size_t)> item);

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

  bool AsBool() const;                 // false unless a true boolean
  double AsNumber() const;             // 0 unless a number
  bool IsBigInteger() const;           // a number that keeps its own digits (BigInteger, Integer)
  std::string_view BigDigits() const;  // the kept digits (empty for ordinary numbers)
  // The text of a string or embedded JSON text, else empty; valid while the value is unchanged.
  std::string_view AsString() const;

  // Generic objects.
  const Value* Find(std::string_view key) const;  // nullptr when absent or not an object
  Value* Find(std::string_view key);
  void Set(std::string_view key, Value v);  // turns a null into an object first
  const Object& Members() const;            // empty for non-objects
  Object& MutableMembers();                 // turns a null into an object first

  // Generic lists and typed lists.
  void Push(Value v);         // turns a null into a generic list first
  const List& Items() const;  // empty for non-lists
  List& MutableItems();
  // The number of items of any list, made or not, and item `i`: a held list's own, or a made
  // one kept in `scratch`, valid until `scratch` changes.
  size_t ItemCount() const;
  const Value& ItemAt(size_t i, Value& scratch) const;
  bool MakesItems() const { return kind_ == Kind::TypedList && tag_ == kMade; }  // GeneratedList

  // Records: fields in the order added. `yaml_key` defaults to the JSON key; a field marked
  // `omit_empty` is left out of the JSON form when its value is null, false, 0, "" or an empty
  // list or object. Adding a field turns a null into a record first.
  void AddField(std::string json_key, Value v, bool omit_empty = false, std::string yaml_key = "");
  const std::vector<Field>& Fields() const;
  std::vector<Field>& MutableFields();  // empty for non-records

 private:
  struct Generated;
  // Containers are owned through a plain pointer in the payload; copying and destruction walk
  // the tree with an explicit stack, so values nested thousands of levels deep never exhaust
  // the call stack.
  static void DeepCopy(Value& dst, const Value& src);
  static void Release(Value& v);
  void ReleaseShallow();  // frees what this value owns itself, children already taken out
  void Forget();          // null, without freeing anything
  bool HoldsContainer() const;
  bool HoldsNestedContainer() const;
  void* Container() const { return payload<void*>(); }
  Object& EnsureObject();
  List& EnsureList();
  std::vector<Field>& EnsureFields();
  const List& MadeItems() const;

  // How a text is held (String, RawJson) and what a number keeps (Number).
  static constexpr uint8_t kTextOnHeap = 0xFF;  // a text: in a block; else its length in place
  static constexpr uint8_t kDigitsKept = 1;     // a number: a block of the double and digits
  static constexpr uint8_t kMade = 1;           // a typed list: a Generated, not a List
  static constexpr size_t kInPlace = 14;

  template <typename T>
  T payload() const {
    T v;
    std::memcpy(&v, bytes_ + kInPlace - sizeof(T), sizeof(T));
    return v;
  }
  template <typename T>
  void setPayload(T v) {
    std::memcpy(bytes_ + kInPlace - sizeof(T), &v, sizeof(T));
  }
  void setText(std::string_view s);

  Kind kind_ = Kind::Null;
  uint8_t tag_ = 0;  // the text's length or kTextOnHeap; kDigitsKept; kMade; the boolean
  // A text of up to kInPlace bytes; otherwise its last 8 bytes hold the payload: the number,
  // the text's or digits' block, or the container.
  char bytes_[kInPlace] = {};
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
  using Entry = std::pair<Key, Value>;
  using const_iterator = std::vector<Entry>::const_iterator;

  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator find(std::string_view key) const;
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  void insert_or_assign(std::string_view key, Value v);
  bool erase(std::string_view key);
  // Bulk building: append in any order, then Seal() sorts and keeps the last of repeated keys.
  void AppendUnsorted(Key key, Value v) { entries_.emplace_back(std::move(key), std::move(v)); }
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

// A text held in pieces (an answer as it arrived) read as a JSON object, as ParseJSON reads it:
// when it is one, the object, with each piece released as soon as it has been read, so that the
// text and the values made of it are not held whole at the same time; otherwise (no JSON, or
// JSON but no object) none, with `pieces` holding the same text (perhaps in one piece).
std::optional<Value> TakeJSONObject(std::vector<std::string>& pieces);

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
