// The --jq filter on envelopes: result lines, key order, big integers, errors, and what the
// program may not reach.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "output/envelope.h"
#include "output/jq_filter.h"
#include "output/value.h"

namespace qv {
namespace {

// The lines the program produces on `env`, then its error text if it fails.
std::string run(const std::string& program, const Envelope& env) {
  Result<output::jq::Program> compiled = output::jq::Program::Compile(program);
  if (!compiled) return "compile: " + compiled.error().message;
  std::string out;
  Status ran = compiled->Run(env, [&](const output::jq::Line& line) -> Status {
    out += (line.raw_string ? "raw " : "json ") + line.text + "\n";
    return {};
  });
  if (!ran.ok()) out += "run: " + ran.error().message;
  return out;
}

Envelope answer(const std::string& json, std::optional<Meta> meta = std::nullopt) {
  std::optional<Value> data = output::ParseJSON(json);
  EXPECT_TRUE(data.has_value()) << json;
  return output::SuccessEnvelope(std::move(data), std::move(meta));
}

TEST(JqFilter, ResultLinesAndKeyOrder) {
  Envelope env = answer(R"({"zeta":1,"alpha":"a<b","issues":[{"id":2,"subject":"two"}]})",
                        Meta{.page = 1, .limit = 20, .total_count = 1});
  struct Case {
    std::string program;
    std::string lines;
  };
  const Case cases[] = {
      // The envelope's own order, generic objects sorted, the JSON form's escaping.
      {".", R"(json {"ok":true,"data":{"alpha":"a\u003cb","issues":[{"id":2,"subject":"two"}],)"
            R"("zeta":1},"meta":{"page":1,"limit":20,"total_count":1}})"
            "\n"},
      {".data.alpha", "raw a<b\n"},
      {".data.issues[] | .subject, .id", "raw two\njson 2\n"},
      // Objects the program builds keep its order.
      {"{z: 1, a: .data.zeta}", "json {\"z\":1,\"a\":1}\n"},
      {"empty", ""},
      {".data.missing", "json null\n"},
      {"1.5, 1e100, (1/3), infinite, nan",
       "json 1.5\njson 1e+100\njson 0.3333333333333333\njson 1.7976931348623157e+308\n"
       "json null\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(run(c.program, env), c.lines);
  }
}

TEST(JqFilter, IntegersBeyondDoubleKeepTheirDigitsWhenPassedThrough) {
  // 2^53 + 1 and 2^53 + 2 round to the same double; each keeps its own digits.
  Envelope env =
      answer(R"({"issues":[{"id":9007199254740993,"n":1},{"id":9007199254740994,"n":2}],)"
             R"("big":123456789012345678901234567890})");
  struct Case {
    std::string program;
    std::string lines;
  };
  const Case cases[] = {
      {".data.issues[].id", "json 9007199254740993\njson 9007199254740994\n"},
      {".data.issues | map({id}) | reverse",
       R"(json [{"id":9007199254740994},{"id":9007199254740993}])"
       "\n"},
      {".data.issues | sort_by(.n) | .[0]", "json {\"id\":9007199254740993,\"n\":1}\n"},
      {".data.big", "json 123456789012345678901234567890\n"},
      {".data.issues[] | select(.n == 2) | .id", "json 9007199254740994\n"},
      // A number the program computes is a double, as in jq.
      {".data.issues[0].id + 0", "json 9007199254740992\n"},
      {".data.issues[0].n + 1", "json 2\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(run(c.program, env), c.lines);
  }
}

TEST(JqFilter, TheOnlyBigIntegerKeepsItsDigitsToo) {
  EXPECT_EQ(run(".data.id", answer(R"({"id":9007199254740993})")), "json 9007199254740993\n");
}

TEST(JqFilter, FailureEnvelopeAndRecordsAreFilteredAsPrinted) {
  Envelope failure = output::ErrorEnvelope(Value::Number(404), "HTTP 404: Not Found", "");
  EXPECT_EQ(run(".", failure),
            "json {\"ok\":false,\"error\":{\"code\":404,\"message\":\"HTTP 404: Not Found\"}}\n");
  EXPECT_EQ(run(".error.code, .ok", failure), "json 404\njson false\n");

  Value summary = Value::MakeRecord();
  summary.AddField("total", Value::Number(2));
  summary.AddField("failed", Value::Number(1));
  summary.AddField("note", Value::String(""), /*omit_empty=*/true);
  EXPECT_EQ(run(".data", output::SuccessEnvelope(summary, std::nullopt)),
            "json {\"total\":2,\"failed\":1}\n");
}

TEST(JqFilter, ErrorsReadAsOneLine) {
  Envelope env = answer(R"({"n":1})");
  struct Case {
    std::string program;
    std::string text;
  };
  const Case cases[] = {
      {".foo bar",
       "compile: invalid --jq expression: syntax error, unexpected IDENT, expecting $end (Unix "
       "shell quoting issues?) at <top-level>, line 1"},
      {"nosuch(1)",
       "compile: invalid --jq expression: nosuch/1 is not defined at <top-level>, line 1"},
      {"import \"m\" as m; .",
       "compile: invalid --jq expression: modules cannot be loaded (import, include, module)"},
      {"  # a comment\n include \"m\"; .",
       "compile: invalid --jq expression: modules cannot be loaded (import, include, module)"},
      {"\nimport \"x\" as x; .",
       "compile: invalid --jq expression: modules cannot be loaded (import, include, module)"},
      // A longer name that starts with one of those words is an ordinary one.
      {"importance",
       "compile: invalid --jq expression: importance/0 is not defined at <top-level>, line 1"},
      {".data.n.x", "run: --jq failed: Cannot index number with string \"x\""},
      {"error({a: 1})", "run: --jq failed: {\"a\":1} (not a string)"},
      {"\"stop here\\n\" | halt_error", "run: --jq failed: stop here"},
      // Results that come before the error are not lost.
      {"1, \"two\", error(\"three\")", "json 1\nraw two\nrun: --jq failed: three"},
      {"1, (\"stop\\n\" | halt_error)", "json 1\nrun: --jq failed: stop"},
      // Any status but 0 is a failure, 1 too; with 0 the output just ends.
      {"\"one\" | halt_error(1)", "run: --jq failed: one"},
      {"1, (\"zero\" | halt_error(0)), 2", "json 1\n"},
      // halt ends the output without an error.
      {"1, halt, 2", "json 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    EXPECT_EQ(run(c.program, env), c.text);
  }
}

TEST(JqFilter, ProgramSeesNoEnvironment) {
  setenv("QV_JQ_TEST_SECRET", "s3cret-value", 1);
  Envelope env = answer(R"({"n":1})");
  EXPECT_EQ(run("$ENV.QV_JQ_TEST_SECRET, env.QV_JQ_TEST_SECRET, ($ENV | length)", env),
            "json null\njson null\njson 0\n");
  unsetenv("QV_JQ_TEST_SECRET");
}

TEST(JqFilter, DeeplyNestedAnswersAreWalkedWithoutRecursion) {
  const int depth = 5000;
  std::string json = R"({"d":)" + std::string(depth, '[') + "1" + std::string(depth, ']') + "}";
  Envelope env = answer(json);
  std::string out = run(".data.d", env);
  EXPECT_EQ(out, "json " + std::string(depth, '[') + "1" + std::string(depth, ']') + "\n");
}

TEST(JqFilter, OneProgramRunsOnSeveralEnvelopes) {
  Result<output::jq::Program> program = output::jq::Program::Compile(".data.n[]");
  ASSERT_TRUE(program.ok());
  // Takes at most `wanted` results.
  auto take = [&](const std::string& numbers, int wanted) {
    std::string texts;
    int seen = 0;
    Status ran = program->Run(answer(R"({"n":)" + numbers + "}"), [&](const output::jq::Line& l) {
      texts += l.text + " ";
      return ++seen == wanted ? Fail("enough") : Status{};
    });
    return texts + (ran.ok() ? "end" : ran.error().message);
  };
  EXPECT_EQ(take("[1]", 5), "1 end");
  EXPECT_EQ(take("[2,3]", 5), "2 3 end");
  // One that was stopped halfway starts afresh on the next envelope.
  EXPECT_EQ(take("[4,5,6]", 1), "4 enough");
  EXPECT_EQ(take("[7,8]", 5), "7 8 end");
}

// Results are handed on as they come, so a program without end runs in constant memory until
// the one who takes them stops it: by an error of its own, or by a write that fails.
TEST(JqFilter, EndlessProgramStopsWhenItsResultsAreRefused) {
  Result<output::jq::Program> program = output::jq::Program::Compile("repeat(\"y\")");
  ASSERT_TRUE(program.ok());
  Envelope env = answer(R"({"n":1})");
  int seen = 0;
  Status stopped = program->Run(env, [&](const output::jq::Line& line) {
    EXPECT_TRUE(seen == 0 || line.text == "y") << line.text;
    return ++seen == 1000 ? Fail("enough") : Status{};
  });
  EXPECT_EQ(stopped.error().message, "enough");
  EXPECT_EQ(seen, 1000);

  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  Status written = output::jq::PrintFiltered(full, env, *program);
  std::fclose(full);
  EXPECT_EQ(written.error().message, "write output: no space left on device");
}

}  // namespace
}  // namespace qv
