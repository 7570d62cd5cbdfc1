// Forge text shown on a terminal: C0 and C1 controls (but line break and tab) and bytes that are
// not UTF-8 are written visibly; everything else is kept.
#include "util/control_chars.h"

#include <gtest/gtest.h>

#include <string>

namespace qv::util {
namespace {

TEST(ShowControls, WritesControlCharactersVisibly) {
  const struct {
    std::string text;
    std::string shown;
  } cases[] = {
      {"plain text, 中文 and é", "plain text, 中文 and é"},
      {"line\nbreak\tand tab", "line\nbreak\tand tab"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"\x1b[2J\x1b[H", "\\x1b[2J\\x1b[H"},
      {"\x1b]52;c;aGk=\x07", "\\x1b]52;c;aGk=\\x07"},
      {"over\rwrite", "over\\x0dwrite"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"\xc2\x9b"
       "31m C1 CSI",
       "\\u009b31m C1 CSI"},
      {"\xc2\x80 \xc2\x9f \xc2\xa0", "\\u0080 \\u009f \xc2\xa0"},
      // Bytes that are not UTF-8, a lone 0x9b (CSI in an 8-bit terminal) among them.
      {"\x9b"
       "31m",
       "\\x9b31m"},
      {"caf\xe9 \xc3", "caf\\xe9 \\xc3"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},
      // Overlong forms (here of U+0080, which would be a C1 control) and values past U+10FFFF
      // are no characters; the shortest forms next to them are.
      {"\xe0\x82\x80", "\\xe0\\x82\\x80"},
      {"\xe0\xa0\x80", "\xe0\xa0\x80"},
      {"\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"\xf0\x9f\x98\x80 emoji", "\xf0\x9f\x98\x80 emoji"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShowControls(c.text), c.shown) << c.shown;
  std::string out = "kept ";
  AppendShowingControls(out, "\x1b");
  EXPECT_EQ(out, "kept \\x1b");
}

}  // namespace
}  // namespace qv::util
