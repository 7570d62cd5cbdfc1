/*
 * Holds tree-shaped output data in 16-byte values: a kind, a tag that tells how the payload is
 * stored, and bytes that carry a short text, a double or an owning pointer. Containers get their
 * heap block at the first write, and a write that does not suit the kind is dropped. Copying and
 * destroying walk the tree with a work list in place of recursion, so deep nesting does not use up
 * the stack. Object finds members by binary search, so entries put in without order need Seal
 * before any lookup.
 */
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

// A text on the heap: `head` bytes for the caller, the text's length, then its bytes.
char* newBlock(std::string_view s, size_t head = 0) {
  // The length is stored because a text may contain zero bytes. memcpy is used as the block is
  // plain chars with no size_t object in it.
  size_t n = s.size();
  char* block = new char[head + sizeof n + n];
  std::memcpy(block + head, &n, sizeof n);
  if (n > 0) std::memcpy(block + head + sizeof n, s.data(), n);
  return block;
}

// The view points into the block and ends with it. `head` must be the one the block was made with.
std::string_view blockText(const char* block, size_t head = 0) {
  size_t n;
  std::memcpy(&n, block + head, sizeof n);
  return {block + head + sizeof n, n};
}

}  // namespace

// ---- Key ----

Key::Key(std::string_view s) {
  // A text shorter than bytes_ stays in place with its length in byte 15; a longer one leaves a
  // block pointer in the first bytes and kOnHeap in byte 15.
  if (s.size() < sizeof bytes_) {
    if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
    bytes_[15] = static_cast<char>(s.size());
    return;
  }
  char* block = newBlock(s);
  std::memcpy(bytes_, &block, sizeof block);
  bytes_[15] = static_cast<char>(kOnHeap);
}

Key::Key(Key&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  // Length 0 makes the source an empty in-place key, so its destructor leaves the block to the new
  // owner.
  other.bytes_[15] = 0;
}

Key& Key::operator=(const Key& other) {
  // The copy is complete before the old text is released, so a failed allocation leaves this key
  // as it was.
  if (this != &other) *this = Key(other);
  return *this;
}

Key& Key::operator=(Key&& other) noexcept {
  if (this != &other) {
    release();
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.bytes_[15] = 0;
  }
  return *this;
}

Key::~Key() { release(); }

void Key::release() {
  if (!onHeap()) return;
  char* block;
  std::memcpy(&block, bytes_, sizeof block);
  delete[] block;
  bytes_[15] = 0;
}

std::string_view Key::view() const {
  if (!onHeap()) return {bytes_, static_cast<size_t>(static_cast<unsigned char>(bytes_[15]))};
  const char* block;
  std::memcpy(&block, bytes_, sizeof block);
  return blockText(block);
}

// ---- Value ----

// A list whose items are made when read; `made` holds them all once Items() asked for them.
struct Value::Generated {
  size_t count = 0;
  std::function<Value(size_t)> item;
  // Mutable because a const read fills it.
  mutable std::unique_ptr<List> made;
};

static_assert(sizeof(Value) == 16, "a value is two words");

namespace {
const List kNoItems;
}

// DeepCopy overwrites the target without releasing anything, so the target must own nothing yet.
Value::Value(const Value& other) { DeepCopy(*this, other); }

// Takes over the payload bits; Forget leaves the source Null, so the payload keeps a single owner.
Value::Value(Value&& other) noexcept : kind_(other.kind_), tag_(other.tag_) {
  std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  other.Forget();
}

Value& Value::operator=(const Value& other) {
  if (this != &other) {
    // Copied first, since `other` may be a descendant of this value and would be gone once the old
    // content is released.
    Value copy(other);
    *this = std::move(copy);
  }
  return *this;
}

Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Value old(std::move(*this));  // released after the move, also when `other` lives inside it
    kind_ = other.kind_;
    tag_ = other.tag_;
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.Forget();
  }
  return *this;
}

Value::~Value() {
  // Only a container inside a container needs the work list; flat containers and scalars are freed
  // directly, without allocating one.
  if (HoldsNestedContainer()) {
    Release(*this);
  } else {
    ReleaseShallow();
  }
}

bool Value::HoldsNestedContainer() const {
  if (!HoldsContainer()) return false;
  switch (kind_) {
    case Kind::Object:
      for (const auto& [key, child] : payload<Object*>()->entries_) {
        if (child.HoldsContainer()) return true;
      }
      return false;
    case Kind::Record:
      for (const Field& field : *payload<std::vector<Field>*>()) {
        if (field.value.HoldsContainer()) return true;
      }
      return false;
    case Kind::TypedList:
      // Made items are reported as nested without looking at them, since Release copes with flat
      // lists too. Before they are made there is nothing to take apart.
      if (tag_ == kMade) return payload<Generated*>()->made != nullptr;
      [[fallthrough]];
    default:
      for (const Value& child : *payload<List*>()) {
        if (child.HoldsContainer()) return true;
      }
      return false;
  }
}

bool Value::HoldsContainer() const {
  switch (kind_) {
    case Kind::Object:
    case Kind::List:
    case Kind::Record:
    case Kind::TypedList:
      // An empty container may have no heap block yet, and then there is nothing to release.
      return Container() != nullptr;
    default:
      return false;
  }
}

// Frees this value's own block; children go through their own destructors. Release therefore moves
// nested containers out first. The tag has to be checked for texts and numbers, whose bytes may
// hold no pointer at all, while deleting the null pointer of an empty container does nothing.
void Value::ReleaseShallow() {
  switch (kind_) {
    case Kind::String:
    case Kind::RawJson:
      if (tag_ == kTextOnHeap) delete[] payload<char*>();
      break;
    case Kind::Number:
      if (tag_ == kDigitsKept) delete[] payload<char*>();
      break;
    case Kind::Object:
      delete payload<Object*>();
      break;
    case Kind::List:
      delete payload<List*>();
      break;
    case Kind::Record:
      delete payload<std::vector<Field>*>();
      break;
    case Kind::TypedList:
      if (tag_ == kMade) {
        delete payload<Generated*>();
      } else {
        delete payload<List*>();
      }
      break;
    default:
      break;
  }
  Forget();
}

// Drops the payload without freeing it: the caller has already freed it or handed it on.
void Value::Forget() {
  kind_ = Kind::Null;
  tag_ = 0;
  std::memset(bytes_, 0, sizeof bytes_);
}

void Value::Release(Value& root) {
  // Containers holding containers are taken apart one level at a time, so that destroying the
  // children never recurses deeper than one level.
  std::vector<Value> pending;
  pending.push_back(std::move(root));
  while (!pending.empty()) {
    Value v = std::move(pending.back());
    pending.pop_back();
    // Scalars stay behind for the container's destructor. For [[1], [[2]]] the root gives up both
    // inner lists and is freed holding two Nulls; then [[2]] gives up [2], and so on.
    auto takeNested = [&pending](Value& child) {
      if (child.HoldsContainer()) pending.push_back(std::move(child));
    };
    switch (v.kind_) {
      case Kind::Object:
        for (auto& [key, child] : v.payload<Object*>()->entries_) takeNested(child);
        break;
      case Kind::List:
        for (auto& child : *v.payload<List*>()) takeNested(child);
        break;
      case Kind::Record:
        for (auto& field : *v.payload<std::vector<Field>*>()) takeNested(field.value);
        break;
      case Kind::TypedList:
        if (v.tag_ == kMade) {
          if (List* made = v.payload<Generated*>()->made.get()) {
            for (auto& child : *made) takeNested(child);
          }
        } else {
          for (auto& child : *v.payload<List*>()) takeNested(child);
        }
        break;
      default:
        break;
    }
    v.ReleaseShallow();
  }
}

void Value::DeepCopy(Value& dst, const Value& src) {
  std::vector<std::pair<Value*, const Value*>> work{{&dst, &src}};
  while (!work.empty()) {
    auto [d, s] = work.back();
    work.pop_back();
    d->kind_ = s->kind_;
    d->tag_ = s->tag_;
    // This completes the copy of in-place texts, bools, plain numbers and containers without a
    // block. In the cases below the copied pointer still belongs to the source and must be
    // replaced.
    std::memcpy(d->bytes_, s->bytes_, sizeof d->bytes_);
    switch (s->kind_) {
      case Kind::String:
      case Kind::RawJson:
        if (s->tag_ == kTextOnHeap) d->setPayload(newBlock(blockText(s->payload<char*>())));
        break;
      case Kind::Number:
        if (s->tag_ == kDigitsKept) {
          const char* from = s->payload<char*>();
          char* block = newBlock(blockText(from, sizeof(double)), sizeof(double));
          // newBlock leaves the head unfilled, so the double is copied separately.
          std::memcpy(block, from, sizeof(double));
          d->setPayload(block);
        }
        break;
      case Kind::Object:
        if (const Object* from = s->payload<Object*>()) {
          auto* o = new Object();
          d->setPayload(o);
          o->entries_.reserve(from->entries_.size());
          // The entries are put in with Null values before any address is taken: the work list
          // keeps pointers to them, which a growing vector would invalidate. Keys keep the
          // source's order, so no sorting is needed.
          for (const auto& [key, v] : from->entries_) o->entries_.emplace_back(key, Value());
          for (size_t i = 0; i < o->entries_.size(); ++i) {
            work.emplace_back(&o->entries_[i].second, &from->entries_[i].second);
          }
        }
        break;
      case Kind::Record:
        if (const std::vector<Field>* from = s->payload<std::vector<Field>*>()) {
          auto* fields = new std::vector<Field>();
          d->setPayload(fields);
          fields->reserve(from->size());
          for (const Field& f : *from) {
            fields->push_back(Field{f.json_key, f.yaml_key, Value(), f.omit_empty});
          }
          for (size_t i = 0; i < from->size(); ++i) {
            work.emplace_back(&(*fields)[i].value, &(*from)[i].value);
          }
        }
        break;
      case Kind::TypedList:
        if (s->tag_ == kMade) {
          const Generated* from = s->payload<Generated*>();
          // The generator is copied, not the items already made; the copy makes its own when read.
          d->setPayload(new Generated{from->count, from->item, nullptr});
          break;
        }
        [[fallthrough]];
      case Kind::List:
        if (const List* from = s->payload<List*>()) {
          // Built at its final size, so the item addresses on the work list stay valid.
          auto* items = new List(from->size());
          d->setPayload(items);
          for (size_t i = 0; i < from->size(); ++i) work.emplace_back(&(*items)[i], &(*from)[i]);
        }
        break;
      default:
        break;
    }
  }
}

// For a value that owns nothing yet. The tag doubles as the length of an in-place text, so
// kTextOnHeap must differ from every length up to kInPlace.
void Value::setText(std::string_view s) {
  if (s.size() <= kInPlace) {
    tag_ = static_cast<uint8_t>(s.size());
    if (!s.empty()) std::memcpy(bytes_, s.data(), s.size());
  } else {
    tag_ = kTextOnHeap;
    setPayload(newBlock(s));
  }
}

// The caller must have set the kind already, as the payload is read as an Object unchecked. The
// same holds for the two methods below with their types.
Object& Value::EnsureObject() {
  if (!Container()) setPayload(new Object());
  return *payload<Object*>();
}

List& Value::EnsureList() {
  if (!Container()) setPayload(new List());
  return *payload<List*>();
}

std::vector<Field>& Value::EnsureFields() {
  if (!Container()) setPayload(new std::vector<Field>());
  return *payload<std::vector<Field>*>();
}

Value Value::Null() { return Value(); }

Value Value::Bool(bool b) {
  Value v;
  v.kind_ = Kind::Bool;
  v.tag_ = b ? 1 : 0;
  return v;
}

Value Value::Number(double d) {
  Value v;
  v.kind_ = Kind::Number;
  v.setPayload(d);
  return v;
}

// Keeps the double and the exact digits side by side. "9007199254740993" has 9007199254740992 as
// its nearest double, yet BigDigits still gives the text unchanged. A text that is refused becomes
// the plain number strtod read, 0 when it read none.
Value Value::BigInteger(std::string_view digits) {
  double d = std::strtod(std::string(digits).c_str(), nullptr);
  // Only a well-formed integer text is kept, so every form stays valid JSON.
  if (!encoding::IsIntegerText(digits)) return Number(d);
  Value v;
  v.kind_ = Kind::Number;
  v.tag_ = kDigitsKept;
  char* block = newBlock(digits, sizeof d);
  std::memcpy(block, &d, sizeof d);
  v.setPayload(block);
  return v;
}

// Goes through the digits, since a double cannot hold every int64_t above 2^53 exactly.
Value Value::Integer(int64_t i) { return BigInteger(std::to_string(i)); }

Value Value::String(std::string_view s) {
  Value v;
  v.kind_ = Kind::String;
  v.setText(s);
  return v;
}

// Sets the kind alone; the heap object comes with the first write, and until then reads see an
// empty one.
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
  if (!IsValidJSON(text)) return String(text);
  // Writers copy escapes as they stand; "\ud800" alone would make the output unreadable to
  // strict JSON readers.
  std::string mended;
  if (jsonmend::MendStrings(text, mended)) text = std::move(mended);
  Value v;
  v.kind_ = Kind::RawJson;
  v.setText(text);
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

// `item` may be called more than once for an index, by ItemAt, by Items and by copies of the
// value, so it must give the same value each time.
Value Value::GeneratedList(size_t count, std::function<Value(size_t)> item) {
  Value v;
  v.kind_ = Kind::TypedList;
  v.tag_ = kMade;
  v.setPayload(new Generated{count, std::move(item), nullptr});
  return v;
}

bool Value::AsBool() const { return kind_ == Kind::Bool && tag_ != 0; }

double Value::AsNumber() const {
  if (kind_ != Kind::Number) return 0;
  if (tag_ != kDigitsKept) return payload<double>();
  double d;
  // The double stands at the head of the digits block.
  std::memcpy(&d, payload<char*>(), sizeof d);
  return d;
}

// Tells whether digits are kept, not whether the number is large: Integer(5) counts as well.
bool Value::IsBigInteger() const { return kind_ == Kind::Number && tag_ == kDigitsKept; }

std::string_view Value::BigDigits() const {
  return IsBigInteger() ? blockText(payload<char*>(), sizeof(double)) : std::string_view();
}

// Also gives the text of a RawJson value. A short text is a view into this value itself, so it
// ends when the value is moved, changed or destroyed.
std::string_view Value::AsString() const {
  if (kind_ != Kind::String && kind_ != Kind::RawJson) return {};
  if (tag_ == kTextOnHeap) return blockText(payload<char*>());
  return {bytes_, tag_};
}

// The pointer leads into the object's entry vector, so adding or erasing a member may invalidate
// it.
const Value* Value::Find(std::string_view key) const {
  if (kind_ != Kind::Object || !Container()) return nullptr;
  const Object& members = *payload<Object*>();
  auto it = members.find(key);
  return it == members.end() ? nullptr : &it->second;
}

Value* Value::Find(std::string_view key) {
  return const_cast<Value*>(static_cast<const Value*>(this)->Find(key));
}

// A Null turns into an object; with any other kind `v` is dropped silently.
void Value::Set(std::string_view key, Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  if (kind_ != Kind::Object) return;
  EnsureObject().insert_or_assign(key, std::move(v));
}

const Object& Value::Members() const {
  static const Object kEmpty;
  return kind_ == Kind::Object && Container() ? *payload<Object*>() : kEmpty;
}

Object& Value::MutableMembers() {
  if (kind_ == Kind::Null) kind_ = Kind::Object;
  if (kind_ != Kind::Object) {
    // Callers get a real object to write to, but what they write does not reach this value.
    Object& unused = threadSink<Object>();
    unused = Object();
    return unused;
  }
  return EnsureObject();
}

namespace {
// Byte order; keys mostly differ in their first byte, which settles it without a call.
bool KeyLess(const Object::Entry& e, std::string_view key) {
  std::string_view k = e.first.view();
  if (!k.empty() && !key.empty() && k[0] != key[0]) {
    // Compared unsigned, as string_view compares chars: a UTF-8 lead byte such as 0xC3 sorts after
    // "z" (0x7A) on both paths. Signed chars would put it first and break the binary search.
    return static_cast<unsigned char>(k[0]) < static_cast<unsigned char>(key[0]);
  }
  return k < key;
}
}  // namespace

// Relies on entries that are sorted and free of repeats.
Object::const_iterator Object::find(std::string_view key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess);
  return it != entries_.end() && it->first == key ? it : entries_.end();
}

void Object::insert_or_assign(std::string_view key, Value v) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess);
  if (it != entries_.end() && it->first == key) {
    it->second = std::move(v);
  } else {
    // Inserting at the lower bound keeps the order, at the price of shifting the later entries.
    entries_.emplace(it, Key(key), std::move(v));
  }
}

bool Object::erase(std::string_view key) {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key, KeyLess);
  if (it == entries_.end() || it->first != key) return false;
  entries_.erase(it);
  return true;
}

// Turns entries in arbitrary order into the sorted, repeat-free form the lookups need. From b:1,
// a:2, b:3 the stable sort makes a:2, b:1, b:3, and the last loop leaves a:2, b:3. Entries already
// in that form return early.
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
      // The strict comparison stops at an equal key, so repeated keys keep their order in the
      // text, which the last-wins step below depends on.
      for (; j > 0 && less(moving, entries_[j - 1]); --j) entries_[j] = std::move(entries_[j - 1]);
      entries_[j] = std::move(moving);
    }
  } else {
    std::stable_sort(entries_.begin(), entries_.end(), less);
  }
  // Of repeated keys the last one in the text wins, as it would when assigning one by one.
  size_t out = 0;
  for (size_t i = 0; i < entries_.size(); ++i) {
    // Skips an entry while its right neighbour has the same key, which leaves the last of each
    // run.
    if (i + 1 < entries_.size() && entries_[i + 1].first == entries_[i].first) continue;
    if (out != i) entries_[out] = std::move(entries_[i]);
    ++out;
  }
  entries_.resize(out);
}

// A Null turns into a list; kinds other than the two list kinds ignore the item.
void Value::Push(Value v) {
  if (kind_ == Kind::Null) kind_ = Kind::List;
  if (kind_ != Kind::List && kind_ != Kind::TypedList) return;
  MutableItems().push_back(std::move(v));
}

const List& Value::MadeItems() const {
  const Generated& g = *payload<Generated*>();
  if (!g.made) {
    // Filled locally and stored when complete, so an exception from the generator leaves no
    // partial list behind.
    auto made = std::make_unique<List>();
    made->reserve(g.count);
    for (size_t i = 0; i < g.count; ++i) made->push_back(g.item(i));
    g.made = std::move(made);
  }
  return *g.made;
}

const List& Value::Items() const {
  if (kind_ != Kind::List && kind_ != Kind::TypedList) return kNoItems;
  // Checked after the kind, because the tag means something else in other kinds.
  if (tag_ == kMade) return MadeItems();
  return Container() ? *payload<List*>() : kNoItems;
}

List& Value::MutableItems() {
  if (kind_ == Kind::Null) kind_ = Kind::List;
  if (kind_ != Kind::List && kind_ != Kind::TypedList) {
    List& unused = threadSink<List>();
    // Swapping also gives up the old buffer, which clear() would keep.
    List().swap(unused);
    return unused;
  }
  if (tag_ == kMade) {
    // From now on a list held like any other.
    auto* items = new List(std::move(const_cast<List&>(MadeItems())));
    delete payload<Generated*>();
    tag_ = 0;
    setPayload(items);
  }
  return EnsureList();
}

// Answers for a generated list without making its items.
size_t Value::ItemCount() const {
  if (kind_ == Kind::TypedList && tag_ == kMade) return payload<Generated*>()->count;
  return Items().size();
}

// Lets a caller walk a long generated list while holding one item at a time. The result may be
// `scratch` itself, so it lasts until the next call with the same scratch. The index is not
// checked and must be below ItemCount().
const Value& Value::ItemAt(size_t i, Value& scratch) const {
  if (kind_ == Kind::TypedList && tag_ == kMade) {
    const Generated& g = *payload<Generated*>();
    if (g.made) return (*g.made)[i];
    scratch = g.item(i);
    return scratch;
  }
  return Items()[i];
}

void Value::AddField(std::string json_key, Value v, bool omit_empty, std::string yaml_key) {
  if (kind_ == Kind::Null) kind_ = Kind::Record;
  if (kind_ != Kind::Record) return;
  // Must come before the moves below, which empty json_key.
  if (yaml_key.empty()) yaml_key = json_key;
  // Fields keep the order in which they were added, and a repeated key is added again, not
  // replaced.
  EnsureFields().push_back(
      Field{std::move(json_key), std::move(yaml_key), std::move(v), omit_empty});
}

const std::vector<Field>& Value::Fields() const {
  static const std::vector<Field> kEmpty;
  return kind_ == Kind::Record && Container() ? *payload<std::vector<Field>*>() : kEmpty;
}

std::vector<Field>& Value::MutableFields() {
  // A Null stays Null here, unlike in MutableMembers and MutableItems; a record begins with
  // MakeRecord or AddField.
  if (kind_ != Kind::Record) {
    std::vector<Field>& unused = threadSink<std::vector<Field>>();
    std::vector<Field>().swap(unused);
    return unused;
  }
  return EnsureFields();
}

}  // namespace qv::output
