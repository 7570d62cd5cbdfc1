// The YAML form read back by independent YAML readers (yaml-cpp, and PyYAML's YAML 1.1 loaders
// through tests/unit/yaml_reads_back.py): every string, in every position and style, must come
// back unchanged, and the document's structure must survive.
#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "output/envelope.h"
#include "output/value.h"
#include "test_helpers.h"

namespace qv {
namespace {

// Writes `s` as a mapping value, a key, a sequence item and inside a nested record, then reads
// the document back.
void ExpectReadsBack(const std::string& s) {
  Value record = Value::MakeRecord();
  record.AddField("inner", Value::String(s));
  Value list = Value::MakeList();
  list.Push(Value::String(s));
  list.Push(record);
  Value data = Value::MakeObject();
  data.Set("value", Value::String(s));
  data.Set("list", list);
  Value keyed = Value::MakeObject();
  keyed.Set(s, Value::Number(1));
  data.Set("keyed", keyed);
  std::string text = output::FormatYAML(output::SuccessEnvelope(data, std::nullopt));
  YAML::Node doc;
  try {
    doc = YAML::Load(text);
  } catch (const YAML::Exception& e) {
    FAIL() << "unreadable YAML for " << testing::PrintToString(s) << ": " << e.what() << "\n"
           << text;
  }
  const YAML::Node d = doc["data"];
  EXPECT_EQ(d["value"].as<std::string>(), s) << text;
  EXPECT_EQ(d["list"][0].as<std::string>(), s) << text;
  EXPECT_EQ(d["list"][1]["inner"].as<std::string>(), s) << text;
  ASSERT_TRUE(d["keyed"].IsMap()) << text;
  EXPECT_EQ(d["keyed"].begin()->first.as<std::string>(), s) << text;
  // Quoted or not, a string never reads as a number, boolean or null: plain scalars that would
  // are quoted, so a plain one must not convert.
  const YAML::Node v = d["value"];
  if (v.Tag() == "?" && !s.empty()) {
    bool as_bool;
    EXPECT_FALSE(YAML::convert<bool>::decode(v, as_bool)) << text;
    EXPECT_FALSE(v.IsNull()) << text;
  }
}

// Has PyYAML read back each string, written as a value and as a key in a document of its own.
std::string PyYAMLProblems(const std::vector<std::string>& strings) {
  nlohmann::json cases = nlohmann::json::array();
  for (const std::string& s : strings) {
    Value keyed = Value::MakeObject();
    keyed.Set(s, Value::Number(1));
    Value data = Value::MakeObject();
    data.Set("value", Value::String(s));
    data.Set("keyed", keyed);
    cases.push_back({s,
                     output::FormatYAML(output::SuccessEnvelope(data, std::nullopt)),
                     {{"data", "value"}, {"data", "keyed", "*"}}});
  }
  return testing_support::PyYAMLProblems(cases);
}

TEST(OutputYAMLRoundTrip, TrickyStrings) {
  const std::string cases[] = {
      "",
      "7",
      "-1.5e3",
      "true",
      "no",
      "~",
      "null",
      "a: b",
      "a #b",
      "#c",
      "- x",
      "-",
      "? q",
      "[x]",
      "{y}",
      "'s'",
      "\"d\"",
      "it's",
      " lead",
      "trail ",
      "a\tb",
      "a\nb",
      "a\nb\n",
      "a\n\nb\n\n",
      "\nlead",
      " \nx",
      "x \ny",
      "x\n y",
      "a\r\nb",
      "\r",
      "\\",
      "\\n",
      "%x",
      "@x",
      "`x",
      "!x",
      "&x",
      "*x",
      "|x",
      ">x",
      "---",
      "...",
      "é中文",
      "😀 smile",
      "\xC2\x85",
      "\xE2\x80\xA8",
      "\xEF\xBB\xBF",
      "\x01\x7F",
      "2024-01-15",
      "12:30",
      "0x1F",
      "1_000",
      ".5",
      "+",
      "a:b",
      "url: http://x",
      "http://x/y?z#w",
      "key:",
      "<<",
      "=",
      "<",
      "<<<",
      "==",
      "a=b",
      "._1",
      ".5_",
      "0b_",
      "0x_",
      "1_",
      "190:20:30",
      "1:2.5",
      "1:20.5_",
      "+0b101",
      "2024-13-45",
      "2001-12-14 21:59:43.10 -5",
      "2001-12-14t21:59:43.10-05:00",
      ".inf",
      "-.Inf",
      ".NaN",
      "Yes",
      "OFF",
  };
  for (const std::string& s : cases) ExpectReadsBack(s);
  EXPECT_EQ(PyYAMLProblems({std::begin(cases), std::end(cases)}), "");
}

// Random texts of the characters that decide how YAML reads a scalar: indicators, digits, dots,
// signs, blanks and the letters of number and boolean forms.
TEST(OutputYAMLRoundTrip, RandomIndicatorStringsReadBackInEveryReader) {
  const std::string pieces[] = {
      ":", "-",  "?", "#", "&", "*", "!", "|", ">", "'", "\"", "%",    "@",    "`",
      "<", "=",  "~", ",", "[", "]", "{", "}", "0", "1", "7",  "9",    ".",    " ",
      " ", "\t", "_", "+", "e", "x", "b", "o", "y", "n", "<<", "true", "null", "2024-01-02"};
  std::mt19937 rng(12);
  std::vector<std::string> strings;
  for (int round = 0; round < 6000; ++round) {
    std::string s;
    int n = 1 + static_cast<int>(rng() % 6);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    ExpectReadsBack(s);
    if (HasFailure()) return;
    strings.push_back(std::move(s));
  }
  EXPECT_EQ(PyYAMLProblems(strings), "");
}

TEST(OutputYAMLRoundTrip, RandomStrings) {
  const std::string pieces[] = {" ", "\n", "\t", ":", "#", "-",  "?", "'", "\"", "\\",
                                "a", "Z",  "0",  "9", ".", "e",  ",", "[", "}",  "|",
                                ">", "é",  "中", "😀", "~", "\r", "%", "@", "!",  "true"};
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    std::string s;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
    ExpectReadsBack(s);
    if (HasFatalFailure() || HasFailure()) return;
  }
}

}  // namespace
}  // namespace qv
