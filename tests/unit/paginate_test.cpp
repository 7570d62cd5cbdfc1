// Joining the pages of a list answer: the stop rules, the joined envelope, a forge that ignores
// the page parameter.
#include "client/paginate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "output/envelope.h"
#include "output/value.h"

namespace qv::client {
namespace {

// A page of issues with ids first..first+count-1 and the given paging members ("" leaves one
// out).
Envelope page(int first, int count, const std::string& limit = "3", const std::string& total = "") {
  std::string items;
  for (int i = 0; i < count; ++i) {
    items += (i ? "," : "") + std::string(R"({"id":)") + std::to_string(first + i) + "}";
  }
  std::string json = R"({"status":0,"issues":[)" + items + "]";
  if (!limit.empty()) json += R"(,"limit":)" + limit;
  if (!total.empty()) json += R"(,"total_count":)" + total;
  json += "}";
  return output::SuccessEnvelope(output::ParseJSON(json), Meta{.page = 1, .limit = 3});
}

std::string ids(const Envelope& env) {
  std::string out;
  for (const Value& item : env.data->Find("issues")->Items()) {
    out += (out.empty() ? "" : ",") + output::ToCompactJSON(*item.Find("id"));
  }
  return out;
}

TEST(Pagination, StopRules) {
  struct Case {
    std::string name;
    std::vector<Envelope> pages;  // the first, then the later pages offered in order
    size_t used;                  // pages taken before Done()
    std::string ids;
    std::string query_limit = "";
  };
  const std::vector<Case> cases = {
      {"short page ends", {page(1, 3), page(4, 3), page(7, 1), page(8, 3)}, 3, "1,2,3,4,5,6,7"},
      {"empty page ends", {page(1, 3), page(4, 3), page(0, 0)}, 3, "1,2,3,4,5,6"},
      {"total reached", {page(1, 3, "3", "6"), page(4, 3, "3", "6"), page(7, 3)}, 2, "1,2,3,4,5,6"},
      {"short first page", {page(1, 2), page(3, 3)}, 1, "1,2"},
      {"limit from the query",
       {page(1, 2, ""), page(3, 2, ""), page(5, 1, "")},
       3,
       "1,2,3,4,5",
       "2"},
      // Without any limit only an empty page or the total ends the run.
      {"no limit at all", {page(1, 2, ""), page(3, 1, ""), page(0, 0, "")}, 3, "1,2,3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pagination p(c.pages[0], c.query_limit);
    size_t used = 1;
    while (!p.Done() && used < c.pages.size()) {
      EXPECT_EQ(p.NextPage(), static_cast<int64_t>(used) + 1);
      ASSERT_TRUE(p.Add(c.pages[used]).ok());
      ++used;
    }
    EXPECT_TRUE(p.Done());
    EXPECT_EQ(used, c.used);
    EXPECT_EQ(ids(p.Result()), c.ids);
  }
}

TEST(Pagination, JoinedEnvelopeKeepsTheFirstPagesMembers) {
  Pagination p(page(1, 3, "3", "5"), "");
  ASSERT_TRUE(p.Add(page(4, 2, "3", "5")).ok());
  ASSERT_TRUE(p.Done());
  const Envelope& env = p.Result();
  EXPECT_EQ(output::ToCompactJSON(*env.data),
            R"({"issues":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5}],"limit":3,"status":0,)"
            R"("total_count":5})");
  ASSERT_TRUE(env.meta.has_value());
  EXPECT_EQ(env.meta->page, 1);
}

TEST(Pagination, AnswerWithoutAListIsDoneAtOnce) {
  Envelope single =
      output::SuccessEnvelope(output::ParseJSON(R"({"status":0,"login":"me","issues":[]})"), {});
  Pagination p(single, "10");
  EXPECT_TRUE(p.Done());
  EXPECT_EQ(output::ToCompactJSON(*p.Result().data), R"({"issues":[],"login":"me","status":0})");
}

// What --jobs may fetch ahead: the pages the first answer announces with both its total_count and
// its own limit as numbers, and nothing otherwise.
TEST(Pagination, AnnouncedPages) {
  const struct {
    const char* answer;
    int64_t pages;
  } cases[] = {
      {R"({"issues":[{"id":1}],"limit":3,"total_count":7})", 3},
      {R"({"issues":[{"id":1}],"limit":3,"total_count":6})", 2},
      {R"({"issues":[{"id":1}],"limit":3,"total_count":1})", 1},
      {R"({"issues":[],"limit":3,"total_count":0})", 0},
      {R"({"issues":[{"id":1}],"limit":3})", 0},
      {R"({"issues":[{"id":1}],"total_count":7})", 0},
      {R"({"issues":[{"id":1}],"limit":"3","total_count":7})", 0},
      {R"({"issues":[{"id":1}],"limit":3,"total_count":"7"})", 0},
      {R"({"issues":[{"id":1}],"limit":0,"total_count":7})", 0},
      {R"({"issues":[{"id":1}],"limit":3,"total_count":-7})", 0},
      {R"({"issues":[{"id":1}],"limit":1,"total_count":1e300})", INT64_MAX},
      {R"({"login":"me","limit":3,"total_count":7})", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Pagination p(output::SuccessEnvelope(output::ParseJSON(c.answer), std::nullopt), "3");
    EXPECT_EQ(p.AnnouncedPages(), c.pages);
  }
}

TEST(Pagination, RepeatedPageFails) {
  Pagination p(page(1, 3), "");
  Status st = p.Add(page(1, 3));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message,
            "--paginate: page 2 repeats page 1; the forge seems to ignore the page parameter");
}

}  // namespace
}  // namespace qv::client
