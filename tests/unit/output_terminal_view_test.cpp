// The terminal views: which members a list leads with, the note on further pages, the card of
// one item, the batch summary, colour, and forge text that stays harmless.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "output/display_width.h"
#include "output/encoding.h"
#include "output/envelope.h"
#include "output/forms.h"
#include "output/style.h"
#include "output/terminal_view.h"
#include "output/value.h"
#include "test_helpers.h"

namespace qv {
namespace {

using testing_support::Parsed;

// The line end that closes the text adds no empty last entry, but blank lines inside it are kept
// as empty strings. The line counts and indexes in the tests below rely on both.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A failed render is recorded with EXPECT because the fatal ASSERT macros cannot be used in a
// function that returns a value; the caller then goes on with an empty text.
std::string shown(const Envelope& env, size_t width, bool colour = false) {
  Result<std::string> text = output::view::Render(env, {width, colour});
  EXPECT_TRUE(text.ok());
  return text.ok() ? *text : "";
}

std::string shown(const std::string& json, size_t width, bool colour = false) {
  return shown(output::SuccessEnvelope(Parsed(json), std::nullopt), width, colour);
}

// The summary record a batch command prints (its engine builds it so).
Value batchSummary(bool dry_run, const std::vector<std::vector<std::string>>& results) {
  // Each entry of results holds the number, the status and, if there is one, the error text, in
  // that order.
  Value list = Value::MakeTypedList();
  int failed = 0;
  for (const auto& r : results) {
    Value record = Value::MakeRecord();
    record.AddField("number", Value::String(r[0]));
    record.AddField("action", Value::String("close"));
    record.AddField("status", Value::String(r[1]));
    // The field is left out when there is no error, so records of one list can differ in their
    // fields.
    if (r.size() > 2) record.AddField("error", Value::String(r[2]));
    // The comparison adds 1 or 0. It counts the word "failed" only, so planned items end up in
    // succeeded, which is the total less this count.
    failed += r[1] == "failed";
    list.Push(std::move(record));
  }
  Value summary = Value::MakeRecord();
  summary.AddField("repository", Value::String("mirvo/quorvik-cli"));
  summary.AddField("dry_run", Value::Bool(dry_run));
  summary.AddField("total", Value::Number(static_cast<double>(results.size())));
  summary.AddField("succeeded", Value::Number(static_cast<double>(results.size()) - failed));
  summary.AddField("failed", Value::Number(failed));
  summary.AddField("duration", Value::String("1.5ms"));
  summary.AddField("results", std::move(list));
  return summary;
}

TEST(TerminalListView, LeadsWithTheMembersThatNameEachKindOfItem) {
  struct Case {
    const char* kind;
    std::string item;
    std::string header;
  };
  // Several member names lead to one column: subject shows as title, project_issues_index or
  // number as #, assigned_to or assignees as assignee or under its own name. Members that are no
  // leads follow with id first and the others by name, as in "id    created_at  status_id". A
  // repository leads with full_name, and its plain name moves to the rest.
  const Case cases[] = {
      {"issue",
       R"({"id":1001,"project_issues_index":1,"subject":"S","status_name":"open","status_id":1,)"
       R"("author":{"login":"a"},"assigned_to":{"login":"b"},"updated_at":"u","created_at":"c"})",
       "#  title  state  author  assignee  updated  id    created_at  status_id"},
      {"pull request",
       R"({"id":1,"title":"T","state":"merged","user":{"login":"u"},"updated_at":"x","head":"h"})",
       "id  title  state   author  updated  head"},
      {"release", R"({"id":401,"name":"v1 preview","tag_name":"v1","prerelease":true})",
       "id   name        prerelease  tag_name"},
      {"repository",
       R"({"id":100,"name":"cli","full_name":"mirvo/cli","owner":{"login":"mirvo"},"private":false})",
       "id   full_name  owner  name  private"},
      {"milestone", R"({"id":102,"name":"v0.2","status":"opening","effective_date":"d"})",
       "id   name  status   effective_date"},
      {"commit", R"({"sha":"abc","message":"m","author":{"name":"N","email":"e"}})",
       "sha  message  author"},
      {"build", R"({"id":61,"number":61,"status":"success","branch":"master"})",
       "#   status   id  branch"},
      {"several assignees", R"({"id":3,"title":"t","assignees":[{"login":"a"},{"login":"b"}]})",
       "id  title  assignees"},
      // A number is no state word, and an item without any of the names keeps its own order.
      {"numeric state", R"({"id":1,"name":"n","state":3,"author":{"login":"a"}})",
       "id  name  author  state"},
      {"nothing known", R"({"b":"x","a":1})", "a  b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The item is made a list of one, on a terminal wide enough that no column has to go. The
    // blanks in each expected header follow from the cells of that one item, so changing a value
    // in an item can change its header.
    std::vector<std::string> out = lines(shown("[" + c.item + "]", 200));
    // Header, rule and one row are the least a list prints; stopping here keeps out[0] from being
    // read in an empty vector.
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(out[0], c.header);
  }
}

TEST(TerminalListView, NestedMembersShowByLoginOrNameAndTheRestIsNamed) {
  std::string text = shown(
      R"([{"id":1,"title":"t","milestone":{"id":3,"name":"v1"},"labels":[{"name":"bug"},)"
      R"({"name":"ui"}],"links":{"self":"x"},"journals":[]},)"
      R"({"id":2,"title":"u","milestone":null,"labels":[],"links":{"self":"y"},"journals":[],)"
      R"("error":"only here"}])",
      200);
  // links has neither a login nor a name and journals is empty in both items, so the two are only
  // named in the note. labels is empty in one item but has names in the other and keeps its
  // column. error is a column although the first item lacks it.
  EXPECT_EQ(text,
            "id  title  labels   milestone  error\n"
            "--  -----  ------   ---------  -----\n"
            "1   t      bug, ui  v1         \n"  // the empty last cell leaves the blanks before it
            "2   u                          only here\n"
            "not shown: journals, links (--format json shows everything)\n");
}

// The note is broken where one more word would make its line wider than the terminal: a line of
// exactly the width stays whole, one column more is broken.
TEST(TerminalListView, TheNoteIsBrokenOnlyWhereItWouldBeWiderThanTheTerminal) {
  const std::string json = R"([{"id":1,"a":{"x":1}}])";
  // "not shown: a" takes 12 columns, the blank 1 and the part in brackets 32, together 45. At 44
  // that part moves to the next line as a whole instead of being broken at its last blank.
  const std::string note = "not shown: a (--format json shows everything)";
  ASSERT_EQ(note.size(), 45u);
  EXPECT_EQ(shown(json, 45), "id\n--\n1\n" + note + "\n");
  EXPECT_EQ(shown(json, 44), "id\n--\n1\nnot shown: a\n(--format json shows everything)\n");
}

// Three issues of seven, as a forge's first page of three lists them.
Envelope firstPage() {
  // The id runs from 1001 and the issue number from 1, so a view that mixed up the two would show
  // it. fixed_version has an id but no name, which leaves it without a text to show.
  std::string items;
  const char* subjects[] = {"Table output misaligns wide characters",
                            "Add --dry-run to batch commands", "Login fails behind a proxy"};
  for (int i = 0; i < 3; ++i) {
    items += std::string(i ? "," : "") + R"({"id":)" + std::to_string(1001 + i) +
             R"(,"project_issues_index":)" + std::to_string(i + 1) + R"(,"subject":")" +
             subjects[i] + R"(","status_name":")" + (i == 0 ? "closed" : "open") +
             R"(","author":{"login":"tomas"},"assigned_to":{"login":"lina"},)"
             R"("updated_at":"2026-11-1)" +
             std::to_string(i) +
             R"( 14:31","issue_tags":[{"id":1,"name":"bug"}],"fixed_version":{"id":7},)"
             R"("description":"Reported while testing","done_ratio":0})";
  }
  // Page 1 of 3 items covers 3 of 7, so the note on a next page is due.
  Meta meta;
  meta.page = 1;
  meta.limit = 3;
  meta.total_count = 7;
  return output::SuccessEnvelope(Parsed(R"({"status":0,"total_count":7,"issues":[)" + items + "]}"),
                                 meta);
}

// The columns beside the title take 3 + 8 + 8 + 10 + 16 = 45 with their gaps, and the title's own
// gap takes 2. That leaves 33 for a title of 38, so 32 characters and the ellipsis are shown. In
// the note fixed_version stands first because it has no text; the other four had one but found no
// room.
TEST(TerminalListView, AnIssueListOnEightyColumns) {
  // The leads do not fit whole: the title is cut, and no other column finds room.
  EXPECT_EQ(
      shown(firstPage(), 80),
      "#  title                              state   author  assignee  updated\n"
      "-  -----                              -----   ------  --------  -------\n"
      "1  Table output misaligns wide char\u2026  closed  tomas   lina      2026-11-10 14:31\n"
      "2  Add --dry-run to batch commands    open    tomas   lina      2026-11-11 14:31\n"
      "3  Login fails behind a proxy         open    tomas   lina      2026-11-12 14:31\n"
      "showing 3 of 7; next: --page 2\n"
      "not shown: fixed_version, id, description, done_ratio, issue_tags\n"
      "(--format json shows everything)\n");
}

TEST(TerminalListView, NarrowTerminalsCutTheTitleThenLeaveOutLeadsWidestFirst) {
  Envelope env = firstPage();
  for (size_t width = 20; width <= 140; width += 5) {
    SCOPED_TRACE(width);
    std::vector<std::string> out = lines(shown(env, width));
    // Width counts columns, not bytes: the ellipsis is three bytes long but one column wide, so
    // comparing line.size() would fail on lines that fit.
    for (const std::string& line : out) EXPECT_LE(output::display::Width(line), width) << line;
    // The number is there and whole at every width, the title too (cut where it must be).
    EXPECT_EQ(out[0].rfind("#  title", 0), 0u) << out[0];
    // Index 2 is the first row, after the header and the rule.
    EXPECT_EQ(out[2].rfind("1  Table", 0), 0u) << out[2];
  }
  // Cutting the title below a readable width would be needed to keep the time of change.
  std::vector<std::string> fifty = lines(shown(env, 50));
  // Keeping the 16 columns of updated would leave the title 50 - 47 = 3 columns. Without it and
  // its gap the title has 21, enough for 20 characters and the ellipsis.
  EXPECT_EQ(fifty[0], "#  title                  state   author  assignee");
  EXPECT_EQ(fifty[2], "1  Table output misalig\u2026  closed  tomas   lina");
  // The space left once the leads fit whole goes to the other columns, whole or not at all.
  std::vector<std::string> wide = lines(shown(env, 140));
  // The leads take 85 columns with the title whole. id adds 6, description 24, done_ratio 12 and
  // issue_tags 12, which makes 139 of the 140.
  EXPECT_EQ(wide[0].rfind("#  title  ", 0), 0u);
  EXPECT_NE(wide[0].find("updated           id    description             done_ratio  issue_tags"),
            std::string::npos)
      << wide[0];
}

TEST(TerminalListView, TheNoteOnFurtherPages) {
  struct Case {
    int64_t page, limit, total;
    int shown;
    std::string note;  // empty: none
  };
  // A next page is named where page times limit stays below the total: 2 times 10 is 20 of 50, so
  // page 3 follows, while 2 times 20 is already past 23. Without paging numbers the count is still
  // given, but no page to go to. A total of 0 gives no note even though items are shown.
  const Case cases[] = {
      {1, 20, 23, 20, "showing 20 of 23; next: --page 2"},
      {2, 10, 50, 10, "showing 10 of 50; next: --page 3"},
      {2, 20, 23, 3, ""},  // the last page
      {1, 20, 20, 20, ""},
      {0, 0, 5, 3, "showing 3 of 5"},  // an answer without paging numbers
      {1, 20, 0, 3, ""},
      {INT64_MAX, 20, 5, 1, ""},  // a page far beyond the end, without overflowing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    std::string items;
    for (int i = 0; i < c.shown; ++i) items += std::string(i ? "," : "") + R"({"id":1})";
    Meta meta;
    meta.page = c.page;
    meta.limit = c.limit;
    meta.total_count = c.total;
    std::string text = shown(output::SuccessEnvelope(Parsed("[" + items + "]"), meta), 80);
    std::vector<std::string> out = lines(text);
    // The lines are the header, the rule, one for each item and one more if a note is expected: 20
    // + 2 + 1 = 23 in the first case. The items have nothing but an id, so no line about members
    // left out can upset the count.
    ASSERT_EQ(out.size(), static_cast<size_t>(c.shown) + 2 + !c.note.empty()) << text;
    if (!c.note.empty()) {
      EXPECT_EQ(out.back(), c.note);
    }
  }
}

TEST(TerminalCard, AnIssueWithItsFieldsTextAndLists) {
  std::string issue =
      R"({"id":1002,"project_issues_index":2,"subject":"Add --dry-run to batch commands",)"
      R"("status_name":"open","status_id":1,"author":{"login":"tomas"},)"
      R"("assigned_to":{"login":"mirvo"},"updated_at":"2026-11-11 14:31",)"
      R"("fixed_version":{"id":102,"name":"v0.2"},"parent":{"id":9},"closed_on":null,)"
      R"("journals":[],"watchers":["lina","yun"],)"
      R"("web_url":"https://forge.test/mirvo/quorvik-cli/issues/2",)"
      R"("issue_tags":[{"id":3002,"name":"enhancement","color":"#a2eeef"}],)"
      R"("description":"Reported while testing: every batch command should say what it would )"
      R"(do.\n\nSee the list in the manual."})";
  // The longest label, "fixed_version:", has 14 columns, so values start after 15 and have 25
  // left; the address is broken after exactly 25 and goes on under its own start. closed_on is
  // null and gets no line, whereas the empty journals shows "(none)". parent has no name and falls
  // back to its JSON. The long text and the list of objects come after the short fields, each set
  // off by a blank line.
  EXPECT_EQ(shown(issue, 40),
            "#2 Add --dry-run to batch commands\n"
            "state:         open\n"
            "author:        tomas\n"
            "assignee:      mirvo\n"
            "updated:       2026-11-11 14:31\n"
            "id:            1002\n"
            "fixed_version: v0.2\n"
            "journals:      (none)\n"
            "parent:        {\"id\":9}\n"
            "status_id:     1\n"
            "watchers:      lina, yun\n"
            "web_url:       https://forge.test/mirvo/\n"
            "               quorvik-cli/issues/2\n"
            "\n"
            "Reported while testing: every batch\n"
            "command should say what it would do.\n"
            "\n"
            "See the list in the manual.\n"
            "\n"
            "issue_tags:\n"
            "  id    name         color\n"
            "  --    ----         -----\n"
            "  3002  enhancement  #a2eeef\n");
}

TEST(TerminalCard, TitleLineOfItemsWithoutANumber) {
  struct Case {
    std::string item;
    std::string first_lines;
  };
  // The title line takes full_name before name, then login, and the id only where nothing else
  // names the item. The member used there is not repeated below, but a name that lost to full_name
  // is listed as a field.
  const Case cases[] = {
      {R"({"id":401,"name":"v0.1.0 preview","tag_name":"v0.1.0","body":"First preview."})",
       "v0.1.0 preview\nid:       401\ntag_name: v0.1.0\n\nFirst preview.\n"},
      {R"({"id":100,"full_name":"mirvo/cli","name":"cli","owner":{"login":"mirvo"}})",
       "mirvo/cli\nowner: mirvo\nid:    100\nname:  cli\n"},
      {R"({"id":5,"x":1})", "id 5\nx: 1\n"},
      {R"({"login":"lina","mail":"l@forge.test"})", "lina\nmail: l@forge.test\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(shown(c.item, 80), c.first_lines);
  }
}

// The title line and the text are broken to the width however narrow the terminal, the number
// and long words included; no character is lost.
TEST(TerminalCard, TitleAndTextFitTheNarrowestTerminals) {
  const std::string item = R"({"project_issues_index":12,"subject":"Tables misaligned",)"
                           R"("description":"Seen on a narrow terminal."})";
  for (size_t width = 1; width <= 12; ++width) {
    SCOPED_TRACE(width);
    // A break between words takes the place of a blank, so the text is compared without blanks. At
    // width 1 each character stands on its own line, and even "#12" is split.
    std::string kept;
    for (const std::string& line : lines(shown(item, width))) {
      EXPECT_LE(output::display::Width(line), width) << line;
      for (char c : line) {
        if (c != ' ') kept += c;
      }
    }
    EXPECT_EQ(kept, "#12TablesmisalignedSeenonanarrowterminal.");
  }
}

TEST(TerminalCard, ListsAreShortTables) {
  std::string assets;
  for (int i = 0; i < 12; ++i) {
    assets += std::string(i ? "," : "") + R"({"name":"file-)" + std::to_string(i) +
              R"(.txt","size":)" + std::to_string(100 + i) + "}";
  }
  std::vector<std::string> out =
      lines(shown(R"({"id":401,"name":"v1","assets":[)" + assets + "]}", 80));
  ASSERT_EQ(out.size(), 17u);
  EXPECT_EQ(out[3], "assets:");
  // The name column is 10 wide plus the gap, set by "file-0.txt". The longer "file-10.txt" is
  // among the rows left out and does not widen it.
  EXPECT_EQ(out[4], "  name        size");
  EXPECT_EQ(out[6], "  file-0.txt  100");
  EXPECT_EQ(out[15], "  file-9.txt  109");
  EXPECT_EQ(out[16], "  \u2026 and 2 more");
}

TEST(TerminalBatchView, ItemsAndStatusesWithTheCountsUnderThem) {
  Value summary = batchSummary(
      false, {{"2", "closed"},
              {"99", "failed", "fetch issue: [404] HTTP 404: {\"message\":\"issue not found\"}"}});
  // The error goes under the table, not into a column, and its further lines are indented by the 5
  // columns of "#99: ". The first line is 33 wide; the next word has 17 and with its blank would
  // make 51, one more than the terminal has.
  EXPECT_EQ(shown(output::SuccessEnvelope(summary, std::nullopt), 50),
            "repository: mirvo/quorvik-cli\n"
            "#   status  action\n"
            "-   ------  ------\n"
            "2   closed  close\n"
            "99  failed  close\n"
            "#99: fetch issue: [404] HTTP 404:\n"
            "     {\"message\":\"issue not found\"}\n"
            "2 items: 1 succeeded, 1 failed in 1.5ms\n");
  Value dry = batchSummary(true, {{"2", "planned"}, {"3", "planned"}});
  // A dry run counts planned items and gives neither successes nor a duration.
  EXPECT_EQ(shown(output::SuccessEnvelope(dry, std::nullopt), 80),
            "repository: mirvo/quorvik-cli\n"
            "#  status   action\n"
            "-  ------   ------\n"
            "2  planned  close\n"
            "3  planned  close\n"
            "dry run: 2 planned, nothing was changed\n");
}

TEST(TerminalColour, StatesArePaintedInTheirTones) {
  struct Case {
    std::string data;
    std::string painted;
  };
  // The escape codes 32, 31 and 35 are green, red and magenta, and 0 ends the colour right after
  // the word, so the padding behind it stays unpainted. In a card only the value is painted, not
  // its label.
  const Case cases[] = {
      {R"([{"id":1,"state":"open"}])", "\x1b[32mopen\x1b[0m"},
      {R"([{"id":1,"state":"closed"}])", "\x1b[31mclosed\x1b[0m"},
      {R"([{"id":1,"status":"opening"}])", "\x1b[32mopening\x1b[0m"},
      {R"([{"id":1,"state":"merged"}])", "\x1b[35mmerged\x1b[0m"},
      {R"({"id":1,"title":"t","status_name":"closed"})", "state: \x1b[31mclosed\x1b[0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_NE(shown(c.data, 80, true).find(c.painted), std::string::npos)
        << shown(c.data, 80, true);
  }
  // A state without a tone adds no escape codes at all, even with colour switched on.
  EXPECT_EQ(shown(R"([{"id":1,"state":"pending"}])", 80, true).find('\x1b'), std::string::npos);

  // In a batch the status says how the item went: a success is green whatever its word.
  std::string batch =
      shown(output::SuccessEnvelope(batchSummary(false, {{"2", "closed"}, {"3", "failed", "x"}}),
                                    std::nullopt),
            80, true);
  // The same word "closed" is red as the state of an issue but green here.
  EXPECT_NE(batch.find("2  \x1b[32mclosed\x1b[0m"), std::string::npos) << batch;
  EXPECT_NE(batch.find("3  \x1b[31mfailed\x1b[0m"), std::string::npos) << batch;
  EXPECT_NE(batch.find("\x1b[31m1 failed\x1b[0m"), std::string::npos) << batch;
  std::string dry = shown(
      output::SuccessEnvelope(batchSummary(true, {{"2", "planned"}}), std::nullopt), 80, true);
  // Code 2 is dim: a planned item has neither succeeded nor failed.
  EXPECT_NE(dry.find("\x1b[2mplanned\x1b[0m"), std::string::npos) << dry;
}

TEST(TerminalColour, PaintingNeverMovesAColumn) {
  std::vector<Envelope> envelopes = {
      firstPage(),
      output::SuccessEnvelope(batchSummary(false, {{"2", "closed"}, {"3", "failed", "boom"}}),
                              std::nullopt),
      output::SuccessEnvelope(
          Parsed(R"({"id":1,"title":"t","state":"open","tasks":[{"id":2,"state":"closed"}]})"),
          std::nullopt),
  };
  for (const Envelope& env : envelopes) {
    for (size_t width : {30, 50, 80, 120}) {
      SCOPED_TRACE(width);
      std::string painted = shown(env, width, true);
      // Without this check the comparison below would also pass for a view that painted nothing.
      EXPECT_NE(painted.find('\x1b'), std::string::npos);
      // Widths must be measured on the plain text. If the escape codes were counted, padding, cuts
      // and line breaks would differ between the two renderings.
      EXPECT_EQ(output::style::Unpainted(painted), shown(env, width));
    }
  }
  // The table form of a pipe, coloured: the same bytes once the colour is taken away.
  for (const std::string& data :
       {std::string(
            R"({"issues":[{"id":1,"status_name":"open"},{"id":22,"status_name":"closed"}]})"),
        std::string(R"({"state":"closed","name":"n"})")}) {
    SCOPED_TRACE(data);
    Envelope env = output::SuccessEnvelope(Parsed(data), std::nullopt);
    std::string painted = *output::forms::RenderTable(env, true);
    EXPECT_NE(painted.find("\x1b[31mclosed\x1b[0m"), std::string::npos) << painted;
    // Here the reference is the plain table form, which takes no width, so taking the colour away
    // has to give back its exact bytes.
    EXPECT_EQ(output::style::Unpainted(painted), output::FormatTable(env));
  }
}

TEST(TerminalColour, WhenAStreamGetsColour) {
  testing_support::SavedEnvironment saved({"NO_COLOR", "CLICOLOR_FORCE"});
  struct Case {
    const char* no_color;        // nullptr: unset
    const char* clicolor_force;  // nullptr: unset
    bool colour;                 // on a stream that is no terminal
  };
  // CLICOLOR_FORCE turns colour on with any value here but "0" and the empty one, and a NO_COLOR
  // that is not empty wins over it.
  const Case cases[] = {
      {nullptr, nullptr, false}, {nullptr, "1", true}, {nullptr, "yes", true},
      {nullptr, "0", false},     {nullptr, "", false}, {"1", "1", false},
      {"", "1", true},  // an empty NO_COLOR counts as unset
  };
  // A temporary file is no terminal, so without the variables the answer is no colour, wherever
  // the tests are run.
  std::FILE* pipe = std::tmpfile();
  ASSERT_NE(pipe, nullptr);
  for (const Case& c : cases) {
    // A null pointer must not reach std::string, so an unset variable is traced as "-", which also
    // tells it apart from an empty one.
    SCOPED_TRACE(std::string(c.no_color ? c.no_color : "-") + " " +
                 (c.clicolor_force ? c.clicolor_force : "-"));
    // Each case sets or clears both variables, so nothing is left over from the case before. The
    // last argument 1 lets setenv replace an existing value.
    c.no_color ? setenv("NO_COLOR", c.no_color, 1) : unsetenv("NO_COLOR");
    c.clicolor_force ? setenv("CLICOLOR_FORCE", c.clicolor_force, 1) : unsetenv("CLICOLOR_FORCE");
    EXPECT_EQ(output::style::ColourFor(pipe), c.colour);
  }
  std::fclose(pipe);
  saved.Restore();
}

TEST(TerminalViews, ForgeTextShowsItsControlsVisibly) {
  // The raw string holds JSON escapes, and Parsed turns them into real control characters: escape,
  // bell, carriage return and U+009B, which some terminals take as the start of a control
  // sequence.
  const std::string hostile = R"(\u001b]0;owned\u0007\u001b[2J\r\u009b31m)";
  const std::string visible = "\\x1b]0;owned\\x07\\x1b[2J\\x0d\\u009b31m";
  // The text is put wherever the forge can place one: title, state, body, login, a member name and
  // an item of a nested list. The batch summary is built without the parser, so its strings hold
  // the control bytes directly.
  std::vector<Envelope> envelopes = {
      output::SuccessEnvelope(Parsed(R"([{"id":1,"title":")" + hostile + R"(","state":")" +
                                     hostile + R"(","k)" + hostile + R"(":"v"}])"),
                              std::nullopt),
      output::SuccessEnvelope(
          Parsed(R"({"id":1,"title":")" + hostile + R"(","body":")" + hostile + R"(","k)" +
                 hostile + R"(":")" + hostile + R"(","author":{"login":")" + hostile +
                 R"("},"files":[{"name":")" + hostile + R"("}]})"),
          std::nullopt),
      output::SuccessEnvelope(batchSummary(false, {{"\x1b[2J", "failed", "\x1b]0;x\x07"}}),
                              std::nullopt),
  };
  for (const Envelope& env : envelopes) {
    for (bool colour : {false, true}) {
      // The view's own colour codes are taken away first; a control character found after that
      // came from the data.
      std::string text = output::style::Unpainted(shown(env, 200, colour));
      SCOPED_TRACE(text);
      for (char c : text) {
        // The cast matters where char is signed: bytes of 0x80 and above would be negative there
        // and fail the comparison.
        EXPECT_TRUE(static_cast<unsigned char>(c) >= 0x20 || c == '\n') << int(c);
      }
      // U+009B is the two bytes C2 9B in UTF-8, both above 0x20, so the loop over single bytes
      // cannot notice it.
      EXPECT_EQ(text.find("\xc2\x9b"), std::string::npos);
      EXPECT_TRUE(output::encoding::IsValidUTF8(text));
    }
  }
  EXPECT_EQ(shown(envelopes[1], 200).rfind(visible + "\n", 0), 0u);
}

TEST(TerminalViews, OtherShapesAreAsInTheTableForm) {
  for (const std::string& json :
       {std::string(R"({"status":0,"message":"done"})"), std::string("[]"),
        std::string(R"([{"a":{"b":1},"c":{"d":2}}])"),  // nothing with a text: nothing left out
        std::string(R"({"tags":["a","b"]})"), std::string(R"({"issues":[],"meta":{"a":1}})"),
        std::string(R"("text")"), std::string("[1,2]")}) {
    SCOPED_TRACE(json);
    Envelope env = output::SuccessEnvelope(Parsed(json), std::nullopt);
    // The table form takes no width, so equality at 20 columns also shows that these shapes are
    // not cut or broken to fit.
    EXPECT_EQ(shown(env, 20), output::FormatTable(env));
  }
  Envelope failure = output::ErrorEnvelope(Value::Integer(404), "not found", "try again");
  // "Suggestion: try again" is 21 columns wide and still stays on one line.
  EXPECT_EQ(shown(failure, 20), output::FormatTable(failure));
  Envelope empty = output::SuccessEnvelope(std::nullopt, std::nullopt);
  EXPECT_EQ(shown(empty, 20), "No data\n");
}

}  // namespace
}  // namespace qv
