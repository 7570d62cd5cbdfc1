// The shortcut for plain text in YAML scalars against the full analysis: on many random texts
// built from the characters that decide a style, both must write the same.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "output/encoding.h"
#include "output/yaml_scalar.h"

namespace qv {
namespace {

std::string Written(std::string_view s, bool is_key, bool analyzed) {
  std::string out;
  if (analyzed) {
    output::yaml::AppendStringAnalyzed(out, output::encoding::ToValidUTF8(s), is_key, 4);
  } else {
    output::yaml::AppendString(out, s, is_key, 4);
  }
  return out;
}

TEST(OutputYAMLScalar, ShortcutWritesWhatTheFullAnalysisWrites) {
  // Some pieces matter only once joined: "2024-01-0" followed by "7" forms a date. The NUL is
  // built with a count because the literal "\0" would convert to an empty string. The last entries
  // include stray, overlong, truncated and surrogate byte sequences, which can also land next to
  // each other.
  const std::string pieces[] = {"a",
                                "Z",
                                "7",
                                "0",
                                "x1",
                                " ",
                                ":",
                                "#",
                                "-",
                                "?",
                                ".",
                                ",",
                                "[",
                                "]",
                                "{",
                                "}",
                                "&",
                                "*",
                                "!",
                                "|",
                                ">",
                                "'",
                                "\"",
                                "%",
                                "@",
                                "`",
                                "\\",
                                "~",
                                "_",
                                "/",
                                "+",
                                "e",
                                "true",
                                "null",
                                "no",
                                "2024-01-0",
                                "T10:3",
                                "\t",
                                "\n",
                                "\r",
                                std::string(1, '\0'),
                                "\x7f",
                                "\xC2\x85",
                                "\xC2\xA0",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xE2\x80\xA8",
                                "\xE2\x80\xA9",
                                "\xEF\xBB\xBF",
                                "\xEF\xBF\xBD",
                                "\xEF\xBF\xBE",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xC0\xAF",
                                "\xE2\x82",
                                "\xED\xA0\x80",
                                "\xC2",
                                "\xE0\x80\x80"};
  // The fixed seed gives the same texts on each run, so a mismatch can be reproduced.
  std::mt19937 rng(7);
  for (int round = 0; round < 200000; ++round) {
    std::string s;
    // Gives 0 to 5 pieces, so the empty string is compared too.
    int n = static_cast<int>(rng() % 6);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    // Position can change the style, so each text is tried both as a value and as a key. The
    // assertion ends the test at the first mismatch.
    for (bool is_key : {false, true}) {
      ASSERT_EQ(Written(s, is_key, false), Written(s, is_key, true))
          << testing::PrintToString(s) << (is_key ? " as a key" : "");
    }
  }
}

TEST(OutputYAMLScalar, PlainTextAtTheEdgesOfTheShortcut) {
  struct Case {
    const char* text;
    const char* yaml;
  };
  const Case cases[] = {
      {"a:b", "a:b"},
      {"a:", "'a:'"},
      {"a: b", "'a: b'"},
      {"a#b", "a#b"},
      {"a #b", "'a #b'"},
      {"中文 #x", "'中文 #x'"},
      {"中:文", "中:文"},
      {"é", "é"},
      {"x\xC2\x85", "\"x\\x85\""},
      {"x\xEF\xBF\xBE", "\"x\\uFFFE\""},
      {"b\xFF", "b\xEF\xBF\xBD"},
      {"https://forge.example/a?b=c#d", "https://forge.example/a?b=c#d"},
      {"2024-11-21T10:01:00+08:00", "\"2024-11-21T10:01:00+08:00\""},
      {"#ecad5e", "'#ecad5e'"},
      {"v1.1", "v1.1"},
      {"1.1", "\"1.1\""},
      // No sexagesimal number: a group after ":" has one or two digits.
      {"1:234", "1:234"},
      {"1:23", "\"1:23\""},
      // No timestamp: nothing may follow its zone.
      {"2024-01-01T10:00:00Zx", "2024-01-01T10:00:00Zx"},
      {"2024-01-01T10:00:00Z", "\"2024-01-01T10:00:00Z\""},
      // Nor is it one when a zone starts with anything but Z or a sign.
      {"2024-01-01T10:00:00x7", "2024-01-01T10:00:00x7"},
      // Binary and octal integers, with a sign before the prefix, after it, or both.
      {"-0b101", "\"-0b101\""},
      {"0o-17", "\"0o-17\""},
      {"-0b-101", "\"-0b-101\""},
      {"-0o+17", "\"-0o+17\""},
      {"-0b102", "-0b102"},
  };
  for (const Case& c : cases) {
    std::string out;
    output::yaml::AppendString(out, c.text, false, 4);
    EXPECT_EQ(out, c.yaml) << c.text;
  }
}

}  // namespace
}  // namespace qv
