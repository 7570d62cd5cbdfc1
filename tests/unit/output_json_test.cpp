// Reading JSON into the value model and writing the JSON forms.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/envelope.h"
#include "output/value.h"
#include "test_helpers.h"

namespace qv {
namespace {

using testing_support::Parsed;

// The printed JSON of a value as the envelope's data, without the envelope around it.
std::string DataJSON(const Value& v) {
  // The success envelope puts nothing after the data here, so the text is a fixed head, the data
  // and a closing brace; both ends are checked before they are cut off.
  std::string text = output::FormatJSON(output::SuccessEnvelope(v, std::nullopt));
  const std::string head = "{\n  \"ok\": true,\n  \"data\": ";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - 3), "\n}\n");
  // The first line of the data loses its place after the key, but later lines keep the envelope's
  // indentation. Callers therefore expect members at four blanks and the closing bracket at two.
  return text.substr(head.size(), text.size() - head.size() - 3);
}

// The switch to an exponent is pinned from both sides: 1e20 is still written out in digits while
// 1e21 becomes 1e+21, and 0.000001 stays plain while 1e-7 does not. A positive exponent carries
// its plus sign, and negative zero keeps its minus.
TEST(OutputJSONNumbers, ShortestRoundTripWithoutExponentInTheMiddleRange) {
  struct Case {
    double value;
    const char* json;
  };
  const Case cases[] = {
      {1234567, "1234567"},
      {7.0, "7"},
      {2.5, "2.5"},
      {-3, "-3"},
      {0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {1.0 / 3, "0.3333333333333333"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {-2.5e-7, "-2.5e-7"},
      {1e-10, "1e-10"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output::ToCompactJSON(Value::Number(c.value)), c.json) << c.json;
  }
}

TEST(OutputJSONNumbers, NonFiniteNumbersAreAnEncodingError) {
  Value data = Value::MakeObject();
  data.Set("x", Value::Number(std::nan("")));
  // EncodeCompactJSON can report the number it cannot hold; ToCompactJSON returns a bare string
  // and so writes null in its place, as the last check shows with infinity.
  Result<std::string> r = output::EncodeCompactJSON(data);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "encode json: unsupported number: NaN");
  // The printed form fails as a whole and writes nothing.
  std::FILE* sink = std::tmpfile();
  ASSERT_NE(sink, nullptr);
  Status st = output::PrintTo(sink, output::SuccessEnvelope(data, std::nullopt), Format::JSON);
  EXPECT_FALSE(st.ok());
  // The envelope's opening lines come before the bad number, so a position still at zero means not
  // even those were written ahead of the failure.
  EXPECT_EQ(std::ftell(sink), 0);
  std::fclose(sink);
  EXPECT_EQ(output::ToCompactJSON(Value::Number(INFINITY)), "null");
}

// 9007199254740993 is the first positive integer a double cannot hold; as a double it would print
// as 9007199254740992. Such integer texts must come back digit for digit.
TEST(OutputJSONNumbers, IntegersBeyondTwoToThe53KeepTheirDigits) {
  struct Case {
    const char* text;
    // Whether the parsed item counts as a big integer. The printed text is compared just for
    // these, since a double may print differently from its source: 1e30 would gain a plus sign.
    bool kept;
  };
  const Case cases[] = {
      {"9007199254740992", false},  // 2^53 itself is exact
      {"9007199254740993", true},
      {"-9007199254740993", true},
      {"12345678901234567890", true},            // beyond int64, within uint64
      {"123456789012345678901234567890", true},  // beyond every integer type
      {"-123456789012345678901234567890", true},
      {"12345678901234567890.0", false},  // not an integer text: a double
      {"1e30", false},
  };
  for (const Case& c : cases) {
    Value v = Parsed(std::string("[") + c.text + "]");
    const Value& n = v.Items().at(0);
    EXPECT_EQ(n.IsBigInteger(), c.kept) << c.text;
    if (c.kept) {
      EXPECT_EQ(output::ToCompactJSON(v), std::string("[") + c.text + "]");
    }
  }
  // The fraction makes this a double, so it prints the 17 digits that identify it,
  // 12345678901234567, and then zeros up to its magnitude.
  EXPECT_EQ(output::ToCompactJSON(Parsed("[12345678901234567890.0]")), "[12345678901234567000]");
  EXPECT_EQ(output::ToCompactJSON(Parsed("[1.0, 1e2, 1E-7]")), "[1,100,1e-7]");
  EXPECT_EQ(output::ToCompactJSON(Value::Integer(-42)), "-42");
  // INT64_MAX is 2^63 - 1, which a double would round up to a number ending in 808, so Integer
  // must not pass through one on its way to the text.
  EXPECT_EQ(output::ToCompactJSON(Value::Integer(INT64_MAX)), "9223372036854775807");
}

TEST(OutputJSONStrings, EscapesAsJSONAndForHTML) {
  struct Case {
    // A std::string rather than a C string, because one case holds a zero byte that would
    // otherwise end the text early.
    std::string text;
    const char* json;
  };
  // Angle brackets, the ampersand and U+2028 and U+2029 are escaped although JSON does not require
  // it; the slash and other valid characters outside ASCII stay as they are. Invalid UTF-8 costs
  // one U+FFFD per byte, not per sequence, so the three bytes of an encoded surrogate give three.
  // The literal after \xFF is split because the b would otherwise be read as another hex digit.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"<a href=\"x\">&</a>", "\"\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e\""},
      {"\xE2\x80\xA8|\xE2\x80\xA9", "\"\\u2028|\\u2029\""},
      {"tab\tnl\ncr\rbs\\", "\"tab\\tnl\\ncr\\rbs\\\\\""},
      {std::string("\x01\x1f\b\f\0", 5), "\"\\u0001\\u001f\\b\\f\\u0000\""},
      {"é 中 😀", "\"é 中 😀\""},
      {"/", "\"/\""},
      {"a\xFF"
       "b",
       "\"a\\ufffdb\""},                              // stray byte
      {"\xE2\x82", "\"\\ufffd\\ufffd\""},             // truncated sequence
      {"\xED\xA0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // encoded surrogate
      {"\xC0\xAF", "\"\\ufffd\\ufffd\""},             // overlong form
  };
  for (const Case& c : cases) {
    EXPECT_EQ(output::ToCompactJSON(Value::String(c.text)), c.json) << c.json;
  }
}

TEST(OutputJSONRead, AcceptsWhatADecoderAcceptsAndNothingMore) {
  // Invalid UTF-8 and unpaired surrogate escapes inside strings read as U+FFFD.
  EXPECT_EQ(Parsed("[\"a\xFF"
                   "b\"]")
                .Items()
                .at(0)
                .AsString(),
            "a\xEF\xBF\xBD"
            "b");
  // Just the unpaired escape is replaced; the x after it must survive and not be swallowed as a
  // missing second half.
  EXPECT_EQ(Parsed("[\"\\ud800x\"]").Items().at(0).AsString(), "\xEF\xBF\xBDx");
  EXPECT_EQ(Parsed("[\"\\udc00\"]").Items().at(0).AsString(), "\xEF\xBF\xBD");
  // A proper pair joins into one character: 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
  EXPECT_EQ(Parsed("[\"\\ud83d\\ude00\"]").Items().at(0).AsString(), "😀");
  // A repeated key keeps its last value.
  EXPECT_EQ(output::ToCompactJSON(Parsed("{\"a\":1,\"a\":2}")), "{\"a\":2}");
  EXPECT_TRUE(output::IsValidJSON("[\"\\ud800\"]"));
  EXPECT_TRUE(output::IsValidJSON(" {\"a\" : [1, 2]}\n"));

  // Near misses of the grammar, among them a trailing comma, a leading zero, a second value, a
  // comment, a byte order mark and a raw control character in a string. ParseJSON and IsValidJSON
  // must refuse the same ones.
  const char* not_json[] = {"",    " ",        "{",       "[1,]",    "{'a':1}",
                            "01",  "nul",      "[1] [2]", "/*c*/ 1", "\xEF\xBB\xBF{}",
                            "NaN", "\"\x01\"", "{\"a\"}", "[1 2]",   "+1"};
  for (const char* text : not_json) {
    EXPECT_FALSE(output::ParseJSON(text).has_value()) << text;
    EXPECT_FALSE(output::IsValidJSON(text)) << text;
  }
  std::string error;
  EXPECT_FALSE(output::ParseJSON("[1,]", &error).has_value());
  EXPECT_FALSE(error.empty());

  // A number too large for a double is valid JSON but has no value.
  EXPECT_TRUE(output::IsValidJSON("1e999"));
  EXPECT_FALSE(output::ParseJSON("1e999").has_value());
}

TEST(OutputJSONRead, ObjectsSortedWithTheLastOfRepeatedKeys) {
  // Sibling objects with the same keys, other keys, and the same keys in another order.
  EXPECT_EQ(output::ToCompactJSON(Parsed("[{\"b\":1,\"a\":2},{\"b\":3,\"a\":4},{\"a\":5,\"b\":6},"
                                         "{\"b\":7,\"c\":8,\"a\":9},{\"b\":1,\"b\":2,\"a\":3}]")),
            "[{\"a\":2,\"b\":1},{\"a\":4,\"b\":3},{\"a\":5,\"b\":6},{\"a\":9,\"b\":7,\"c\":8},"
            "{\"a\":3,\"b\":2}]");
  // A large object with repeats far apart.
  std::string text = "{";
  // Counting down from 99 gives each of the 50 keys twice, 50 entries apart, with the smaller
  // number last.
  for (int i = 99; i >= 0; --i)
    text += "\"k" + std::to_string(i % 50) + "\":" + std::to_string(i) + ",";
  // The comma after the last entry becomes the closing brace.
  text.back() = '}';
  Value big = Parsed(text);
  ASSERT_EQ(big.Members().size(), 50u);
  EXPECT_EQ(big.Find("k7")->AsNumber(), 7);  // 57 came first, 7 last
  EXPECT_EQ(big.Find("k49")->AsNumber(), 49);
  EXPECT_EQ(big.Members().begin()->first, "k0");
}

TEST(OutputJSONRead, NestingLimitIsTenThousandLevels) {
  // Depth counts the innermost empty list too: nested(3) is [[[]]].
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The limit itself is still accepted; one level more is refused.
  EXPECT_TRUE(output::IsValidJSON(nested(output::kMaxJSONDepth)));
  EXPECT_FALSE(output::IsValidJSON(nested(output::kMaxJSONDepth + 1)));
  std::optional<Value> deep = output::ParseJSON(nested(output::kMaxJSONDepth));
  ASSERT_TRUE(deep.has_value());
  std::string error;
  EXPECT_FALSE(output::ParseJSON(nested(output::kMaxJSONDepth + 1), &error).has_value());
  EXPECT_NE(error.find("nesting"), std::string::npos) << error;

  // Every writer walks the deepest value without recursion.
  EXPECT_EQ(output::ToCompactJSON(*deep), nested(output::kMaxJSONDepth));
  Envelope env = output::SuccessEnvelope(*deep, std::nullopt);
  std::string json = output::FormatJSON(env);
  const size_t n = output::kMaxJSONDepth;
  // "[" + line + child + line + "]" per level, "[]" innermost, two blanks per level.
  const size_t data_size = 2 + 2 * n * (n - 1) + 6 * (n - 1);
  EXPECT_EQ(json.size(), std::string("{\n  \"ok\": true,\n  \"data\": ").size() + data_size + 3);
  EXPECT_EQ(json.substr(json.size() - 8), "]\n  ]\n}\n");
  std::string yaml = output::FormatYAML(env);
  // Nested YAML lists open on one shared line, so the dashes follow each other directly.
  EXPECT_EQ(yaml.find("data:\n    - - - "), std::string("ok: true\n").size());
  EXPECT_NE(yaml.find("- []\nerror: null\n"), std::string::npos);
  std::string table = output::FormatTable(
      output::SuccessEnvelope(Parsed("[{\"a\":" + nested(9000) + "}]"), std::nullopt));
  // The cell is cut to 50 characters, 47 brackets and three dots, while the rule under the header
  // is as long as the header's single letter.
  EXPECT_EQ(table, "a\n-\n" + std::string(47, '[') + "...\n");

  // The same depth as nested objects in an embedded text.
  std::string objects;
  // Two rounds with the line below would give {"k":{"k":0}}, so the depth equals the number of
  // rounds.
  for (int i = 0; i < output::kMaxJSONDepth; ++i) objects += "{\"k\":";
  objects += "0" + std::string(output::kMaxJSONDepth, '}');
  Value raw = Value::RawJson(objects);
  EXPECT_EQ(output::ToCompactJSON(raw), objects);
  std::string yaml_raw = output::FormatYAML(
      output::SuccessEnvelope(Value::RawJson(nested(output::kMaxJSONDepth)), std::nullopt));
  EXPECT_NE(yaml_raw.find("- []\nerror: null\n"), std::string::npos);
}

// A record keeps the order of its AddField calls, while the object inside it is sorted by byte
// value: B, then the underscore, then a and b. The empty string and empty list vanish because of
// omit_empty; the zero stays because its field was added without it.
TEST(OutputJSONForm, ObjectsSortedRecordsInFieldOrder) {
  Value record = Value::MakeRecord();
  record.AddField("zeta", Value::Integer(1));
  record.AddField("alpha", Value::String(""), /*omit_empty=*/true);
  record.AddField("mid", Value::MakeList(), /*omit_empty=*/true);
  record.AddField("beta", Parsed("{\"b\":1,\"B\":2,\"a\":{},\"_\":[]}"));
  record.AddField("kept", Value::Number(0));
  EXPECT_EQ(DataJSON(record),
            "{\n"
            "    \"zeta\": 1,\n"
            "    \"beta\": {\n"
            "      \"B\": 2,\n"
            "      \"_\": [],\n"
            "      \"a\": {},\n"
            "      \"b\": 1\n"
            "    },\n"
            "    \"kept\": 0\n"
            "  }");
  Value empty_record = Value::MakeRecord();
  // False counts as empty as well, which leaves this record without a printed field.
  empty_record.AddField("gone", Value::Bool(false), true);
  EXPECT_EQ(output::ToCompactJSON(empty_record), "{}");
  Value typed = Value::MakeTypedList();
  typed.Push(empty_record);
  // An item that prints as {} still takes a line of its own in the list.
  EXPECT_EQ(DataJSON(typed), "[\n    {}\n  ]");
}

// Number spellings such as 1.0 and 2E3, the order of members and existing escapes pass through
// untouched. What changes is the blank space between tokens and, inside strings, the characters
// escaped for HTML.
TEST(OutputJSONForm, EmbeddedTextKeepsItsTokensAndIsReindented) {
  const std::string raw =
      "{ \"b\" : 1.0, \"a\": [2E3, \"\\u00e9<\\/x>&\\n\", { }, [ ] ],"
      "\"s\":\"\xE2\x80\xA8\", \"n\" :null}";
  Value data = Value::MakeObject();
  data.Set("data", Value::RawJson(raw));
  EXPECT_EQ(DataJSON(data),
            "{\n"
            "    \"data\": {\n"
            "      \"b\": 1.0,\n"
            "      \"a\": [\n"
            "        2E3,\n"
            "        \"\\u00e9\\u003c\\/x\\u003e\\u0026\\n\",\n"
            "        {},\n"
            "        []\n"
            "      ],\n"
            "      \"s\": \"\\u2028\",\n"
            "      \"n\": null\n"
            "    }\n"
            "  }");
  EXPECT_EQ(output::ToCompactJSON(data),
            "{\"data\":{\"b\":1.0,\"a\":[2E3,\"\\u00e9\\u003c\\/x\\u003e\\u0026\\n\",{},[]],"
            "\"s\":\"\\u2028\",\"n\":null}}");
  // Text that is not JSON is kept as a string rather than copied into the output.
  EXPECT_EQ(output::ToCompactJSON(Value::RawJson("{\"a\":")), "\"{\\\"a\\\":\"");
  EXPECT_TRUE(Value::RawJson("[1]").IsRawJson());
  // Scalars and a string holding a quote and a backslash before its end.
  EXPECT_EQ(output::ToCompactJSON(Value::RawJson(" 12 ")), "12");
  // The text holds two backslashes before the quote. They form one escaped backslash, so the quote
  // does end the string; looking just at the byte before it would take it as escaped and read on
  // past the end.
  EXPECT_EQ(output::ToCompactJSON(Value::RawJson("\"a\\\\\" ")), "\"a\\\\\"");
}

}  // namespace
}  // namespace qv
