#include "shortcuts/issue/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::shortcuts::csv {
namespace {

using Records = std::vector<Record>;

// Every record of the text, read one at a time, and the line each starts on.
Result<Records> Parse(std::string_view text, std::vector<int>* lines = nullptr) {
  Reader reader(text);
  Records records;
  Record record;
  int line = 0;
  for (;;) {
    Result<bool> more = reader.Next(record, line);
    if (!more) return more.error();
    if (!*more) return records;
    records.push_back(record);
    if (lines) lines->push_back(line);
  }
}

struct ParseCase {
  const char* name;
  std::string text;
  Records want;
};

TEST(CsvParse, ReadsRecords) {
  const ParseCase cases[] = {
      {"plain", "a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
      {"crlf line ends", "a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
      {"no final line end", "a,b\n1,2", {{"a", "b"}, {"1", "2"}}},
      {"carriage return before the end is dropped", "a\r", {{"a"}}},
      {"carriage return inside a field is kept", "a\rb\n", {{"a\rb"}}},
      {"quoted comma and doubled quote", "\"x,y\",\"say \"\"hi\"\"\"\n", {{"x,y", "say \"hi\""}}},
      {"quoted line end becomes a line feed", "\"one\r\ntwo\",z\n", {{"one\ntwo", "z"}}},
      {"leading blanks skipped, trailing kept", "  a ,\t b \n", {{"a ", "b "}}},
      {"blanks before an opening quote", "  \" a\",b\n", {{" a", "b"}}},
      {"empty lines skipped", "\n\na\n\r\n\nb\n\n", {{"a"}, {"b"}}},
      {"line of blanks is one empty field", "a\n   \nb\n", {{"a"}, {""}, {"b"}}},
      {"trailing comma gives an empty field", "a,\nb,\n", {{"a", ""}, {"b", ""}}},
      {"one byte-order mark at the start is skipped",
       "\xEF\xBB\xBFnumber\n1\n",
       {{"number"}, {"1"}}},
      {"a second one is text", "\xEF\xBB\xBF\xEF\xBB\xBFnumber\n", {{"\xEF\xBB\xBFnumber"}}},
      {"so is one after the start",
       "a\n\xEF\xBB\xBF"
       "b\n",
       {{"a"},
        {"\xEF\xBB\xBF"
         "b"}}},
      {"ideographic space is white space",
       "\xE3\x80\x80"
       "7\n",
       {{"7"}}},
      {"empty text", "", {}},
      {"only line ends", "\n\r\n\n", {}},
  };
  for (const ParseCase& c : cases) {
    auto got = Parse(c.text);
    ASSERT_TRUE(got.ok()) << c.name << ": " << got.error().message;
    EXPECT_EQ(*got, c.want) << c.name;
  }
}

TEST(CsvParse, TellsTheLineEachRecordStartsOn) {
  std::vector<int> lines;
  auto got = Parse(
      "\xEF\xBB\xBF"
      "a,b\n\n\"x\ny\",z\r\nlast,1",
      &lines);
  ASSERT_TRUE(got.ok()) << got.error().message;
  EXPECT_EQ(*got, (Records{{"a", "b"}, {"x\ny", "z"}, {"last", "1"}}));
  EXPECT_EQ(lines, (std::vector<int>{1, 3, 5}));
}

struct FaultCase {
  const char* name;
  std::string text;
  std::string want;  // the whole description
};

TEST(CsvParse, FaultsNameTheLine) {
  const FaultCase cases[] = {
      {"fewer fields than the first record", "a,b\n1,2\n3\n",
       "line 3: record has 1 fields, want 2"},
      {"more fields than the first record", "a\n1,2\n", "line 2: record has 2 fields, want 1"},
      {"count checked after skipped empty lines", "a,b\n\n\n1\n",
       "line 4: record has 1 fields, want 2"},
      {"record that spans lines is named by its first line", "a,b\n\"x\ny\"\n",
       "line 2: record has 1 fields, want 2"},
      {"quote inside an unquoted field", "a\nb\"c\n", "line 2: bare quote in unquoted field"},
      {"text after a closing quote", "\"a\"x,b\n", "line 1: unexpected text after closing quote"},
      {"quoted field never closed", "a\n\"open\nmore\n", "line 2: quoted field is not closed"},
  };
  for (const FaultCase& c : cases) {
    auto got = Parse(c.text);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error().message, c.want) << c.name;
  }
}

}  // namespace
}  // namespace qv::shortcuts::csv
