// The table form: which part of an answer is tabulated, columns, cells and alignment.
#include <gtest/gtest.h>

#include <string>

#include "output/envelope.h"
#include "output/table.h"
#include "output/value.h"
#include "test_helpers.h"

namespace qv {
namespace {

using testing_support::Parsed;

// Wraps the data in a success envelope without paging numbers, so the tests go through the choice
// of what to tabulate as well as the layout.
std::string TableOf(const Value& data) {
  return output::FormatTable(output::SuccessEnvelope(data, std::nullopt));
}

TEST(OutputTableForm, ListInAForgeAnswerBecomesRows) {
  // The second item has its members in another order and lacks body and zeta: cells are found by
  // name, and a missing member is blank just as a null one is. only_here, which the first item
  // lacks, gets no column.
  Value answer = Parsed(
      "{\"status\":0,\"total_count\":2,\"issues\":["
      "{\"title\":\"first\",\"id\":1,\"zeta\":true,\"state\":\"open\",\"body\":null},"
      "{\"id\":22,\"title\":\"второй\",\"state\":\"closed\",\"only_here\":1}]}");
  EXPECT_EQ(TableOf(answer),
            "id  title   state   body  zeta\n"
            "--  -----   -----   ----  ----\n"
            "1   first   open          yes\n"
            "22  второй  closed        \n");
}

TEST(OutputTableForm, WhatIsTabulatedAndWhatFallsBackToJSON) {
  struct Case {
    const char* name;
    std::string data;
    std::string table;  // empty: the JSON form of the whole envelope
  };
  // A list under a known key is printed even when its items are plain strings or numbers, while a
  // list under another key must hold objects. In a list of objects an item that is no object, such
  // as the 2 between two objects, gives no row.
  const Case cases[] = {
      {"empty list member is not tabulated", "{\"issues\":[],\"total_count\":0}", ""},
      {"empty list as data", "[]", "No results\n"},
      {"scalar members", "{\"message\":\"ok\",\"n\":3.0}",
       "KEY      VALUE\n---      -----\nmessage  ok\nn        3\n"},
      {"known key with strings", "{\"tags\":[\"v1\",\"v2\"]}", "[\n  \"v1\",\n  \"v2\"\n]\n"},
      {"known key wins over others", "{\"a\":[{\"x\":1}],\"users\":[7]}", "[\n  7\n]\n"},
      {"any member list of objects", "{\"zz\":[{\"k\":\"v\"}],\"n\":1}", "k\n-\nv\n"},
      {"list of scalars in other member", "{\"zz\":[1],\"n\":1}", ""},
      {"nested object member", "{\"user\":{\"id\":1}}", ""},
      {"list data with non-object items", "[{\"a\":1},2,{\"a\":3}]", "a\n-\n1\n3\n"},
      {"string data", "\"just text\"", ""},
      {"number data", "12", ""},
  };
  for (const Case& c : cases) {
    Envelope env = output::SuccessEnvelope(Parsed(c.data), std::nullopt);
    // The JSON form is computed from the same envelope, so an empty table text checks only that
    // the fallback was taken, not what the JSON looks like.
    std::string expected = c.table.empty() ? output::FormatJSON(env) : c.table;
    EXPECT_EQ(output::FormatTable(env), expected) << c.name;
  }
  // A record with one scalar field goes to JSON, although a parsed object of scalars becomes a KEY
  // and VALUE table.
  Value record = Value::MakeRecord();
  record.AddField("total", Value::Integer(2));
  Envelope typed = output::SuccessEnvelope(record, std::nullopt);
  EXPECT_EQ(output::FormatTable(typed), output::FormatJSON(typed));
  EXPECT_EQ(output::FormatTable(output::SuccessEnvelope(std::nullopt, std::nullopt)), "No data\n");
}

TEST(OutputTableForm, FailureEnvelopeShowsErrorLines) {
  EXPECT_EQ(output::FormatTable(output::ErrorEnvelope(Value::Integer(404), "not found", "")),
            "Error: not found\n");
  EXPECT_EQ(output::FormatTable(output::ErrorEnvelope(Value::Integer(1), "bad", "try again")),
            "Error: bad\nSuggestion: try again\n");
  // With neither data nor an error set, the result is empty text, not "No data".
  Envelope no_error;
  EXPECT_EQ(output::FormatTable(no_error), "");
}

TEST(OutputTableCells, FormatValue) {
  struct Case {
    Value value;
    std::string cell;
  };
  // The limit is 50 bytes: 6 bytes before the x's, 42 of them and 2 after make exactly 50 and stay
  // whole. The 60-byte text keeps 47 bytes and gets three dots, 50 again.
  std::string fifty = "{\"k\":\"" + std::string(42, 'x') + "\"}";  // 50 bytes
  std::string sixty = "{\"k\":\"" + std::string(52, 'x') + "\"}";  // 60 bytes
  // Whole numbers print as plain digits down to the lowest 64-bit integer; 1e19 lies beyond that
  // range and keeps its exponent. A string stays as it is, while an object is written as JSON with
  // sorted keys and escapes, and raw JSON loses only its blanks.
  const Case cases[] = {
      {Value::Null(), ""},
      {Value::Bool(true), "yes"},
      {Value::Bool(false), "no"},
      {Value::Number(3), "3"},
      {Value::Number(3.0), "3"},
      {Value::Number(-3), "-3"},
      {Value::Number(2.5), "2.5"},
      {Value::Number(1234567), "1234567"},
      {Value::Number(1234567.5), "1.2345675e+06"},
      {Value::Number(0.00001), "1e-05"},
      {Value::Number(1e19), "1e+19"},
      {Value::Number(-9223372036854775808.0), "-9223372036854775808"},
      {Value::BigInteger("123456789012345678901"), "123456789012345678901"},
      {Value::String("tab\tand <html> kept"), "tab\tand <html> kept"},
      {Parsed(fifty), fifty},
      {Parsed(sixty), sixty.substr(0, 47) + "..."},
      {Parsed("{\"b\":[1,2],\"a\":\"<\"}"), "{\"a\":\"\\u003c\",\"b\":[1,2]}"},
      {Value::RawJson("{ \"z\": 1, \"a\": 2 }"), "{\"z\":1,\"a\":2}"},
      {Value::MakeList(), "[]"},
  };
  for (const Case& c : cases) EXPECT_EQ(output::table::FormatValue(&c.value), c.cell) << c.cell;
  EXPECT_EQ(output::table::FormatValue(nullptr), "");
  // The cut never splits a character: 46 bytes of ASCII, then a two-byte letter.
  Value wide = Value::MakeList();
  wide.Push(Value::String(std::string(44, 'x') + "éééé"));
  // Byte 47 would be the first half of the letter, so the cut steps back to 46 and the cell has 49
  // bytes.
  EXPECT_EQ(output::table::FormatValue(&wide), "[\"" + std::string(44, 'x') + "...");
}

TEST(OutputTableAlign, ColumnBlocksPaddedToTheWidestCellPlusTwo) {
  // Line 3 has no tab, so it ends the block of the first column; line 1 alone has a second
  // tab-terminated cell.
  EXPECT_EQ(output::table::AlignColumns("a\tbb\tc\nlonger\tx\nq\nz\tw\n"),
            "a       bb  c\n"
            "longer  x\n"
            "q\n"
            "z  w\n");
  // Widths count code points; a trailing empty cell leaves the padding of the one before.
  EXPECT_EQ(output::table::AlignColumns("名前\tx\nabc\t\n"), "名前   x\nabc  \n");
  // A value holding a tab adds a cell to its line only.
  Value answer = Parsed("{\"issues\":[{\"id\":1,\"title\":\"a\\tb\"},{\"id\":2,\"title\":\"c\"}]}");
  // The title header ends its line without a tab, so it does not widen the block of the extra
  // cell: "a" is padded to 1 + 2 columns.
  EXPECT_EQ(TableOf(answer), "id  title\n--  -----\n1   a  b\n2   c\n");
  // A line break inside a value starts a new line.
  Value broken = Parsed("{\"issues\":[{\"id\":1,\"title\":\"x\\ny\"}]}");
  EXPECT_EQ(TableOf(broken), "id  title\n--  -----\n1   x\ny\n");
}

}  // namespace
}  // namespace qv
