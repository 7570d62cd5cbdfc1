// Requests and refusals of the CI build commands.
#include "e2e/group_table.h"

namespace {

using groupcase::Case;

// Each row gives a build command line and the request or error it must lead to. Empty values are
// not treated alike: an empty page is sent as "page=", an empty stage or step becomes 1, and an
// empty build is accepted and leaves a double slash in the path. Leaving out --build for the logs,
// by contrast, is refused before any request. An answer whose JSON status is -1 makes the command
// fail with that number and the message.
const Case kCases[] = {
    {.name = "BuildsDefaults",
     .args = {"ci", "+builds"},
     .sent = {{"GET", "/o/r/builds.json", "limit=20&page=1"}}},
    {.name = "BuildsFlags",
     .args = {"ci", "+builds", "--page", "3", "-l", "5"},
     .sent = {{"GET", "/o/r/builds.json", "limit=5&page=3"}}},
    {.name = "BuildsEmptyPageKept",
     .args = {"ci", "+builds", "-p", ""},
     .sent = {{"GET", "/o/r/builds.json", "limit=20&page="}}},
    {.name = "LogsDefaultStageAndStep",
     .args = {"ci", "+logs", "-b", "12"},
     .sent = {{"GET", "/o/r/builds/12/logs/1/1.json"}}},
    {.name = "LogsStageAndStep",
     .args = {"ci", "+logs", "-b", "12", "-s", "2", "--step", "4"},
     .sent = {{"GET", "/o/r/builds/12/logs/2/4.json"}}},
    {.name = "LogsEmptyStageAndStepAreOne",
     .args = {"ci", "+logs", "--build", "12", "--stage", "", "--step", ""},
     .sent = {{"GET", "/o/r/builds/12/logs/1/1.json"}}},
    {.name = "RestartWithoutBody",
     .args = {"ci", "+restart", "-b", "12"},
     .sent = {{"POST", "/o/r/builds/12/restart.json"}}},
    {.name = "RestartEmptyBuildNotRefused",
     .args = {"ci", "+restart", "--build", ""},
     .sent = {{"POST", "/o/r/builds//restart.json"}}},
    {.name = "StopWithoutBody",
     .args = {"ci", "+stop", "-b", "12"},
     .sent = {{"DELETE", "/o/r/builds/12/stop.json"}}},

    {.name = "LogsRequiresBuild",
     .args = {"ci", "+logs", "-s", "2"},
     .sent = {},
     .err = "required flag(s) \"build\" not set"},
    {.name = "ForgeFailureIsReturned",
     .args = {"ci", "+stop", "-b", "12"},
     .sent = {{"DELETE", "/o/r/builds/12/stop.json"}},
     .answers = {{"DELETE", "/o/r/builds/12/stop.json",
                  forge::Json(R"({"status":-1,"message":"build already finished"})")}},
     .err = "[-1] build already finished"},
};

class CiGroup : public ::testing::TestWithParam<Case> {};

// Rows with an empty sent list go through the same call as the others.
TEST_P(CiGroup, SendsAndPrints) { groupcase::RunCase(GetParam()); }

// Every row becomes a separate test, so one failing row does not keep the later ones from running.
INSTANTIATE_TEST_SUITE_P(, CiGroup, ::testing::ValuesIn(kCases), groupcase::CaseName);

}  // namespace
