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
  for (const auto& [key, member] : v.Members()) order += key + ",";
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

}  // namespace
}  // namespace qv
