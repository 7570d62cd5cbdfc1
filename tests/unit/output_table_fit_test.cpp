// List tables fitted to a terminal: display widths, cutting without breaking characters, which
// columns are shown in which order, and the closing note.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "output/display_width.h"
#include "output/encoding.h"
#include "output/envelope.h"
#include "output/forms.h"
#include "output/table_fit.h"
#include "output/value.h"

namespace qv {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string fitted(const std::string& json, size_t width) {
  std::optional<Value> data = output::ParseJSON(json);
  EXPECT_TRUE(data.has_value()) << json;
  Result<std::string> text =
      output::forms::RenderFittedTable(output::SuccessEnvelope(data, std::nullopt), width);
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : "";
}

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

// Twelve issues as the forge lists them: nested members, long subjects in Chinese.
std::string chineseIssues() {
  std::string items;
  const char* subjects[] = {"修复登录页面在代理服务器后面无法打开的问题",
                            "批量关闭议题时显示每一项的结果和错误信息", "文档：CSV 输入格式说明"};
  for (int i = 0; i < 12; ++i) {
    if (i) items += ",";
    items += R"({"id":)" + std::to_string(1000 + i) + R"(,"subject":")" + subjects[i % 3] +
             R"(","status_name":"open",)"
             R"("created_at":"2026-11-05 09:44","updated_at":"2026-11-11 14:31",)"
             R"("author":{"login":"tomas"},"issue_tags":[{"name":"bug"}],)"
             R"("description":"报告于测试期间，详细说明见附件和评论区的讨论记录",)"
             R"("priority_id":2,"done_ratio":0,"journals":[])"
             "}";
  }
  return R"({"status":0,"total_count":12,"issues":[)" + items + "]}";
}

TEST(FittedTable, ChineseIssuesFitEightyColumns) {
  std::string text = fitted(chineseIssues(), 80);
  std::vector<std::string> out = lines(text);
  ASSERT_GE(out.size(), 14u) << text;
  for (const std::string& line : out) {
    EXPECT_LE(output::display::Width(line), 80u) << line;
    EXPECT_TRUE(output::encoding::IsValidUTF8(line)) << line;
  }
  // id first and whole, the subject right after the priority keys, cut with an ellipsis.
  EXPECT_EQ(out[0].rfind("id  ", 0), 0u) << out[0];
  EXPECT_NE(out[0].find("subject"), std::string::npos) << out[0];
  EXPECT_EQ(out[2].rfind("1000  ", 0), 0u) << out[2];
  EXPECT_NE(out[2].find("\u2026"), std::string::npos) << out[2];
  EXPECT_NE(out[2].find("修复登录"), std::string::npos) << out[2];
  // No JSON text in any cell; the left-out columns are named at the end.
  for (size_t i = 0; i + 1 < out.size(); ++i) EXPECT_EQ(out[i].find('{'), std::string::npos);
  std::string note = text.substr(text.find("not shown: "));
  for (const char* name : {"author", "issue_tags", "journals"}) {
    EXPECT_NE(note.find(name), std::string::npos) << note;
  }
  EXPECT_NE(note.find("(--format json shows everything)"), std::string::npos) << note;
}

TEST(FittedTable, ColumnOrderWhenEverythingFits) {
  std::string text =
      fitted(R"([{"zeta":"z","subject":"Fix it","id":7,"updated_at":"u","labels":["a"]},)"
             R"({"zeta":"y","subject":"Other","id":8,"updated_at":"v","labels":{"x":1}}])",
             200);
  EXPECT_EQ(text,
            "id  updated_at  subject  zeta\n"
            "--  ----------  -------  ----\n"
            "7   u           Fix it   z\n"
            "8   v           Other    y\n"
            "not shown: labels (--format json shows everything)\n");
}

TEST(FittedTable, ColumnWithAnObjectInALaterItemIsLeftOut) {
  std::string text = fitted(R"([{"id":1,"owner":null},{"id":2,"owner":{"login":"x"}}])", 80);
  EXPECT_EQ(text, "id\n--\n1\n2\nnot shown: owner (--format json shows everything)\n");
}

TEST(FittedTable, WidestCellsAreCutFirstAndIdNever) {
  std::string id(30, '9');
  std::string text = fitted(
      R"([{"id":")" + id + R"(","name":"short","note":")" + std::string(60, 'n') + R"("}])", 60);
  std::vector<std::string> out = lines(text);
  ASSERT_EQ(out.size(), 3u) << text;
  EXPECT_EQ(out[2], id + "  short  " + std::string(20, 'n') + "\u2026");
  EXPECT_EQ(output::display::Width(out[2]), 60u);
}

TEST(FittedTable, ColumnsThatFindNoRoomAreLeftOutAndNamed) {
  // Eight wide columns cannot share 40 columns readably: the widest go, the id and the subject
  // stay, and the note is broken between names.
  std::string item = R"({"id":1,"subject":")" + std::string(30, 's') + R"(")";
  for (int c = 0; c < 8; ++c) {
    item += ",\"col" + std::to_string(c) + "\":\"" + std::string(20 + c, 'x') + "\"";
  }
  item += "}";
  std::string text = fitted("[" + item + "]", 40);
  std::vector<std::string> out = lines(text);
  for (const std::string& line : out) EXPECT_LE(output::display::Width(line), 40u) << line;
  EXPECT_EQ(out[0].rfind("id  subject", 0), 0u) << text;
  for (int c = 1; c < 8; ++c) EXPECT_NE(text.find("col" + std::to_string(c)), std::string::npos);
  EXPECT_NE(text.find("(--format json shows everything)"), std::string::npos);
}

// The note is broken where one more word would make its line wider than the terminal: a line of
// exactly the width stays whole, one column more is broken.
TEST(FittedTable, TheNoteIsBrokenOnlyWhereItWouldBeWiderThanTheTerminal) {
  const std::string json = R"([{"id":1,"a":{"x":1}}])";
  const std::string note = "not shown: a (--format json shows everything)";
  ASSERT_EQ(note.size(), 45u);
  EXPECT_EQ(fitted(json, 45), "id\n--\n1\n" + note + "\n");
  EXPECT_EQ(fitted(json, 44), "id\n--\n1\nnot shown: a\n(--format json shows everything)\n");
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

TEST(FittedTable, ControlsInNamesAndCellsAreShownVisibly) {
  // Keys and texts come from the forge: neither the header, the cells nor the closing note may
  // carry a raw escape sequence to the terminal.
  std::string text =
      fitted(R"([{"id":1,"sub\u001b]0;x\u0007":"a\u001b[2Jb","ta\u001bgs":["x"]}])", 80);
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_NE(text.find("sub\\x1b]0;x\\x07"), std::string::npos) << text;
  EXPECT_NE(text.find("a\\x1b[2Jb"), std::string::npos) << text;
  EXPECT_NE(text.find("not shown: ta\\x1bgs"), std::string::npos) << text;
}

TEST(FittedTable, OtherShapesAreAsInThePlainTable) {
  for (const std::string& json :
       {std::string(R"({"status":0,"message":"done"})"), std::string("[]"),
        std::string(R"([{"a":{"b":1},"c":[2]}])"),  // nothing but structure: nothing left out
        std::string(R"({"tags":["a","b"]})"), std::string(R"({"issues":[],"meta":{"a":1}})")}) {
    SCOPED_TRACE(json);
    Envelope env = output::SuccessEnvelope(output::ParseJSON(json), std::nullopt);
    EXPECT_EQ(*output::forms::RenderFittedTable(env, 20), *output::forms::RenderTable(env));
  }
}

}  // namespace
}  // namespace qv
