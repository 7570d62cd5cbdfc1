// Requests and refusals of the branch commands.
#include "e2e/group_table.h"

namespace {

using groupcase::Case;

// Each row pairs a branch command line with the exact request it must send, or with an empty list
// and the error when it is refused first. Listing, creating and deleting use paths under /v1,
// protecting and unprotecting do not. A name in a JSON body stays as typed, while unprotect puts
// it in the path and percent-encodes it byte by byte: the blank, ?, #, % and & of "a b?c#d%e&f"
// become %20, %3F, %23, %25 and %26. An empty --from falls back to master, but an empty -l is sent
// as "limit=".
const Case kCases[] = {
    {.name = "ListDefaults",
     .args = {"branch", "+list"},
     .sent = {{"GET", "/v1/o/r/branches.json", "limit=20&page=1"}}},
    {.name = "ListFlags",
     .args = {"branch", "+list", "-p", "3", "-l", ""},
     .sent = {{"GET", "/v1/o/r/branches.json", "limit=&page=3"}}},
    {.name = "CreateFromMaster",
     .args = {"branch", "+create", "-n", "dev"},
     .sent = {{"POST", "/v1/o/r/branches.json", "",
               R"({"new_branch_name":"dev","old_branch_name":"master"})"}}},
    {.name = "CreateEmptyFromIsMaster",
     .args = {"branch", "+create", "--name", "dev", "--from", ""},
     .sent = {{"POST", "/v1/o/r/branches.json", "",
               R"({"new_branch_name":"dev","old_branch_name":"master"})"}}},
    {.name = "CreateFromCommit",
     .args = {"branch", "+create", "-n", "hotfix/1", "-f", "a1b2c3"},
     .sent = {{"POST", "/v1/o/r/branches.json", "",
               R"({"new_branch_name":"hotfix/1","old_branch_name":"a1b2c3"})"}}},
    {.name = "Delete",
     .args = {"branch", "+delete", "-n", "dev"},
     .sent = {{"POST", "/v1/o/r/branches/delete.json", "", R"({"branch_name":"dev"})"}}},
    {.name = "ProtectKeepsNameUnescaped",
     .args = {"branch", "+protect", "-n", "release/1.0"},
     .sent = {{"POST", "/o/r/protected_branches.json", "", R"({"branch_name":"release/1.0"})"}}},
    {.name = "ProtectEmptyNameNotRefused",
     .args = {"branch", "+protect", "--name", ""},
     .sent = {{"POST", "/o/r/protected_branches.json", "", R"({"branch_name":""})"}}},
    // The name is one path segment, whatever it holds.
    {.name = "UnprotectEscapesSlash",
     .args = {"branch", "+unprotect", "-n", "feature/login"},
     .sent = {{"DELETE", "/o/r/protected_branches/feature%2Flogin.json"}}},
    {.name = "UnprotectEscapesQueryAndFragmentMarks",
     .args = {"branch", "+unprotect", "-n", "a b?c#d%e&f"},
     .sent = {{"DELETE", "/o/r/protected_branches/a%20b%3Fc%23d%25e%26f.json"}}},
    // Escaped, the separators stay in one part, but a server that decodes the path before it
    // resolves it would still find the dot segments there.
    {.name = "UnprotectRefusesDotSegmentsItsEscapingWouldHide",
     .args = {"branch", "+unprotect", "-n", "../../x"},
     .sent = {},
     .err = "invalid request path \"/o/r/protected_branches/..%2F..%2Fx\": it may not hold \".\" "
            "or \"..\" segments"},
    {.name = "UnprotectKeepsUnreserved",
     .args = {"branch", "+unprotect", "-n", "v1.2_rc-3~x"},
     .sent = {{"DELETE", "/o/r/protected_branches/v1.2_rc-3~x.json"}}},
    {.name = "UnprotectEscapesUtf8Bytes",
     .args = {"branch", "+unprotect", "-n", "分支"},
     .sent = {{"DELETE", "/o/r/protected_branches/%E5%88%86%E6%94%AF.json"}}},

    {.name = "ProtectOutsideGitWithoutRepoFlags",
     .args = {"branch", "+protect", "-n", "main"},
     .sent = {},
     .err = "cannot detect owner/repo from git remote: not a git repository or no remote "
            "'origin'\nUse --owner and --repo flags to specify explicitly",
     .repo_flags = false},
    {.name = "DeleteRequiresName",
     .args = {"branch", "+delete"},
     .sent = {},
     .err = "required flag(s) \"name\" not set"},
    {.name = "ForgeFailureIsReturned",
     .args = {"branch", "+unprotect", "-n", "main"},
     .sent = {{"DELETE", "/o/r/protected_branches/main.json"}},
     .answers = {{"DELETE", "/o/r/protected_branches/main.json", forge::Json("gone\n", 404)}},
     .err = "[404] HTTP 404: gone"},
};

// Holds no state of its own; a test's whole input is the row it gets as its parameter, so rows can
// run alone or in any order.
class BranchGroup : public ::testing::TestWithParam<Case> {};

// One body serves successes and refusals alike, so a new situation is normally a new row above
// rather than a new test. Designated initializers must keep the order of the fields in Case, as in
// sent, answers, err.
TEST_P(BranchGroup, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// ValuesIn takes the whole array, so an added row runs without being registered elsewhere. The
// empty first argument leaves the test names without a prefix. GoogleTest requires the names that
// CaseName returns to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(, BranchGroup, ::testing::ValuesIn(kCases), groupcase::CaseName);

}  // namespace
