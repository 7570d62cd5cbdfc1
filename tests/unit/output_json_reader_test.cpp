// Edge cases of the JSON reader: the limits of integer types, texts that must stay invalid
// after the lenient second reading, and what an error says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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
  std::optional<Value> zero = output::ParseJSON("[-0]");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(std::signbit(First(zero).AsNumber()));
  EXPECT_EQ(output::ToCompactJSON(*zero), "[-0]");
  EXPECT_FALSE(std::signbit(First(output::ParseJSON("[0]")).AsNumber()));

  const char* kept[] = {"9223372036854775807",  "-9223372036854775808",    "9223372036854775808",
                        "18446744073709551615", "18446744073709551616",    "-9223372036854775809",
                        "-9007199254740993",    "100000000000000000000000"};
  for (const char* text : kept) {
    std::optional<Value> v = output::ParseJSON(std::string("[") + text + "]");
    ASSERT_TRUE(v) << text;
    EXPECT_TRUE(First(v).IsBigInteger()) << text;
    EXPECT_EQ(First(v).BigDigits(), text);
  }
  for (const char* text : {"9007199254740992", "-9007199254740992", "-1", "42"}) {
    std::optional<Value> v = output::ParseJSON(std::string("[") + text + "]");
    ASSERT_TRUE(v) << text;
    EXPECT_FALSE(First(v).IsBigInteger()) << text;
    EXPECT_EQ(output::ToCompactJSON(*v), std::string("[") + text + "]");
  }
}

TEST(OutputJSONReader, IntegersBeyondTheDoubleRangeKeepTheirDigits) {
  const std::string big(400, '7');
  const std::string text =
      "{\"a\":[1,2.5,-" + big + ",\"" + big + "\",3,1" + big + "],\"\xFF\":0,\"b\":" + big + "}";
  EXPECT_TRUE(output::IsValidJSON(text));
  for (bool ordered : {false, true}) {
    std::optional<Value> v = ordered ? output::ParseJSONOrdered(text) : output::ParseJSON(text);
    ASSERT_TRUE(v) << ordered;
    std::string compact = output::ToCompactJSON(*v);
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
    EXPECT_TRUE(output::IsValidJSON(other));
    std::optional<Value> v = output::ParseJSON(other);
    ASSERT_TRUE(v);
    ASSERT_NE(v->Find("b"), nullptr);
    EXPECT_EQ(output::ToCompactJSON(*v->Find("b")), big);
    if (const Value* s = v->Find("s")) {
      EXPECT_EQ(s->AsString(), "say \"1\" or \"" + big + "\"");
    }
  }
  // With a number beyond the double range that is not an integer, the text has no value.
  EXPECT_FALSE(output::ParseJSON("[" + big + ",1e999]").has_value());
  EXPECT_TRUE(output::IsValidJSON("[" + big + ",1e999]"));
}

TEST(OutputJSONReader, NumbersBeyondTheDoubleRangeAreValidButHaveNoValue) {
  for (const char* text : {"1e999", "[-1E+400]", "{\"a\":[2e999,\"x\"]}", "[1e999 ]"}) {
    EXPECT_TRUE(output::IsValidJSON(text)) << text;
    EXPECT_FALSE(output::ParseJSON(text).has_value()) << text;
  }
  // Rewriting such a number for the syntax check must not make a broken text valid.
  for (const char* text : {"1e999e5", "[1e999.5]", "[1e999 1]", "01e999", "[1e999-]", "--1e999",
                           "[1e999", "\"1e999", "[\"\\\"\" 1e999]", "[1e999x]"}) {
    EXPECT_FALSE(output::IsValidJSON(text)) << text;
    EXPECT_FALSE(output::ParseJSON(text).has_value()) << text;
  }
  // A mantissa beyond the range takes a one-digit exponent like any other, and a broken
  // exponent after it stays broken.
  const std::string beyond = "2" + std::string(308, '0');
  EXPECT_TRUE(output::IsValidJSON("[" + beyond + "e1]"));
  EXPECT_FALSE(output::ParseJSON("[" + beyond + "e1]").has_value());
  EXPECT_FALSE(output::IsValidJSON("[" + beyond + "e.5]"));
  // Underflow reads as zero.
  EXPECT_EQ(First(output::ParseJSON("[1e-999]")).AsNumber(), 0);
}

TEST(OutputJSONReader, MendedStringsOnlyInsideStrings) {
  // Invalid bytes outside strings stay a fault; inside they become U+FFFD, also in keys and in
  // ordered reading.
  EXPECT_FALSE(output::IsValidJSON("[1]\xFF"));
  EXPECT_FALSE(output::IsValidJSON("[\xFF]"));
  std::optional<Value> v = output::ParseJSON("{\"k\xFF\":\"\\udc00\"}");
  ASSERT_TRUE(v);
  ASSERT_NE(v->Find("k\xEF\xBF\xBD"), nullptr);
  EXPECT_EQ(v->Find("k\xEF\xBF\xBD")->AsString(), "\xEF\xBF\xBD");
  std::optional<Value> ordered = output::ParseJSONOrdered("{\"b\":\"\xC0\",\"a\":1}");
  ASSERT_TRUE(ordered && ordered->IsRecord());
  ASSERT_EQ(ordered->Fields().size(), 2u);
  EXPECT_EQ(ordered->Fields()[0].json_key, "b");
  EXPECT_EQ(ordered->Fields()[0].value.AsString(), "\xEF\xBF\xBD");
  // An escaped quote does not end the string that holds it: what follows is still mended.
  for (const char* text : {"[\"\\\"\",\"\xFF\"]", "[\"a\\\"\xFF\\\"\"]", "[\"\\\\\",\"\xFF\"]"}) {
    SCOPED_TRACE(text);
    EXPECT_TRUE(output::IsValidJSON(text));
    std::optional<Value> mended = output::ParseJSON(text);
    ASSERT_TRUE(mended);
    EXPECT_NE(output::ToCompactJSON(*mended).find("\xEF\xBF\xBD"), std::string::npos);
  }
  EXPECT_TRUE(output::IsValidJSON("[\"\\\"\",1e999]"));
  // Mending keeps a whole surrogate pair, the highest (U+10FFFF) and the lowest (U+10000) too.
  std::optional<Value> pairs = output::ParseJSON("[\"\\uDBFF\\uDFFF\\uD800\\uDC00\",\"\xFF\"]");
  ASSERT_TRUE(pairs);
  EXPECT_EQ(output::ToCompactJSON(*pairs),
            "[\"\xF4\x8F\xBF\xBF\xF0\x90\x80\x80\",\"\xEF\xBF\xBD\"]");
  // A mended text that is still broken elsewhere stays broken.
  EXPECT_FALSE(output::ParseJSON("[\"\xFF\",]").has_value());
  EXPECT_FALSE(output::IsValidJSON("[\"\xFF\",]"));
}

TEST(OutputJSONReader, ErrorsNameTheFaultAndItsPlaceButNotTheText) {
  std::string error;
  EXPECT_FALSE(output::ParseJSON("[1,]", &error));
  EXPECT_NE(error.find("at byte 4"), std::string::npos) << error;
  EXPECT_EQ(error.find("json.exception"), std::string::npos) << error;

  std::string secret = "[\"" + std::string(5000, 'x') + "\x01\"]";
  EXPECT_FALSE(output::ParseJSON(secret, &error));
  EXPECT_LT(error.size(), 200u) << error;
  EXPECT_EQ(error.find("xxxx"), std::string::npos) << error;

  EXPECT_FALSE(output::ParseJSON("\xEF\xBB\xBF[]", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(output::ParseJSON("[1e999]", &error));
  EXPECT_NE(error.find("out of range"), std::string::npos) << error;
}

TEST(OutputJSONReader, NestingLimitCountsObjectsAndListsAlike) {
  std::string mixed;
  for (int i = 0; i < output::kMaxJSONDepth; ++i) mixed += i % 2 ? "[" : "{\"k\":";
  std::string closing;
  for (int i = output::kMaxJSONDepth; i-- > 0;) closing += i % 2 ? "]" : "}";
  EXPECT_TRUE(output::IsValidJSON(mixed + "1" + closing));
  EXPECT_TRUE(output::ParseJSON(mixed + "1" + closing).has_value());
  EXPECT_TRUE(output::ParseJSONOrdered(mixed + "1" + closing).has_value());
  std::string deeper = "[" + mixed + "1" + closing + "]";
  EXPECT_FALSE(output::IsValidJSON(deeper));
  EXPECT_FALSE(output::ParseJSON(deeper).has_value());
  EXPECT_FALSE(output::ParseJSONOrdered(deeper).has_value());
  // Deeper than the limit with invalid bytes as well: still not JSON.
  std::string deep_mended = std::string(output::kMaxJSONDepth + 1, '[') + "\"\xFF\"" +
                            std::string(output::kMaxJSONDepth + 1, ']');
  EXPECT_FALSE(output::IsValidJSON(deep_mended));
  EXPECT_FALSE(output::ParseJSON(deep_mended).has_value());
}

// An answer arrives in pieces cut anywhere: inside a key, an escape, a surrogate pair, a
// character of several bytes, a number or a literal. Read from any two or three of them, the
// object is the one the whole text gives, and the pieces are released.
TEST(OutputJSONReader, AnObjectReadFromPiecesCutAnywhere) {
  const std::string text =
      "{\"title\":\"x\\u00e9\\ud83d\\ude00 \xE9\x85\x8D\xE7\xBD\xAE \xF0\x9F\x98\x80\","
      "\"n\":[1,-0,2.5e-3,-1E+2,9007199254740993,123456789012345678901234567890],"
      "\"flags\":[true,false,null],\"nested\":{\"\\\"key\\\"\":\"\\n\\t\\/\\\\\",\"k\":{}},"
      "\"list\":[],\"b\":\"b\",\"b\":\"last one wins\"} ";
  std::optional<Value> whole = output::ParseJSON(text);
  ASSERT_TRUE(whole && whole->IsObject());
  const std::string expected = output::ToCompactJSON(*whole);
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    for (size_t width : {size_t{0}, size_t{1}, size_t{3}}) {
      SCOPED_TRACE(std::to_string(cut) + "+" + std::to_string(width));
      size_t second = std::min(text.size(), cut + width);
      std::vector<std::string> pieces{text.substr(0, cut), text.substr(cut, second - cut),
                                      text.substr(second)};
      std::optional<Value> read = output::TakeJSONObject(pieces);
      ASSERT_TRUE(read);
      EXPECT_EQ(output::ToCompactJSON(*read), expected);
      EXPECT_TRUE(pieces.empty());
    }
  }
}

// What is no JSON object is given back as it came, for the caller to show as text; a text that
// needs mending is read as ParseJSON reads it.
TEST(OutputJSONReader, PiecesThatHoldNoObjectAreGivenBack) {
  for (const std::string text : {"[1,2]", " \"text\"", "{\"a\":", "{\"a\":1} x", "\xEF\xBB\xBF{}",
                                 "", "<html>{}", "{\"a\":1e999}"}) {
    SCOPED_TRACE(text);
    std::vector<std::string> pieces;
    for (size_t i = 0; i < text.size(); i += 2) pieces.push_back(text.substr(i, 2));
    EXPECT_FALSE(output::TakeJSONObject(pieces));
    std::string back;
    for (const std::string& piece : pieces) back += piece;
    EXPECT_EQ(back, text);
  }
  std::vector<std::string> mended{"{\"k\":\"\xFF", "\",\"s\":\"\\ud800\"}"};
  std::optional<Value> read = output::TakeJSONObject(mended);
  ASSERT_TRUE(read);
  EXPECT_EQ(output::ToCompactJSON(*read), "{\"k\":\"\xEF\xBF\xBD\",\"s\":\"\xEF\xBF\xBD\"}");
  EXPECT_TRUE(mended.empty());
}

}  // namespace
}  // namespace qv
