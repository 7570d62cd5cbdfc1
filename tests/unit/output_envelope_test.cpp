// The envelope's JSON shape, the choice of form and writing to a stream.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "output/envelope.h"
#include "output/value.h"

namespace qv {
namespace {

// Prints to a temporary file and returns the bytes that arrived there. A name for which
// ParseFormat yields nothing falls back to JSON here.
std::string Captured(const Envelope& env, const std::string& format) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  Status st = output::PrintTo(f, env, output::ParseFormat(format).value_or(Format::JSON));
  EXPECT_TRUE(st.ok()) << st.error().message;
  // The position after printing is the length of the output, so it must be read before rewinding.
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
  return text;
}

// Whole texts are compared, which pins member order, indentation and the final newline too. Absent
// data, meta or code is left out, as is an empty suggestion, while empty data, an empty message
// and code 0 are written.
TEST(OutputEnvelopeJSON, MembersLeftOutWhenAbsentOrEmpty) {
  struct Case {
    const char* name;
    Envelope env;
    const char* json;
  };
  Meta paging;
  paging.page = 2;
  paging.limit = 20;
  paging.total_count = 35;
  const Case cases[] = {
      {"success without data", output::SuccessEnvelope(std::nullopt, std::nullopt),
       "{\n  \"ok\": true\n}\n"},
      {"empty string data is written", output::SuccessEnvelope(Value::String(""), std::nullopt),
       "{\n  \"ok\": true,\n  \"data\": \"\"\n}\n"},
      {"zero meta is an empty object", output::SuccessEnvelope(Value::Number(1), Meta{}),
       "{\n  \"ok\": true,\n  \"data\": 1,\n  \"meta\": {}\n}\n"},
      {"paging", output::SuccessEnvelope(Value::MakeList(), paging),
       "{\n  \"ok\": true,\n  \"data\": [],\n  \"meta\": {\n    \"page\": 2,\n    \"limit\": 20,\n"
       "    \"total_count\": 35\n  }\n}\n"},
      {"error with code 0", output::ErrorEnvelope(Value::Integer(0), "m", ""),
       "{\n  \"ok\": false,\n  \"error\": {\n    \"code\": 0,\n    \"message\": \"m\"\n  }\n}\n"},
      {"error without code", output::ErrorEnvelope(std::nullopt, "", "s"),
       "{\n  \"ok\": false,\n  \"error\": {\n    \"message\": \"\",\n    \"suggestion\": \"s\"\n"
       "  }\n}\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(output::FormatJSON(c.env), c.json) << c.name;
}

// Names are case-sensitive: "YAML" and "Table" print as JSON, like an unknown name.
TEST(OutputEnvelopePrint, FormatChosenByExactName) {
  Value data = Value::MakeObject();
  data.Set("message", Value::String("ok"));
  Envelope env = output::SuccessEnvelope(data, std::nullopt);
  for (const char* other : {"json", "", "YAML", "Table", "xml"}) {
    EXPECT_EQ(Captured(env, other), output::FormatJSON(env)) << other;
  }
  EXPECT_EQ(Captured(env, "yaml"), output::FormatYAML(env));
  // The first column is as wide as "message", its longest cell, plus two spaces, so KEY is
  // followed by six.
  EXPECT_EQ(Captured(env, "table"), "KEY      VALUE\n---      -----\nmessage  ok\n");
}

TEST(OutputEnvelopePrint, WriteFailureIsReported) {
  // Opening this Linux device succeeds, but writes to it fail for lack of space. So short a text
  // could stay in the stream's buffer, so PrintTo has to flush before it returns to see the
  // failure.
  std::FILE* full = std::fopen("/dev/full", "w");
  if (!full) GTEST_SKIP() << "no /dev/full";
  Status st = output::PrintTo(full, output::SuccessEnvelope(Value::String("x"), std::nullopt),
                              Format::JSON);
  // Closed before the assertions, because a failing ASSERT returns at once and would leave the
  // stream open.
  std::fclose(full);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message, "write output: no space left on device");
}

}  // namespace
}  // namespace qv
