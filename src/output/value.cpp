#include "output/value.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>

#include "output/encoding.h"
#include "output/json_mend.h"

namespace qv::output {

namespace {

// Where writes to a value of the wrong kind go, one per thread (the workers of a concurrent run
// may each reach it at once) and never destroyed: with the emulated thread-local storage of
// some runtimes (mingw-w64's), a thread_local object's destructor runs after its storage is
// released at thread exit. Each use empties it first, so at most the writes of its last use
// stay behind.
template <typename T>
T& threadSink() {
  alignas(T) thread_local unsigned char storage[sizeof(T)];
  thread_local T* sink = nullptr;
  if (sink == nullptr) sink = new (storage) T();
  return *sink;
}

}  // namespace

struct Value::Composite {
  Object members;
  List items;
  std::vector<Field> fields;

  bool HasNestedComposite() const {
    for (const auto& [key, v] : members) {
      if (v.composite_) return true;
    }
    for (const auto& v : items) {
      if (v.composite_) return true;
    }
    for (const auto& f : fields) {
      if (f.value.composite_) return true;
    }
    return false;
  }
};

namespace {
const std::string kEmptyText;
}

Value::Value() = default;

Value::Value(const Value& other) { DeepCopy(*this, other); }

Value::Value(Value&& other) noexcept
    : kind_(other.kind_),
      bool_(other.bool_),
      number_(other.number_),
      text_(std::move(other.text_)),
      composite_(std::move(other.composite_)) {
  other.kind_ = Kind::Null;
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    if (composite_) Release(std::move(composite_));
    kind_ = other.kind_;
    bool_ = other.bool_;
    number_ = other.number_;
    text_ = std::move(other.text_);
    composite_ = std::move(other.composite_);
    other.kind_ = Kind::Null;
  }
  return *this;
}

Value::~Value() {
  if (composite_) Release(std::move(composite_));
}

void Value::DeepCopy(Value& dst, const Value& src) {
  std::vector<std::pair<Value*, const Value*>> work{{&dst, &src}};
  while (!work.empty()) {
    auto [d, s] = work.back();
    work.pop_back();
    d->kind_ = s->kind_;
    d->bool_ = s->bool_;
    d->number_ = s->number_;
    d->text_ = s->text_;
    if (!s->composite_) continue;
    auto c = std::make_unique<Composite>();
    const Composite& from = *s->composite_;
    auto& entries = c->members.entries_;
    entries.reserve(from.members.size());
    for (const auto& [key, v] : from.members) entries.emplace_back(key, Value());
    for (size_t i = 0; i < entries.size(); ++i) {
      work.emplace_back(&entries[i].second, &from.members.entries_[i].second);
    }
    c->items.resize(from.items.size());
    for (size_t i = 0; i < from.items.size(); ++i) work.emplace_back(&c->items[i], &from.items[i]);
    c->fields.reserve(from.fields.size());
    for (const auto& f : from.fields) {
      c->fields.push_back(Field{f.json_key, f.yaml_key, Value(), f.omit_empty});
    }
    for (size_t i = 0; i < from.fields.size(); ++i) {
      work.emplace_back(&c->fields[i].value, &from.fields[i].value);
    }
    d->composite_ = std::move(c);
  }
}

void Value::Release(std::unique_ptr<Composite> root) {
  if (!root->HasNestedComposite()) return;  // plain destruction stays shallow
  std::vector<std::unique_ptr<Composite>> pending;
  pending.push_back(std::move(root));
  while (!pending.empty()) {
    std::unique_ptr<Composite> c = std::move(pending.back());
    pending.pop_back();
    for (auto& [key, v] : c->members.entries_) {
      if (v.composite_) pending.push_back(std::move(v.composite_));
    }
    for (auto& v : c->items) {
      if (v.composite_) pending.push_back(std::move(v.composite_));
    }
    for (auto& f : c->fields) {
      if (f.value.composite_) pending.push_back(std::move(f.value.composite_));
    }
  }
}

Value::Composite& Value::EnsureComposite() {
  if (!composite_) composite_ = std::make_unique<Composite>();
  return *composite_;
}

Value Value::Null() { return Value(); }

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.bool_ = b;
  return v;
}

Value Value::Number(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = d;
  return v;
}

Value Value::BigInteger(std::string digits) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = std::strtod(digits.c_str(), nullptr);
  // Only a well-formed integer text is kept, so every form stays valid JSON.
  if (encoding::IsIntegerText(digits)) v.text_ = std::move(digits);
  return v;
}

Value Value::Integer(int64_t i) {
  Value v;
  v.kind_ = Kind::Number;
  v.number_ = static_cast<double>(i);
  v.text_ = std::to_string(i);
  return v;
}

Value Value::String(std::string s) {
  Value v;
  v.kind_ = Kind::String;
  v.text_ = std::move(s);
  return v;
}

Value Value::MakeObject() {
  Value v;
  v.kind_ = Kind::Object;
  return v;
}

Value Value::MakeList() {
  Value v;
  v.kind_ = Kind::List;
  return v;
}

Value Value::RawJson(std::string text) {
  // Writers copy the text's tokens as they stand, so only valid JSON may become one.
  if (!IsValidJSON(text)) return String(std::move(text));
  // Writers copy escapes as they stand; "\ud800" alone would make the output unreadable to
  // strict JSON readers.
  std::string mended;
  if (jsonmend::MendStrings(text, mended)) text = std::move(mended);
  Value v;
  v.kind_ = Kind::RawJson;
  v.text_ = std::move(text);
  return v;
}

Value Value::MakeRecord() {
  Value v;
  v.kind_ = Kind::Record;
  return v;
}

Value Value::MakeTypedList() {
  Value v;
  v.kind_ = Kind::TypedList;
  return v;
}

bool Value::AsBool() const { return kind_ == Kind::Bool && bool_; }

double Value::AsNumber() const { return kind_ == Kind::Number ? number_ : 0; }

bool Value::IsBigInteger() const { return kind_ == Kind::Number && !text_.empty(); }

const std::string& Value::BigDigits() const { return IsBigInteger() ? text_ : kEmptyText; }

const std::string& Value::AsString() const {
  return kind_ == Kind::String || kind_ == Kind::RawJson ? text_ : kEmptyText;
}

const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::Object || !composite_) return nullptr;
  auto it = composite_->members.find(key);
  return it == composite_->members.end() ? nullptr : &it->second;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

void Value::Set(std::string key, Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  if (kind_ != Kind::Object) return;
  EnsureComposite().members.insert_or_assign(std::move(key), std::move(v));
}

const Object& Value::Members() const {
  static const Object kEmpty;
  return kind_ == Kind::Object && composite_ ? composite_->members : kEmpty;
}

Object& Value::MutableMembers() {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  if (kind_ != Kind::Object) {
    Object& unused = threadSink<Object>();
    unused = Object();
    return unused;
  }
  return EnsureComposite().members;
}

namespace {
// Byte order; keys mostly differ in their first byte, which settles it without a call.
bool KeyLess(const Object::Entry& e, std::string_view key) {
  if (!e.first.empty() && !key.empty() && e.first[0] != key[0]) {
    return static_cast<unsigned char>(e.first[0]) < static_cast<unsigned char>(key[0]);
  }
  return e.first < key;
}
}  // namespace

Object::const_iterator Object::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess);
  return it != entries_.end() && it->first == key ? it : entries_.end();
}

void Object::insert_or_assign(std::string key, Value v) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), std::string_view(key), KeyLess);
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    entries_.emplace(it, std::move(key), std::move(v));
  }
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess);
  if (it == entries_.end() || it->first != key) return false;
  entries_.erase(it);
  return true;
}

void Object::Seal() {
  auto less = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  if (std::is_sorted(entries_.begin(), entries_.end(), less)) {
    // Repeated keys can only sit next to each other; usually there are none.
    if (std::adjacent_find(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
          return a.first == b.first;
        }) == entries_.end()) {
      return;
    }
  }
  if (entries_.size() <= 32) {
    // Small objects: a stable insertion sort without a scratch buffer.
    for (size_t i = 1; i < entries_.size(); ++i) {
      if (!less(entries_[i], entries_[i - 1])) continue;
      Entry moving = std::move(entries_[i]);
      size_t j = i;
      for (; j > 0 && less(moving, entries_[j - 1]); --j) entries_[j] = std::move(entries_[j - 1]);
      entries_[j] = std::move(moving);
    }
  } else {
    std::stable_sort(entries_.begin(), entries_.end(), less);
  }
  // Of repeated keys the last one in the text wins, as it would when assigning one by one.
  size_t out = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.resize(out);
}

void Value::Push(Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::List;
  if (kind_ != Kind::List && kind_ != Kind::TypedList) return;
  EnsureComposite().items.push_back(std::move(v));
}

const List& Value::Items() const {
  static const List kEmpty;
  return (kind_ == Kind::List || kind_ == Kind::TypedList) && composite_ ? composite_->items
                                                                         : kEmpty;
}

List& Value::MutableItems() {
  if (kind_ == Kind::Null) kind_ = Kind::List;
  return EnsureComposite().items;
}

void Value::AddField(std::string json_key, Value v, bool omit_empty, std::string yaml_key) {
  if (kind_ == Kind::Null) kind_ = Kind::Record;
  if (kind_ != Kind::Record) return;
  if (yaml_key.empty()) yaml_key = json_key;
  EnsureComposite().fields.push_back(
      Field{std::move(json_key), std::move(yaml_key), std::move(v), omit_empty});
}

const std::vector<Field>& Value::Fields() const {
  static const std::vector<Field> kEmpty;
  return kind_ == Kind::Record && composite_ ? composite_->fields : kEmpty;
}

std::vector<Field>& Value::MutableFields() {
  if (kind_ != Kind::Record) {
    std::vector<Field>& unused = threadSink<std::vector<Field>>();
    std::vector<Field>().swap(unused);
    return unused;
  }
  return EnsureComposite().fields;
}

}  // namespace qv::output
