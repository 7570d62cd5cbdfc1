// The value model: kinds, building, copying and releasing deep values.
#include <gtest/gtest.h>

#include <string>

#include "output/value.h"

namespace qv {
namespace {

TEST(OutputValue, BuildersAndAccessors) {
  Value v;
  EXPECT_TRUE(v.IsNull());
  v.Set("b", Value::Number(2));
  v.Set("a", Value::String("x"));
  v.Set("b", Value::Bool(true));  // replaces
  ASSERT_TRUE(v.IsObject());
  EXPECT_EQ(v.Members().size(), 2u);
  EXPECT_TRUE(v.Find("b")->AsBool());
  EXPECT_EQ(v.Find("missing"), nullptr);
  EXPECT_EQ(v.Find("a")->AsString(), "x");
  EXPECT_EQ(v.Find("a")->AsNumber(), 0);
  EXPECT_TRUE(v.Items().empty());

  Value list;
  list.Push(Value::Integer(7));
  ASSERT_TRUE(list.IsList());
  EXPECT_EQ(list.Items().at(0).AsNumber(), 7);
  EXPECT_EQ(list.Find("x"), nullptr);

  Value record;
  record.AddField("json_key", Value::Null(), false, "yamlkey");
  record.AddField("same", Value::Null());
  ASSERT_TRUE(record.IsRecord());
  EXPECT_EQ(record.Fields().at(0).yaml_key, "yamlkey");
  EXPECT_EQ(record.Fields().at(1).yaml_key, "same");

  Value big = Value::BigInteger("-12345678901234567890");
  EXPECT_TRUE(big.IsNumber());
  EXPECT_EQ(big.BigDigits(), "-12345678901234567890");
  EXPECT_DOUBLE_EQ(big.AsNumber(), -12345678901234567890.0);
  // Malformed digits are not kept, so output stays valid JSON.
  EXPECT_EQ(output::ToCompactJSON(Value::BigInteger("12x")), "12");
}

TEST(OutputValue, ObjectMembersStaySortedByByteValue) {
  Value v;
  for (const char* key : {"m", "B", "a", "\xC3\xA9", "_", "m"}) v.Set(key, Value::String(key));
  std::string order;
  for (const auto& [key, member] : v.Members()) order += std::string(key) + ",";
  EXPECT_EQ(order, "B,_,a,m,\xC3\xA9,");
  EXPECT_EQ(v.Members().count("a"), 1u);
  EXPECT_TRUE(v.MutableMembers().erase("a"));
  EXPECT_FALSE(v.MutableMembers().erase("a"));
  EXPECT_EQ(v.Find("a"), nullptr);
  EXPECT_EQ(v.Members().size(), 4u);
}

TEST(OutputValue, CopiesAreDeepAndIndependent) {
  Value original;
  original.Set("list", Value::MakeList());
  original.Find("list")->Push(Value::String("one"));
  Value copy = original;
  copy.Find("list")->Push(Value::String("two"));
  EXPECT_EQ(output::ToCompactJSON(original), "{\"list\":[\"one\"]}");
  EXPECT_EQ(output::ToCompactJSON(copy), "{\"list\":[\"one\",\"two\"]}");
  copy = original;
  EXPECT_EQ(output::ToCompactJSON(copy), output::ToCompactJSON(original));
  Value moved = std::move(copy);
  EXPECT_TRUE(copy.IsNull());  // NOLINT: a moved-from value is null
  EXPECT_EQ(output::ToCompactJSON(moved), "{\"list\":[\"one\"]}");
}

TEST(OutputValue, VeryDeepValuesCopyAndReleaseWithoutRecursion) {
  // Far deeper than the reader allows, as a command could build it.
  constexpr int kDepth = 200000;
  Value root;
  Value* cur = &root;
  for (int i = 0; i < kDepth; ++i) {
    cur->Push(Value::MakeRecord());
    Value* rec = &cur->MutableItems().back();
    rec->AddField("next", Value::MakeList());
    cur = &rec->MutableFields().back().value;
  }
  Value copy = root;
  copy = root;
  EXPECT_EQ(output::ToCompactJSON(copy).size(), output::ToCompactJSON(root).size());
}

// Texts up to 14 bytes (keys up to 15) are kept in the value itself, longer ones on the heap:
// both sides of the boundary read back, copy, move and assign alike.
TEST(OutputValue, TextsOnBothSidesOfTheInPlaceLimit) {
  for (size_t n : {0, 1, 13, 14, 15, 16, 200}) {
    SCOPED_TRACE(n);
    std::string text(n, 'x');
    if (n > 0) text.back() = 'y';
    Value v;
    v.Set(text, Value::String(text));
    ASSERT_TRUE(v.Find(text));
    EXPECT_EQ(v.Find(text)->AsString(), text);
    EXPECT_EQ(v.Members().begin()->first, text);
    Value copy = v;
    Value moved = std::move(v);
    EXPECT_EQ(copy.Find(text)->AsString(), text);
    EXPECT_EQ(moved.Find(text)->AsString(), text);
    copy = Value::String(text + "z");
    EXPECT_EQ(copy.AsString(), text + "z");
    Value raw = Value::RawJson("\"" + text + "\"");
    EXPECT_EQ(Value(raw).AsString(), "\"" + text + "\"");
  }
  Value big = Value::Integer(-1234567);
  Value copy = big;
  big = Value::Null();
  EXPECT_EQ(copy.BigDigits(), "-1234567");
  EXPECT_EQ(copy.AsNumber(), -1234567);
}

// A value that was moved from is null and is built anew from nothing.
TEST(OutputValue, AMovedFromValueStartsAfresh) {
  Value list = Value::MakeList();
  list.Push(Value::String("kept in the list that took it over"));
  Value taker = std::move(list);
  list.Push(Value::Number(1));  // NOLINT: reused after the move
  EXPECT_EQ(output::ToCompactJSON(list), "[1]");
  EXPECT_EQ(output::ToCompactJSON(taker), "[\"kept in the list that took it over\"]");
  Value object = Value::MakeObject();
  object.Set("a", Value::Bool(true));
  object = std::move(*object.Find("a"));  // a value replaced by one of its own members
  EXPECT_TRUE(object.AsBool());
}

// A made list shows its items to every reader, and Items() makes them all once.
TEST(OutputValue, AMadeListReadsLikeAHeldOne) {
  int made = 0;
  Value list = Value::GeneratedList(3, [&made](size_t i) {
    ++made;
    Value r = Value::MakeRecord();
    r.AddField("n", Value::Integer(static_cast<int64_t>(i)));
    return r;
  });
  Value scratch;
  EXPECT_EQ(list.ItemCount(), 3u);
  EXPECT_EQ(list.ItemAt(2, scratch).Fields().at(0).value.AsNumber(), 2);
  EXPECT_EQ(output::ToCompactJSON(list), "[{\"n\":0},{\"n\":1},{\"n\":2}]");
  Value copy = list;
  EXPECT_EQ(output::ToCompactJSON(copy), output::ToCompactJSON(list));
  made = 0;
  EXPECT_EQ(list.Items().size(), 3u);
  EXPECT_EQ(list.Items().size(), 3u);
  EXPECT_EQ(made, 3);
  list.Push(Value::Null());
  EXPECT_EQ(output::ToCompactJSON(list), "[{\"n\":0},{\"n\":1},{\"n\":2},null]");
}

}  // namespace
}  // namespace qv
