// The YAML form: layout, scalar styles, number forms and key order.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "output/envelope.h"
#include "output/value.h"
#include "output/yaml_scalar.h"
#include "test_helpers.h"

namespace qv {
namespace {

using testing_support::Parsed;

std::string YAMLOf(const Value& data) {
  return output::FormatYAML(output::SuccessEnvelope(data, std::nullopt));
}

// The YAML of a value as the envelope's data, i.e. what follows "data:".
std::string DataYAML(const Value& data) {
  // Cuts off the fixed text around the data but keeps what follows the colon. A scalar thus comes
  // back as " 7\n", and a non-empty mapping or list starts with "\n".
  std::string text = YAMLOf(data);
  const std::string head = "ok: true\ndata:";
  const std::string tail = "error: null\nmeta: null\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

TEST(OutputYAMLForm, EnvelopeKeysInOrderWithNullsForAbsentParts) {
  Value data = Value::MakeObject();
  data.Set("message", Value::String("删除成功"));
  EXPECT_EQ(YAMLOf(data), "ok: true\ndata:\n    message: 删除成功\nerror: null\nmeta: null\n");
  EXPECT_EQ(output::FormatYAML(output::SuccessEnvelope(std::nullopt, std::nullopt)),
            "ok: true\ndata: null\nerror: null\nmeta: null\n");
  Meta meta;
  meta.page = 2;
  meta.total_count = 1234567;
  EXPECT_EQ(output::FormatYAML(output::SuccessEnvelope(Value::String("x"), meta)),
            "ok: true\ndata: x\nerror: null\nmeta:\n    page: 2\n    limit: 0\n"
            "    totalcount: 1234567\n    identity: \"\"\n");
  EXPECT_EQ(output::FormatYAML(output::ErrorEnvelope(std::nullopt, "boom", "")),
            "ok: false\ndata: null\nerror:\n    code: null\n    message: boom\n"
            "    suggestion: \"\"\nmeta: null\n");
  EXPECT_EQ(output::FormatYAML(output::ErrorEnvelope(Value::Integer(404), "not found", "check it")),
            "ok: false\ndata: null\nerror:\n    code: 404\n    message: not found\n"
            "    suggestion: check it\nmeta: null\n");
}

TEST(OutputYAMLForm, NestedCollectionsIndentByFourAndItemsAfterTheirDash) {
  // The input has "user" before "meta", but the parsed object must come out in key order, with
  // "meta" first.
  Value data = Parsed(
      "{\"issues\":[{\"id\":1,\"labels\":[\"bug\",\"ui\"],\"user\":{\"login\":\"ann\","
      "\"roles\":[]},\"meta\":{}},[1,[2,3]],[],\"x\"],\"total_count\":2}");
  // Items sit at column 8 and their keys at 10, just after the dash. What nests under such a key
  // moves to the next multiple of four, 12, rather than to 14. A list directly inside a list
  // starts on its parent's dash line.
  EXPECT_EQ(DataYAML(data),
            "\n"
            "    issues:\n"
            "        - id: 1\n"
            "          labels:\n"
            "            - bug\n"
            "            - ui\n"
            "          meta: {}\n"
            "          user:\n"
            "            login: ann\n"
            "            roles: []\n"
            "        - - 1\n"
            "          - - 2\n"
            "            - 3\n"
            "        - []\n"
            "        - x\n"
            "    total_count: 2\n");
  // Empty collections stay on the line of their key in flow form, hence the leading space instead
  // of a line break.
  EXPECT_EQ(DataYAML(Value::MakeObject()), " {}\n");
  EXPECT_EQ(DataYAML(Value::MakeList()), " []\n");
}

TEST(OutputYAMLForm, RecordsInFieldOrderWithEveryField) {
  Value record = Value::MakeRecord();
  record.AddField("total", Value::Integer(3));
  // The fourth argument is the key that YAML shows, so "failed_items" appears as "faileditems".
  // The omit-empty flag has no effect in this form: both the empty list and the empty note are
  // still written.
  record.AddField("failed_items", Value::MakeTypedList(), /*omit_empty=*/true, "faileditems");
  record.AddField("note", Value::String(""), true);
  EXPECT_EQ(DataYAML(record), "\n    total: 3\n    faileditems: []\n    note: \"\"\n");
}

TEST(OutputYAMLForm, EmbeddedJSONBecomesStructureInItsOwnOrder) {
  Value data = Value::MakeObject();
  // Embedded JSON keeps its source order z, a, z2, where a parsed object would be sorted. The
  // number 1.50 is normalized to 1.5, and the string "7" gets quotes so that it stays a string.
  data.Set("data", Value::RawJson("{\"z\":1.50,\"a\":[true,null,\"7\"],\"z2\":{}}"));
  data.Set("n", Value::RawJson("12"));
  // The key n is quoted because YAML 1.1 lists a bare n among its booleans.
  EXPECT_EQ(DataYAML(data),
            "\n"
            "    data:\n"
            "        z: 1.5\n"
            "        a:\n"
            "            - true\n"
            "            - null\n"
            "            - \"7\"\n"
            "        z2: {}\n"
            "    \"n\": 12\n");
}

TEST(OutputYAMLNumbers, ShortestFormWithExponentFromSixOrBelowMinusFour) {
  struct Case {
    Value value;
    const char* yaml;
  };
  // The kind of value decides the form, not its size: 1234567 gets an exponent as a Number but
  // plain digits as an Integer. For Numbers the limits are tested on both sides: 123456 against
  // 1000000, and 0.0001 against 0.00001. BigInteger takes its digits as text, here a value too
  // large for a signed 64-bit integer.
  const Case cases[] = {
      {Value::Number(1234567), "1.234567e+06"},
      {Value::Number(1000000), "1e+06"},
      {Value::Number(123456), "123456"},
      {Value::Number(0.0001), "0.0001"},
      {Value::Number(0.00001), "1e-05"},
      {Value::Number(-2.5), "-2.5"},
      {Value::Number(7.0), "7"},
      {Value::Number(1e21), "1e+21"},
      {Value::Number(NAN), ".nan"},
      {Value::Number(-INFINITY), "-.inf"},
      {Value::Integer(1234567), "1234567"},
      {Value::BigInteger("12345678901234567890"), "12345678901234567890"},
      {Value::Bool(false), "false"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataYAML(c.value), std::string(" ") + c.yaml + "\n");
}

TEST(OutputYAMLStrings, QuotedOnlyWhereThePlainFormReadsBackDifferently) {
  struct Case {
    std::string text;
    const char* yaml;
  };
  const Case cases[] = {
      {"hello world", "hello world"},
      {"", "\"\""},
      {"7", "\"7\""},
      {"-3.5e2", "\"-3.5e2\""},
      {"0x1F", "\"0x1F\""},
      {"1_000", "\"1_000\""},
      {".5", "\".5\""},
      {"1e", "1e"},  // an exponent needs its digits
      {"2.5E+", "2.5E+"},
      {"true", "\"true\""},
      {"False", "\"False\""},
      {"yes", "\"yes\""},
      {"off", "\"off\""},
      {"y", "\"y\""},
      {"null", "\"null\""},
      {"~", "\"~\""},
      {".inf", "\".inf\""},
      {"2024-01-15", "\"2024-01-15\""},
      {"2024-01-15T10:30:00+08:00", "\"2024-01-15T10:30:00+08:00\""},
      {"2024-01-15 10:30:00", "\"2024-01-15 10:30:00\""},
      {"2024-13-01", "\"2024-13-01\""},  // a YAML 1.1 reader takes it for a date, and fails
      {"2024-01-15x", "2024-01-15x"},
      {"2024-01-1510:30:00", "2024-01-1510:30:00"},  // no T nor blank before the time
      {"1:20.5x", "1:20.5x"},
      {"<<", "\"<<\""},
      {"=", "\"=\""},
      {"<<x", "<<x"},
      {"a=b", "a=b"},
      {"12:30", "\"12:30\""},
      {"v1.2.3", "v1.2.3"},
      {"1.2.3", "1.2.3"},
      {"a: b", "'a: b'"},
      {"a:b", "a:b"},
      {"ends:", "'ends:'"},
      {"a #b", "'a #b'"},
      {"a#b", "a#b"},
      {"- item", "'- item'"},
      {"-item", "-item"},
      {"? x", "'? x'"},
      {"[x", "'[x'"},
      {"x]", "x]"},
      {"{x}", "'{x}'"},
      {"*ref", "'*ref'"},
      {"&a", "'&a'"},
      {"!tag", "'!tag'"},
      {"|x", "'|x'"},
      {">x", "'>x'"},
      {"%x", "'%x'"},
      {"@x", "'@x'"},
      {"`x", "'`x'"},
      {"#x", "'#x'"},
      {",x", "',x'"},
      {"\"q\"", "'\"q\"'"},
      {"'q'", "'''q'''"},
      {"it's", "it's"},
      {"---", "'---'"},
      {" lead", "' lead'"},
      {"trail ", "'trail '"},
      {"a\tb", "\"a\\tb\""},
      {"bell\x07", "\"bell\\a\""},
      {std::string("\0\x08\x0b\x0c\x1b\x01\x7f\"\\", 9), "\"\\0\\b\\v\\f\\e\\x01\\x7F\\\"\\\\\""},
      {"nbsp\xC2\xA0", "nbsp\xC2\xA0"},
      {"😀", "\"\\U0001F600\""},
      {"\xEF\xBB\xBF"
       "bom",
       "\"\\uFEFFbom\""},
      {"bad\xFF", "bad\xEF\xBF\xBD"},
      {"中文", "中文"},
      {"a\r\nb", "\"a\\r\\nb\""},
      {"x\xE2\x80\xA8y", "\"x\\Ly\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataYAML(Value::String(c.text)), std::string(" ") + c.yaml + "\n") << c.text;
  }
}

TEST(OutputYAMLStrings, MultiLineTextAsLiteralBlocksWhereTheyReadBack) {
  struct Case {
    const char* text;
    const char* yaml;  // what follows "data:"
  };
  // The mark after the bar records the trailing line breaks: "|-" for none, "|" for one and "|+"
  // for more. A leading space or line break, or a space or tab before a line break, rules out a
  // block, and the text is written on one line with escapes. A line's own indentation is added to
  // the block's, so two spaces inside a block at column 4 give column 6.
  const Case cases[] = {
      {"one\ntwo", " |-\n    one\n    two\n"},
      {"one\ntwo\n", " |\n    one\n    two\n"},
      {"one\n\ntwo\n\n", " |+\n    one\n\n    two\n\n"},
      {"one\n  indented", " |-\n    one\n      indented\n"},
      {" lead\nx", " \" lead\\nx\"\n"},
      {"\nx", " \"\\nx\"\n"},
      {"trail \nx", " \"trail \\nx\"\n"},
      {"tab\t\nx", " \"tab\\t\\nx\"\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(DataYAML(Value::String(c.text)), c.yaml) << c.text;

  // Inside a sequence item and a nested mapping; after a block that ends in a line break the
  // next key follows without an empty line.
  Value data = Value::MakeObject();
  Value list = Value::MakeList();
  list.Push(Value::String("a\nb"));
  data.Set("list", list);
  data.Set("m", Parsed("{\"body\":\"x\\ny\\n\",\"z\":1}"));
  // A line break in a key leads to a double-quoted key, not to a block. It comes first in the
  // output because "key" sorts before "list" and "m".
  data.Set("key\nwith break", Value::Number(1));
  EXPECT_EQ(DataYAML(data),
            "\n"
            "    \"key\\nwith break\": 1\n"
            "    list:\n"
            "        - |-\n"
            "          a\n"
            "          b\n"
            "    m:\n"
            "        body: |\n"
            "            x\n"
            "            y\n"
            "        z: 1\n");
}

TEST(OutputYAMLKeys, NaturalOrderWithNumericDigitRuns) {
  Value data = Parsed(
      "{\"a10\":0,\"a2\":0,\"b\":0,\"B\":0,\"_x\":0,\"a\":0,\"a02\":0,\"item-1\":0,\"item1\":0,"
      "\"7\":0,\"10\":0}");
  EXPECT_EQ(DataYAML(data),
            "\n"
            "    _x: 0\n"
            "    \"7\": 0\n"
            "    \"10\": 0\n"
            "    B: 0\n"
            "    a: 0\n"
            "    a2: 0\n"
            "    a02: 0\n"
            "    a10: 0\n"
            "    b: 0\n"
            "    item-1: 0\n"
            "    item1: 0\n");
  EXPECT_TRUE(output::yaml::NaturalLess("x9", "x10"));
  EXPECT_FALSE(output::yaml::NaturalLess("x10", "x9"));
  // Where a letter meets another character after a letter, the other character comes first.
  EXPECT_TRUE(output::yaml::NaturalLess("a_", "ab"));
  EXPECT_FALSE(output::yaml::NaturalLess("ab", "a_"));
}

}  // namespace
}  // namespace qv
