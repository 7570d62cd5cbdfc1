// Edge cases of the JSON reader: the limits of integer types, texts that must stay invalid
// after the lenient second reading, and what an error says.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/json_reader.h"
#include "output/value.h"

namespace qv {
namespace {

const Value& First(const std::optional<Value>& v) {
  static const Value kNone;
  if (!v || v->Items().empty()) return kNone;
  return v->Items().front();
}

TEST(OutputJSONReader, SignedZeroAndIntegerTypeLimits) {
  std::optional<Value> zero = ParseJSON("[-0]");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(std::signbit(First(zero).AsNumber()));
  EXPECT_EQ(ToCompactJSON(*zero), "[-0]");
  EXPECT_FALSE(std::signbit(First(ParseJSON("[0]")).AsNumber()));

  const char* kept[] = {"9223372036854775807",  "-9223372036854775808",    "9223372036854775808",
                        "18446744073709551615", "18446744073709551616",    "-9223372036854775809",
                        "-9007199254740993",    "100000000000000000000000"};
  for (const char* text : kept) {
    std::optional<Value> v = ParseJSON(std::string("[") + text + "]");
    ASSERT_TRUE(v) << text;
    EXPECT_TRUE(First(v).IsBigInteger()) << text;
    EXPECT_EQ(First(v).BigDigits(), text);
  }
  for (const char* text : {"9007199254740992", "-9007199254740992", "-1", "42"}) {
    std::optional<Value> v = ParseJSON(std::string("[") + text + "]");
    ASSERT_TRUE(v) << text;
    EXPECT_FALSE(First(v).IsBigInteger()) << text;
    EXPECT_EQ(ToCompactJSON(*v), std::string("[") + text + "]");
  }
}

TEST(OutputJSONReader, IntegersBeyondTheDoubleRangeKeepTheirDigits) {
  const std::string big(400, '7');
  const std::string text =
      "{\"a\":[1,2.5,-" + big + ",\"" + big + "\",3,1" + big + "],\"\xFF\":0,\"b\":" + big + "}";
  EXPECT_TRUE(IsValidJSON(text));
  for (bool ordered : {false, true}) {
    std::optional<Value> v = ordered ? ParseJSONOrdered(text) : ParseJSON(text);
    ASSERT_TRUE(v) << ordered;
    std::string compact = ToCompactJSON(*v);
    EXPECT_NE(compact.find("[1,2.5,-" + big + ",\"" + big + "\",3,1" + big + "]"),
              std::string::npos)
        << compact;
    EXPECT_NE(compact.find("\"b\":" + big), std::string::npos) << compact;
  }
  // The same without invalid UTF-8 beside them, and after strings holding escaped quotes and
  // number-like text, which must neither end a string early nor count as numbers.
  for (const std::string& other :
       {std::string("{\"a\":1,\"b\":") + big + "}",
        "{\"s\":\"say \\\"1\\\" or \\\"" + big + "\\\"\",\"b\":" + big + "}"}) {
    SCOPED_TRACE(other.substr(0, 40));
    EXPECT_TRUE(IsValidJSON(other));
    std::optional<Value> v = ParseJSON(other);
    ASSERT_TRUE(v);
    ASSERT_NE(v->Find("b"), nullptr);
    EXPECT_EQ(ToCompactJSON(*v->Find("b")), big);
    if (const Value* s = v->Find("s")) {
      EXPECT_EQ(s->AsString(), "say \"1\" or \"" + big + "\"");
    }
  }
  // With a number beyond the double range that is not an integer, the text has no value.
  EXPECT_FALSE(ParseJSON("[" + big + ",1e999]").has_value());
  EXPECT_TRUE(IsValidJSON("[" + big + ",1e999]"));
}

TEST(OutputJSONReader, NumbersBeyondTheDoubleRangeAreValidButHaveNoValue) {
  for (const char* text : {"1e999", "[-1E+400]", "{\"a\":[2e999,\"x\"]}", "[1e999 ]"}) {
    EXPECT_TRUE(IsValidJSON(text)) << text;
    EXPECT_FALSE(ParseJSON(text).has_value()) << text;
  }
  // Rewriting such a number for the syntax check must not make a broken text valid.
  for (const char* text : {"1e999e5", "[1e999.5]", "[1e999 1]", "01e999", "[1e999-]", "--1e999",
                           "[1e999", "\"1e999", "[\"\\\"\" 1e999]", "[1e999x]"}) {
    EXPECT_FALSE(IsValidJSON(text)) << text;
    EXPECT_FALSE(ParseJSON(text).has_value()) << text;
  }
  // Underflow reads as zero.
  EXPECT_EQ(First(ParseJSON("[1e-999]")).AsNumber(), 0);
}

TEST(OutputJSONReader, MendedStringsOnlyInsideStrings) {
  // Invalid bytes outside strings stay a fault; inside they become U+FFFD, also in keys and in
  // ordered reading.
  EXPECT_FALSE(IsValidJSON("[1]\xFF"));
  EXPECT_FALSE(IsValidJSON("[\xFF]"));
  std::optional<Value> v = ParseJSON("{\"k\xFF\":\"\\udc00\"}");
  ASSERT_TRUE(v);
  ASSERT_NE(v->Find("k\xEF\xBF\xBD"), nullptr);
  EXPECT_EQ(v->Find("k\xEF\xBF\xBD")->AsString(), "\xEF\xBF\xBD");
  std::optional<Value> ordered = ParseJSONOrdered("{\"b\":\"\xC0\",\"a\":1}");
  ASSERT_TRUE(ordered && ordered->IsRecord());
  ASSERT_EQ(ordered->Fields().size(), 2u);
  EXPECT_EQ(ordered->Fields()[0].json_key, "b");
  EXPECT_EQ(ordered->Fields()[0].value.AsString(), "\xEF\xBF\xBD");
  // An escaped quote does not end the string that holds it: what follows is still mended.
  for (const char* text : {"[\"\\\"\",\"\xFF\"]", "[\"a\\\"\xFF\\\"\"]", "[\"\\\\\",\"\xFF\"]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(IsValidJSON(text));
    std::optional<Value> mended = ParseJSON(text);
    ASSERT_TRUE(mended);
    EXPECT_NE(ToCompactJSON(*mended).find("\xEF\xBF\xBD"), std::string::npos);
  }
  EXPECT_TRUE(IsValidJSON("[\"\\\"\",1e999]"));
  // A mended text that is still broken elsewhere stays broken.
  EXPECT_FALSE(ParseJSON("[\"\xFF\",]").has_value());
  EXPECT_FALSE(IsValidJSON("[\"\xFF\",]"));
}

TEST(OutputJSONReader, ErrorsNameTheFaultAndItsPlaceButNotTheText) {
  std::string error;
  EXPECT_FALSE(ParseJSON("[1,]", &error));
  EXPECT_NE(error.find("at byte 4"), std::string::npos) << error;
  EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;

  std::string secret = "[\"" + std::string(5000, 'x') + "\x01\"]";
  EXPECT_FALSE(ParseJSON(secret, &error));
  EXPECT_LT(error.size(), 200u) << error;
  EXPECT_EQ(error.find("xxxx"), std::string::npos) << error;

  EXPECT_FALSE(ParseJSON("\xEF\xBB\xBF[]", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(ParseJSON("[1e999]", &error));
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST(OutputJSONReader, NestingLimitCountsObjectsAndListsAlike) {
  std::string mixed;
  for (int i = 0; i < kMaxJSONDepth; ++i) mixed += i % 2 ? "[" : "{\"k\":";
  std::string closing;
  for (int i = kMaxJSONDepth; i-- > 0;) closing += i % 2 ? "]" : "}";
  EXPECT_TRUE(IsValidJSON(mixed + "1" + closing));
  EXPECT_TRUE(ParseJSON(mixed + "1" + closing).has_value());
  EXPECT_TRUE(ParseJSONOrdered(mixed + "1" + closing).has_value());
  std::string deeper = "[" + mixed + "1" + closing + "]";
  EXPECT_FALSE(IsValidJSON(deeper));
  EXPECT_FALSE(ParseJSON(deeper).has_value());
  EXPECT_FALSE(ParseJSONOrdered(deeper).has_value());
  // Deeper than the limit with invalid bytes as well: still not JSON.
  std::string deep_mended =
      std::string(kMaxJSONDepth + 1, '[') + "\"\xFF\"" + std::string(kMaxJSONDepth + 1, ']');
  EXPECT_FALSE(IsValidJSON(deep_mended));
  EXPECT_FALSE(ParseJSON(deep_mended).has_value());
}

}  // namespace
}  // namespace qv
