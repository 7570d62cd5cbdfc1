// Requests and refusals of the commit commands.
#include "e2e/group_table.h"

namespace {

using groupcase::Case;

// A table of command lines for the commit commands, each with the requests it must send and, where
// it fails, the error it must print. SendsAndPrints hands one row at a time to the shared runner,
// which does the work. Rows with an empty .sent are refusals that must happen before any request.
// The rows name no repository, though the expected paths hold o/r. Several pairs separate a flag
// left out from one given as empty: paging keeps the empty value, while --sha on +view has its own
// error for each case.
const Case kCases[] = {
    {.name = "ListDefaults",
     .args = {"commit", "+list"},
     .sent = {{"GET", "/v1/o/r/commits.json", "limit=20&page=1"}}},
    {.name = "ListSha",
     .args = {"commit", "+list", "--sha", "dev"},
     .sent = {{"GET", "/v1/o/r/commits.json", "limit=20&page=1&sha=dev"}}},
    {.name = "ListEmptyPagingKept",
     .args = {"commit", "+list", "-s", "", "-p", "", "-l", ""},
     .sent = {{"GET", "/v1/o/r/commits.json", "limit=&page="}}},
    {.name = "View",
     .args = {"commit", "+view", "-s", "a1b2c3"},
     .sent = {{"GET", "/v1/o/r/commits/a1b2c3/files.json", "limit=20&page=1"}}},
    {.name = "ViewPaging",
     .args = {"commit", "+view", "--sha", "a1b2c3", "-p", "2", "--limit", "50"},
     .sent = {{"GET", "/v1/o/r/commits/a1b2c3/files.json", "limit=50&page=2"}}},
    {.name = "Diff",
     .args = {"commit", "+diff", "-s", "a1b2c3"},
     .sent = {{"GET", "/v1/o/r/commits/a1b2c3/diff.json"}}},
    // In +blame the short -p is the file path.
    {.name = "BlameDefaultSha",
     .args = {"commit", "+blame", "-p", "README.md"},
     .sent = {{"GET", "/v1/o/r/blame.json", "filepath=README.md&sha=master"}}},
    {.name = "BlameEmptyShaKeptPathEscapedInQuery",
     .args = {"commit", "+blame", "--path", "a b&c=d.md", "-s", ""},
     .sent = {{"GET", "/v1/o/r/blame.json", "filepath=a+b%26c%3Dd.md&sha="}}},

    {.name = "ViewRequiresSha",
     .args = {"commit", "+view"},
     .sent = {},
     .err = "required flag(s) \"sha\" not set"},
    {.name = "ViewEmptySha",
     .args = {"commit", "+view", "--sha", ""},
     .sent = {},
     .err = "required flag --sha is missing"},
    {.name = "DiffEmptySha",
     .args = {"commit", "+diff", "-s", ""},
     .sent = {},
     .err = "required flag --sha is missing"},
    {.name = "BlameEmptyPath",
     .args = {"commit", "+blame", "-p", ""},
     .sent = {},
     .err = "required flag --path is missing"},
    {.name = "BlameRequiresPath",
     .args = {"commit", "+blame", "-s", "dev"},
     .sent = {},
     .err = "required flag(s) \"path\" not set"},
    {.name = "ForgeFailureIsReturned",
     .args = {"commit", "+diff", "-s", "nope"},
     .sent = {{"GET", "/v1/o/r/commits/nope/diff.json"}},
     .answers = {{"GET", "/v1/o/r/commits/nope/diff.json", forge::Json("no such commit", 404)}},
     .err = "[404] HTTP 404: no such commit"},
};

// Keeps no state of its own; what differs between tests comes in through the parameter.
class CommitGroup : public ::testing::TestWithParam<Case> {};

TEST_P(CommitGroup, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// The empty first argument leaves the suite without a prefix. GoogleTest needs the names from
// CaseName to be unique and made of letters, digits and underscores, so a new row's name must fit
// that.
INSTANTIATE_TEST_SUITE_P(, CommitGroup, ::testing::ValuesIn(kCases), groupcase::CaseName);

}  // namespace
