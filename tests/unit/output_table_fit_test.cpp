// Text on a terminal: display widths, cutting and wrapping without breaking characters, and the
// fitting of table columns to a width.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/display_width.h"
#include "output/encoding.h"
#include "output/table_fit.h"

namespace qv {
namespace {

TEST(DisplayWidth, CountsColumnsAsATerminalShowsThem) {
  struct Case {
    std::string text;
    size_t width;
  };
  const Case cases[] = {
      {"", 0},
      {"plain", 5},
      {"修复登录", 8},           // CJK: two columns each
      {"ｆｕｌｌ", 8},           // fullwidth forms
      {"e\u0301t\u00e9", 3},     // a combining accent takes none
      {"\xF0\x9F\x98\x80!", 3},  // an emoji is wide
      {"한국어", 6},             // Hangul syllables
      {"a\tb", 2},               // control characters show nothing
      {"\xFF", 1},               // an invalid byte shows as one replacement character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(output::display::Width(c.text), c.width);
  }
}

TEST(DisplayWidth, ShortenNeverCutsInsideACharacter) {
  struct Case {
    std::string text;
    size_t width;
    std::string shortened;
  };
  const Case cases[] = {
      {"short", 10, "short"},
      {"exactly10!", 10, "exactly10!"},
      {"a longer text", 8, "a longe\u2026"},
      // A wide character that would stick out is left out whole; the cell is then narrower.
      {"登录失败的问题", 6, "登录\u2026"},
      {"登录失败的问题", 7, "登录失\u2026"},
      {"ab登录", 4, "ab\u2026"},
      // A combining mark stays with its letter.
      {"ae\u0301bcdef", 4, "ae\u0301b\u2026"},
      {"anything", 1, "\u2026"},
      {"anything", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.width));
    std::string out = output::display::Shorten(c.text, c.width);
    EXPECT_EQ(out, c.shortened);
    EXPECT_TRUE(output::encoding::IsValidUTF8(out));
    EXPECT_LE(output::display::Width(out), c.width);
  }
}

TEST(DisplayWidth, WrapBreaksBetweenWordsAndInsideOnlyWhatIsTooWide) {
  struct Case {
    std::string text;
    size_t width;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"short", 10, {"short"}},
      {"the quick brown fox", 9, {"the quick", "brown fox"}},
      {"the quick brown fox", 8, {"the", "quick", "brown", "fox"}},
      {"a\n\nb", 5, {"a", "", "b"}},                              // its own breaks stay
      {"  indented text here", 10, {"  indented", "text here"}},  // the indentation too
      {"word  two", 20, {"word  two"}},                           // blanks inside a line stay
      {"end   ", 10, {"end"}},                                    // trailing blanks go
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"see https://example.test/a/long/path now",
       12,
       {"see", "https://exam", "ple.test/a/l", "ong/path now"}},
      {"登录失败的问题", 5, {"登录", "失败", "的问", "题"}},  // wide characters whole
      {"tab\there", 20, {"tab    here"}},
      {"ab", 0, {"a", "b"}},          // no room at all: a character a line
      {"\u200B b", 5, {"\u200B b"}},  // blanks after characters of no width stay
      {"\u200B abcdef", 5, {"\u200B", "abcde", "f"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + " @" + std::to_string(c.width));
    std::vector<std::string> lines = output::display::Wrap(c.text, c.width);
    EXPECT_EQ(lines, c.lines);
    for (const std::string& line : lines) {
      EXPECT_LE(output::display::Width(line), std::max<size_t>(c.width, 1)) << line;
    }
  }
}

// Rows of one header and one item, each cell as wide as its text.
std::vector<std::vector<std::string>> oneRow(const std::vector<std::string>& cells) {
  return {cells, cells};
}

TEST(FitToWidth, CutsTheWidestFirstAndNeverTheNumber) {
  auto rows = oneRow({std::string(30, '9'), "short", std::string(60, 'n')});
  std::vector<output::table::ColumnRole> roles{
      {.never_cut = true, .never_drop = true}, {.never_drop = true}, {}};
  EXPECT_TRUE(output::table::FitToWidth(rows, 60, roles).empty());
  EXPECT_EQ(rows[1], (std::vector<std::string>{std::string(30, '9'), "short",
                                               std::string(20, 'n') + "\u2026"}));
}

TEST(FitToWidth, LeavesOutTheWidestThatMayGoWhenCutsGetUnreadable) {
  // Eight wide columns cannot share 40 columns readably: the widest go first (the rightmost of
  // equals), the two that may not go stay, and what is left is cut to a common width.
  std::vector<std::string> cells{"1", std::string(30, 's')};
  for (int c = 0; c < 8; ++c) cells.push_back(std::string(20 + static_cast<size_t>(c), 'x'));
  auto rows = oneRow(cells);
  std::vector<output::table::ColumnRole> roles(cells.size());
  roles[0] = {.never_cut = true, .never_drop = true};
  roles[1] = {.never_drop = true};
  std::vector<size_t> dropped = output::table::FitToWidth(rows, 40, roles);
  EXPECT_EQ(dropped, (std::vector<size_t>{3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(rows[1], (std::vector<std::string>{"1", std::string(16, 's') + "\u2026",
                                               std::string(16, 'x') + "\u2026"}));
}

TEST(FitToWidth, ExtraColumnsTakeOnlyTheRoomLeftWhole) {
  std::vector<output::table::ColumnRole> roles{
      {.never_drop = true}, {.extra = true}, {.extra = true}, {.extra = true}};
  struct Case {
    size_t width;
    std::vector<size_t> dropped;
  };
  // "aaaa" then extras of 10, 3 and 2 columns, two blanks between columns.
  const Case cases[] = {
      {30, {}},        // everything fits
      {14, {1}},       // the ten-wide one does not, the two after it do
      {10, {1, 3}},    // only the three-wide one
      {4, {1, 2, 3}},  // no room beyond the first
      {3, {1, 2, 3}},  // the first is cut: no extra column then
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    auto rows = oneRow({"aaaa", std::string(10, 'b'), "ccc", "dd"});
    EXPECT_EQ(output::table::FitToWidth(rows, c.width, roles), c.dropped);
    EXPECT_EQ(rows[0].size(), 4 - c.dropped.size());
  }
}

// Cells are cut down to 16 columns before a column is left out; below that the widest one that
// may go is left out, the rightmost of equals.
TEST(FitToWidth, CutsToSixteenBeforeLeavingOutTheRightmostOfTheWidest) {
  const std::vector<output::table::ColumnRole> roles(2);
  const std::string x(40, 'x'), y(40, 'y');
  std::vector<std::vector<std::string>> rows = {{x, y}};
  EXPECT_TRUE(output::table::FitToWidth(rows, 16 + 2 + 16, roles).empty());
  EXPECT_EQ(rows[0], (std::vector<std::string>{output::display::Shorten(x, 16),
                                               output::display::Shorten(y, 16)}));
  EXPECT_EQ(output::display::Width(rows[0][0]), 16u);

  rows = {{x, y}};
  EXPECT_EQ(output::table::FitToWidth(rows, 16 + 2 + 15, roles), std::vector<size_t>{1});
  EXPECT_EQ(rows[0], std::vector<std::string>{output::display::Shorten(x, 33)});
}

}  // namespace
}  // namespace qv
