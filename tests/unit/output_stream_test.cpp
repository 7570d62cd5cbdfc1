// Every form written to a stream as it is made: long outputs leave in many pieces and still
// hold exactly the bytes of the form's text; an encoding error found late in the data writes
// nothing, and a failed write is reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "output/envelope.h"
#include "output/forms.h"
#include "output/stream_writer.h"
#include "output/value.h"

namespace qv {
namespace {

// What was written to the temporary file `f`, which is then closed.
std::string WrittenAndClosed(std::FILE* f) {
  std::fflush(f);
  std::string text(static_cast<size_t>(std::ftell(f)), '\0');
  std::rewind(f);
  EXPECT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
  std::fclose(f);
  return text;
}

Result<std::string> Printed(const Envelope& env, Format format) {
  std::FILE* f = std::tmpfile();
  EXPECT_NE(f, nullptr);
  Status st = output::PrintTo(f, env, format);
  std::string text = WrittenAndClosed(f);
  if (!st.ok()) {
    EXPECT_EQ(text, "") << "an encoding error writes nothing";
    return st.error();
  }
  return text;
}

void SetTitle(Value& issue, int i) {
  issue.Set("title", Value::String("issue " + std::to_string(i) + " \xE9\x85\x8D"));
}

// Far more than one piece of output: issues with texts of several lines and characters of
// several bytes, one line longer than a piece, and a list a command makes item by item.
Envelope LongAnswer() {
  Value issues = Value::MakeList();
  for (int i = 0; i < 3000; ++i) {
    Value issue = Value::MakeObject();
    issue.Set("id", Value::Number(i));
    issue.Set("title", Value::String("issue " + std::to_string(i) + " \xE9\x85\x8D\xE7\xBD\xAE"));
    issue.Set("body",
              Value::String(i % 3 ? "one line" : "first\n\nsecond\r\n- third\t\xF0\x9F\x98\x80"));
    issue.Set("labels", Value::MakeList());
    issues.Push(std::move(issue));
  }
  Value long_line = Value::MakeObject();
  long_line.Set("id", Value::Number(-1));
  long_line.Set("title",
                Value::String(std::string(70000, 'x') + "\xE9\x85\x8D" + std::string(100, 'y')));
  issues.Push(std::move(long_line));
  Value data = Value::MakeObject();
  data.Set("issues", std::move(issues));
  data.Set("made", Value::GeneratedList(2000, [](size_t i) {
             Value r = Value::MakeRecord();
             r.AddField("number", Value::String(std::to_string(i)));
             r.AddField("error", Value::String(""), /*omit_empty=*/true);
             return r;
           }));
  Meta meta;
  meta.total_count = 3001;
  return output::SuccessEnvelope(std::move(data), meta);
}

TEST(OutputStream, LongOutputsHoldTheBytesOfEachForm) {
  Envelope env = LongAnswer();
  std::string json = output::FormatJSON(env);
  ASSERT_GT(json.size(), 4u * 64 * 1024);
  EXPECT_EQ(*Printed(env, Format::JSON), json);
  EXPECT_EQ(*Printed(env, Format::YAML), output::FormatYAML(env));
  EXPECT_EQ(*Printed(env, Format::Table), output::FormatTable(env));
  // The coloured table of a pipe (CLICOLOR_FORCE) is measured without its colour's sequences.
  {
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    Value states = Value::MakeList();
    for (int i = 0; i < 5000; ++i) {
      Value issue = Value::MakeObject();
      issue.Set("id", Value::Number(i));
      issue.Set("state", Value::String(i % 3 ? "open" : "closed"));
      SetTitle(issue, i);
      states.Push(std::move(issue));
    }
    Envelope coloured = output::SuccessEnvelope(std::move(states), std::nullopt);
    ASSERT_TRUE(output::forms::WriteTable(coloured, f, /*colour=*/true).ok());
    std::string text(static_cast<size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    ASSERT_EQ(std::fread(text.data(), 1, text.size(), f), text.size());
    std::fclose(f);
    std::string want = *output::forms::RenderTable(coloured, /*colour=*/true);
    EXPECT_NE(want.find('\x1b'), std::string::npos);
    EXPECT_EQ(text, want);
  }
  // The table of the list alone, and a list of no objects, whose table is its JSON form.
  Envelope list = output::SuccessEnvelope(*env.data->Find("issues"), std::nullopt);
  EXPECT_EQ(*Printed(list, Format::Table), output::FormatTable(list));
  Value numbers = Value::MakeList();
  for (int i = 0; i < 30000; ++i) numbers.Push(Value::Number(i * 0.5));
  Envelope plain = output::SuccessEnvelope(numbers, std::nullopt);
  EXPECT_EQ(*Printed(plain, Format::Table), output::FormatTable(plain));
}

TEST(OutputStream, ANumberJSONCannotHoldWritesNothingHoweverLateItComes) {
  struct Case {
    const char* name;
    Format format;
    Value data;
    const char* error;
  };
  auto late = [](Value list) {
    for (int i = 0; i < 20000; ++i) list.Push(Value::String("item " + std::to_string(i)));
    list.Push(Value::Number(std::nan("")));
    return list;
  };
  Value in_record = Value::MakeRecord();
  in_record.AddField("items", late(Value::MakeTypedList()));
  Value made = Value::GeneratedList(
      20001, [](size_t i) { return i < 20000 ? Value::String("item") : Value::Number(INFINITY); });
  const char* nan = "encode json: unsupported number: NaN";
  Case cases[] = {
      {"json", Format::JSON, late(Value::MakeList()), nan},
      {"json, a made list", Format::JSON, made, "encode json: unsupported number: +Inf"},
      {"table of a list of no objects", Format::Table, late(Value::MakeList()), nan},
      {"table shown as json", Format::Table, in_record, nan},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> printed = Printed(output::SuccessEnvelope(c.data, std::nullopt), c.format);
    ASSERT_FALSE(printed.ok());
    EXPECT_EQ(printed.error().message, c.error);
  }
}

// A piece ends after its last line break; within one long line it ends before the line's last
// character (which may be incomplete yet), so that no character is ever cut in two.
TEST(OutputStream, APieceEndsBetweenCharacters) {
  const struct {
    const char* name;
    std::string tail;  // what ends a text of one piece
    std::string kept;  // what stays for the next piece
  } cases[] = {
      {"a line break", "a\nbc", "bc"},
      {"one byte", "x", ""},
      {"two bytes", "\xC3\xA9", "\xC3\xA9"},
      {"three bytes", "\xE4\xB8\xAD", "\xE4\xB8\xAD"},
      {"the start of four bytes", "\xF0\x9F\x98", "\xF0\x9F\x98"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string whole = std::string(output::StreamWriter::kPiece, 'a') + c.tail;
    std::FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    output::StreamWriter writer(f);
    std::string text = whole;
    writer.Pass(text);
    EXPECT_EQ(text, c.kept);
    EXPECT_EQ(WrittenAndClosed(f) + text, whole);
  }
}

TEST(OutputStream, AFailedWriteOfALongOutputIsReported) {
  Envelope env = LongAnswer();
  for (Format format : {Format::JSON, Format::YAML, Format::Table}) {
    std::FILE* full = std::fopen("/dev/full", "w");
    if (!full) GTEST_SKIP() << "no /dev/full";
    Status st = output::PrintTo(full, env, format);
    std::fclose(full);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "write output: no space left on device");
  }
}

}  // namespace
}  // namespace qv
