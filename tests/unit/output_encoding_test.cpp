// UTF-8 helpers of the printed forms on arbitrary bytes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

#include "output/encoding.h"

namespace qv {
namespace {

// One code point per valid sequence and per invalid byte, decoded one by one.
size_t CountByDecoding(std::string_view s) {
  // The loop header advances only the count. The index moves by the byte length DecodeUTF8
  // returns, so that length must be at least 1 or the loop would not end.
  size_t count = 0;
  for (size_t i = 0; i < s.size(); ++count) {
    int32_t cp;
    i += output::encoding::DecodeUTF8(s, i, cp);
  }
  return count;
}

// Fixed cases pin the expected numbers. Random strings then compare CodePointCount with the slower
// loop above, which decodes the joined string from its start.
TEST(OutputEncoding, CodePointCountOnArbitraryBytes) {
  EXPECT_EQ(output::encoding::CodePointCount(""), 0u);
  EXPECT_EQ(output::encoding::CodePointCount("abcdefghij"), 10u);
  EXPECT_EQ(output::encoding::CodePointCount("中文 abc"), 6u);
  EXPECT_EQ(output::encoding::CodePointCount("\xE4\xB8"), 2u);  // truncated: two bytes
  // A broken sequence does not swallow the character after it: two stray bytes and the x give 3.
  EXPECT_EQ(output::encoding::CodePointCount("\xE4\xB8x"), 3u);
  EXPECT_EQ(output::encoding::CodePointCount("\xED\xA0\x80"), 3u);  // encoded surrogate
  EXPECT_EQ(output::encoding::CodePointCount("\xF0\x9F\x98\x80!"), 2u);
  // Pieces can join into something new: "\xE1\x80" followed by "\x80" is one valid three-byte
  // sequence, so the expected count is not the sum over the pieces. The others include overlong
  // forms, a surrogate and a value above U+10FFFF.
  const std::string pieces[] = {"a",
                                "abcdefgh",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xE1\x80",
                                "\xED\x9F\xBF",
                                "\xED\xA0\x80",
                                "\xEF\xBF\xBD",
                                "\xF0\x9F\x98\x80",
                                "\x80",
                                "\xFF",
                                "\xC0\xAF",
                                "\xE0\x80\x80",
                                "\xF4\x90\x80\x80"};
  // The fixed seed gives the same strings on each run, so a failure can be repeated.
  std::mt19937 rng(11);
  for (int round = 0; round < 50000; ++round) {
    std::string s;
    // From 0 to 11 pieces, so the empty string comes up too.
    int n = static_cast<int>(rng() % 12);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    ASSERT_EQ(output::encoding::CodePointCount(s), CountByDecoding(s)) << testing::PrintToString(s);
  }
}

TEST(OutputEncoding, JSONStringsReadBackAsTheMendedTextWithoutRawSpecials) {
  // U+2027 and U+2068 differ from the separators U+2028 and U+2029 in a single byte, which catches
  // an escape that matches only part of the sequence.
  const std::string pieces[] = {"a",
                                "<",
                                ">",
                                "&",
                                "\"",
                                "\\",
                                "\n",
                                "\x01",
                                "\x7f",
                                "\xC3\xA9",
                                "\xE4\xB8\xAD",
                                "\xE2\x80\xA8",
                                "\xE2\x80\xA9",
                                "\xE2\x80\xA7",
                                "\xE2\x81\xA8",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xE2\x80",
                                "\xED\xA0\x80",
                                "\xC2"};
  std::mt19937 rng(5);
  for (int round = 0; round < 50000; ++round) {
    std::string s;
    int n = static_cast<int>(rng() % 10);
    for (int k = 0; k < n; ++k) s += pieces[rng() % std::size(pieces)];
    std::string json;
    output::encoding::AppendJSONString(json, s);
    // These characters may appear in the input, so finding none in the output means they were
    // escaped.
    ASSERT_EQ(json.find_first_of("<>&"), std::string::npos) << json;
    ASSERT_EQ(json.find("\xE2\x80\xA8"), std::string::npos) << json;
    ASSERT_EQ(json.find("\xE2\x80\xA9"), std::string::npos) << json;
    // With exceptions off, a text that does not parse gives a discarded value, which the is_string
    // check then reports together with the text.
    nlohmann::json back = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(back.is_string()) << testing::PrintToString(json);
    // Invalid bytes cannot survive the round trip, so the result is compared with the mended
    // input, not with s itself.
    ASSERT_EQ(back.get<std::string>(), output::encoding::ToValidUTF8(s))
        << testing::PrintToString(s);
  }
}

}  // namespace
}  // namespace qv
